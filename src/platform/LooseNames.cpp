#include "platform/LooseNames.h"

#include "platform/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <iterator>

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

} // namespace

LooseName::LooseName(std::string_view name)
    : m_stripped(withoutTrailingDotsAndSpaces(name)), m_ascii(isAscii(m_stripped)), m_keys(keysOf(m_stripped))
{
    std::copy_if(m_stripped.begin(), m_stripped.end(), std::back_inserter(m_digits), isAsciiDigit);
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
    if (!sameDigits(other)) {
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
