#include "platform/LooseNames.h"

#include "platform/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

namespace ulv {

namespace {

std::string_view withoutTrailingDotsAndSpaces(std::string_view name)
{
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.remove_suffix(1);
    }
    return name;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::u16string textOf(const icu::UnicodeString& text)
{
    return {reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<std::size_t>(text.length())};
}

// Each letter by its own simple mapping: "ß" stays "ß" in upper case, "İ" is "i" in lower case.
template <typename Mapping> icu::UnicodeString letterByLetter(const icu::UnicodeString& text, Mapping map)
{
    icu::UnicodeString mapped;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        mapped.append(static_cast<UChar32>(map(text.char32At(i))));
    }
    return mapped;
}

// A character's part of a name's skeleton: up to three letters (or other characters that are not
// marks), none for an accent; `known` false for a character the table cannot answer for.
struct SkeletonPart
{
    bool known = false;
    std::uint8_t length = 0;
    std::array<char32_t, 3> letters{};

    // Whether the part's letters stand in `skeleton` from `at` on. Compared one by one: a call of
    // memcmp for one to three letters costs more than the walk of a name.
    bool sameAs(const std::vector<char32_t>& skeleton, std::size_t at) const
    {
        for (std::size_t k = 0; k < length; ++k) {
            if (skeleton[at + k] != letters[k]) {
                return false;
            }
        }
        return true;
    }
};

// The blocks the table covers: Latin with its accents, IPA, Greek and Cyrillic; Latin and Greek
// extended; the fullwidth forms (digits such as "５" among them).
constexpr std::array<std::pair<char32_t, char32_t>, 3> kSkeletonBlocks = {
    {{0x0000, 0x0530}, {0x1E00, 0x2000}, {0xFF00, 0xFFF0}}};

// A character's place in the table; the table's size for one outside the blocks.
constexpr std::size_t indexOf(char32_t c)
{
    std::size_t offset = 0;
    for (const auto& [first, end] : kSkeletonBlocks) {
        if (c >= first && c < end) {
            return offset + (c - first);
        }
        offset += end - first;
    }
    return offset;
}

class SkeletonTable
{
public:
    SkeletonTable()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_decomposition = icu::Normalizer2::getNFDInstance(status);
        m_composition = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) {
            return; // every part unknown: every name is compared whole
        }
        // Letters that a case mapping takes to one another without folding doing so ("ı" and "I")
        // stand for one another: each group is named by its smallest member.
        std::map<char32_t, char32_t> standsFor;
        const auto rootOf = [&standsFor](char32_t letter) {
            for (auto found = standsFor.find(letter); found != standsFor.end() && found->second != letter;
                 found = standsFor.find(letter)) {
                letter = found->second;
            }
            return letter;
        };
        std::vector<std::pair<char32_t, std::u32string>> parts;
        for (const auto& [first, end] : kSkeletonBlocks) {
            for (char32_t c = first; c < end; ++c) {
                const icu::UnicodeString alone(static_cast<UChar32>(c));
                std::u32string own = lettersOf(alone);
                const icu::UnicodeString composed = m_composition->normalize(alone, status);
                const std::u32string upper = lettersOf(letterByLetter(composed, u_toupper));
                const std::u32string lower = lettersOf(letterByLetter(composed, u_tolower));
                // A mark that folds to a letter (the Greek iota below) would move among the marks
                // around it: such a character, and one whose mappings make more or fewer letters
                // than its folding, is left unknown.
                const bool mark = u_getCombiningClass(static_cast<UChar32>(c)) != 0;
                if (U_FAILURE(status) || own.size() > 3 || upper.size() != own.size() ||
                    lower.size() != own.size() || (mark && !own.empty())) {
                    continue;
                }
                for (std::size_t i = 0; i < own.size(); ++i) {
                    for (const char32_t other : {upper[i], lower[i]}) {
                        const char32_t a = rootOf(own[i]);
                        const char32_t b = rootOf(other);
                        standsFor[std::max(a, b)] = std::min(a, b);
                        standsFor.emplace(std::min(a, b), std::min(a, b));
                    }
                }
                parts.emplace_back(c, std::move(own));
            }
        }
        for (const auto& [c, letters] : parts) {
            SkeletonPart& part = m_parts[indexOf(c)];
            part.known = true;
            part.length = static_cast<std::uint8_t>(letters.size());
            for (std::size_t i = 0; i < letters.size(); ++i) {
                part.letters[i] = rootOf(letters[i]);
            }
        }
    }

    // Nothing known for a character outside the blocks.
    const SkeletonPart& partOf(char32_t c) const
    {
        static const SkeletonPart unknown;
        const std::size_t index = indexOf(c);
        return index < m_parts.size() ? m_parts[index] : unknown;
    }

private:
    // The characters of the text, decomposed, folded and decomposed again, that are not marks.
    std::u32string lettersOf(const icu::UnicodeString& text) const
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString folded = m_decomposition->normalize(text, status);
        folded = m_decomposition->normalize(folded.foldCase(U_FOLD_CASE_DEFAULT), status);
        std::u32string letters;
        for (int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
            const UChar32 c = folded.char32At(i);
            const auto type = static_cast<UCharCategory>(u_charType(c));
            if (u_getCombiningClass(c) == 0 && type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK) {
                letters.push_back(static_cast<char32_t>(c));
            }
        }
        return U_FAILURE(status) ? std::u32string(4, U'\0') : letters; // four: never a part
    }

    const icu::Normalizer2* m_decomposition = nullptr;
    const icu::Normalizer2* m_composition = nullptr;
    std::array<SkeletonPart, indexOf(0x10FFFF)> m_parts{};
};

const SkeletonTable& skeletonTable()
{
    static const SkeletonTable table;
    return table;
}

} // namespace

LooseName::LooseName(std::string_view name)
    : m_stripped(withoutTrailingDotsAndSpaces(name)), m_ascii(isAscii(m_stripped)),
      m_keys(keysOf(m_stripped)), m_skeleton(skeletonOf(m_stripped))
{
    std::copy_if(m_stripped.begin(), m_stripped.end(), std::back_inserter(m_digits), isAsciiDigit);
}

std::optional<LooseName::Skeleton> LooseName::skeletonOf(std::string_view stripped)
{
    const SkeletonTable& table = skeletonTable();
    Skeleton skeleton;
    for (std::size_t i = 0; i < stripped.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(stripped, i, c);
        const SkeletonPart& part = table.partOf(c);
        if (length == 0 || !part.known) {
            return std::nullopt;
        }
        skeleton.insert(skeleton.end(), part.letters.begin(), part.letters.begin() + part.length);
        i += length;
    }
    return skeleton;
}

bool LooseName::sameSkeleton(std::string_view other) const
{
    if (!m_skeleton) {
        return true;
    }
    const Skeleton& skeleton = *m_skeleton;
    const SkeletonTable& table = skeletonTable();
    // Each character's part stands at its own place in a name's skeleton whatever lies around it:
    // case mappings and folding map each character alone, and composition joins a character of the
    // table only with marks after it, which are no part of a skeleton. So the parts of the characters after
    // the last one the table does not know end the skeleton of `other`, and those before the first begin it,
    // whatever the unknown ones stand for: a difference in either is an answer. Most names of a large folder
    // differ near their end (a number, a counter), where the walk from the end finds it within a few
    // characters.
    std::size_t end = other.size();
    std::size_t remaining = skeleton.size(); // the letters of the skeleton not yet matched, from its start
    while (end > 0) {
        std::size_t start = end - 1;
        // Most characters of most names are ASCII: their byte is their code point.
        char32_t c = static_cast<unsigned char>(other[start]);
        if (c >= 0x80) {
            while (start > 0 && end - start < 4 &&
                   (static_cast<unsigned char>(other[start]) & 0xC0) == 0x80) {
                --start;
            }
            if (decodeUtf8(other, start, c) != end - start) {
                break; // not UTF-8 here: not known
            }
        }
        const SkeletonPart& part = table.partOf(c);
        if (!part.known) {
            break;
        }
        if (part.length > remaining) {
            return false;
        }
        remaining -= part.length;
        if (!part.sameAs(skeleton, remaining)) {
            return false;
        }
        end = start;
    }
    if (end == 0) {
        return remaining == 0;
    }
    // A character the table does not know ends the walk: the characters before the first such one
    // begin the skeleton, within the letters the end left.
    std::size_t next = 0;
    for (std::size_t i = 0; i < end;) {
        char32_t c = static_cast<unsigned char>(other[i]);
        const std::size_t length = c < 0x80 ? 1 : decodeUtf8(other, i, c);
        const SkeletonPart& part = table.partOf(c);
        if (length == 0 || !part.known) {
            return true;
        }
        if (part.length > remaining - next || !part.sameAs(skeleton, next)) {
            return false;
        }
        next += part.length;
        i += length;
    }
    return true;
}

bool LooseName::sameDigits(std::string_view other) const
{
    std::size_t next = 0;
    for (const char c : other) {
        if (isAsciiDigit(c)) {
            if (next == m_digits.size() || m_digits[next] != c) {
                return false;
            }
            ++next;
        }
    }
    return next == m_digits.size();
}

std::optional<LooseName::Keys> LooseName::keysOf(std::string_view stripped)
{
    if (isAscii(stripped)) {
        Keys keys;
        for (const char c : stripped) {
            keys.upper.push_back(static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
            keys.lower.push_back(static_cast<char16_t>(asciiLower(c)));
        }
        keys.folded = keys.lower;
        return keys;
    }
    if (!isValidUtf8(stripped)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composition = icu::Normalizer2::getNFCInstance(status);
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(stripped.data(), static_cast<int32_t>(stripped.size())));
    const icu::UnicodeString composed = composition->normalize(text, status);
    // Canonical caseless matching: decomposed, folded, and decomposed again.
    icu::UnicodeString folded = decomposition->normalize(text, status);
    folded = decomposition->normalize(folded.foldCase(U_FOLD_CASE_DEFAULT), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return Keys{textOf(letterByLetter(composed, u_toupper)), textOf(letterByLetter(composed, u_tolower)),
                textOf(folded)};
}

LooseName::Digests LooseName::digests() const
{
    const auto digestOf = [](std::u16string_view key) { return std::hash<std::u16string_view>{}(key); };
    // Bytes compared without regard to ASCII case: how names that are not UTF-8 (and plain ASCII
    // names) match.
    std::string asciiLowered = m_stripped;
    std::transform(asciiLowered.begin(), asciiLowered.end(), asciiLowered.begin(), asciiLower);
    const std::uint64_t bytes = std::hash<std::string>{}(asciiLowered);
    if (!m_keys) {
        return {bytes, bytes, bytes, bytes};
    }
    return {bytes, digestOf(m_keys->upper), digestOf(m_keys->lower), digestOf(m_keys->folded)};
}

bool LooseName::matches(std::string_view other) const
{
    other = withoutTrailingDotsAndSpaces(other);
    // Most names compared are plain ASCII and differ at once: they take no allocation.
    if (m_ascii) {
        if (sameIgnoringAsciiCase(m_stripped, other)) {
            return true;
        }
        if (isAscii(other)) {
            return false;
        }
    }
    if (!sameSkeleton(other) || !sameDigits(other)) {
        return false;
    }
    const std::optional<Keys> theirs = keysOf(other);
    if (!m_keys || !theirs) {
        return sameIgnoringAsciiCase(m_stripped, other);
    }
    return m_keys->upper == theirs->upper || m_keys->lower == theirs->lower ||
           m_keys->folded == theirs->folded;
}

} // namespace ulv
