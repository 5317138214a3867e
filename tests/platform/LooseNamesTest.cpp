// Names passed over without their keys: only those that no rule of the loose comparison can make
// equal to the typed one. Whatever passes them over must never change an answer of the keys.

#include "platform/LooseNames.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <ostream>
#include <string>

namespace ulv {
namespace {

struct NamePair
{
    const char* name;
    std::string typed;
    std::string listed;
    bool alike;
};

// A name that is not UTF-8 is printed with its bytes escaped, so that the test's report stays text.
std::string printable(const std::string& name)
{
    if (isValidUtf8(name)) {
        return name;
    }
    std::string escaped;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            escaped += c;
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            escaped += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return escaped;
}

void PrintTo(const NamePair& pair, std::ostream* out)
{
    *out << printable(pair.typed) << " / " << printable(pair.listed);
}

class LooseNamePassOver : public testing::TestWithParam<NamePair>
{};

TEST_P(LooseNamePassOver, AnswersAsTheKeysDo)
{
    const NamePair& pair = GetParam();
    EXPECT_EQ(LooseName(pair.typed).matches(pair.listed), pair.alike) << pair.typed << " / " << pair.listed;
    EXPECT_EQ(LooseName(pair.listed).matches(pair.typed), pair.alike) << pair.listed << " / " << pair.typed;
}

INSTANTIATE_TEST_SUITE_P(
    Names, LooseNamePassOver,
    testing::Values(
        // The same number, other letters; and the same letters in other cases and spellings.
        NamePair{"OtherLetters", "CUMPLEAÑOS DE BEGOÑA ABÑD 50000.JPG", "Cumpleaños de Begoña abnd 50000.jpg",
                 false},
        NamePair{"SameLetters", "CUMPLEAÑOS DE BEGOÑA ABÑD 50000.JPG",
                 "Cumplean\u0303os de Begoña abñd 50000.jpg", true},
        NamePair{"AccentOnlyDiffers", "Buzón 5", "Buzon 5", false},
        // Digits that are not ASCII are letters of the skeleton like any other.
        NamePair{"OtherFullwidthDigits", "AÑO \uFF15\uFF10", "año \uFF15\uFF11", false},
        NamePair{"SameFullwidthDigits", "AÑO \uFF15\uFF10", "año \uFF15\uFF10", true},
        NamePair{"FullwidthIsNotAscii", "AÑO \uFF15", "año 5", false},
        NamePair{"FullwidthLettersInCase", "\uFF21ño", "\uFF41ÑO", true},
        // Letters that only a case mapping joins, not folding.
        NamePair{"DotlessI", "Fıesta ñ", "FIESTA Ñ", true},
        NamePair{"DotlessIAndI", "fıesta ñ", "fiesta ñ", true}, NamePair{"LongS", "ſeñal", "SEÑAL", true},
        NamePair{"FinalSigma", "ΟΔΟΣ ñ", "οδος ñ", true},
        NamePair{"TitlecaseDz", "\u01C5ña", "\u01C4ÑA", true},
        // Letters that folding makes more of.
        NamePair{"SharpS", "Straße ñ", "STRASSE Ñ", true},
        NamePair{"SharpSIsNotOneS", "Straße ñ", "STRASE Ñ", false},
        NamePair{"CapitalSharpS", "STRAẞE ñ", "strasse ñ", true},
        NamePair{"ApostropheN", "\u0149o", "\u02BCNO", true},
        NamePair{"GreekIotaBelow", "\u1FB3 ñ", "ΑΙ ñ", true},
        NamePair{"GreekIotaBelowDecomposed", "\u03B1\u0345 ñ", "ΑΙ ñ", true},
        NamePair{"DottedCapitalI", "İstanbul ñ", "i\u0307stanbul ñ", true},
        NamePair{"Cyrillic", "Ёлка", "ЁЛКА", true}, NamePair{"CyrillicOtherLetter", "Ёлка", "Елка", false},
        // A character outside the skeleton's table leaves the answer to the keys, wherever it is.
        NamePair{"UnknownCharacterAfterADifference", "Añob 日本", "AÑOA 日本", false},
        NamePair{"UnknownCharacterBeforeADifference", "日本 Añob", "日本 AÑOA", false},
        NamePair{"UnknownCharacter", "Año 日本", "AÑO 日本", true},
        NamePair{"KelvinSign", "\u212A ñ", "k Ñ", true},
        NamePair{"KelvinSignBeforeADifference", "k ñab", "\u212A ÑAC", false},
        NamePair{"KelvinSignBeforeTheSame", "k ñab", "\u212A ÑAB", true},
        NamePair{"KelvinSignTwice", "k ñ k", "\u212A Ñ \u212A", true},
        // A mark the table does not know, after a letter it does.
        NamePair{"UnknownMark", "año\u20D7 5", "AÑO\u20D7 5", true},
        NamePair{"UnknownMarkAfterADifference", "añe\u20D7 5", "AÑO\u20D7 5", false},
        // Trailing dots and spaces are no part of a name; bytes that are not UTF-8 compare as bytes.
        NamePair{"TrailingDotsAndSpaces", "Año. .", "AÑO", true},
        NamePair{"NotUtf8", "Año\xff", "AÑo\xff", false},
        NamePair{"NotUtf8AsciiCase", "ano\xff", "ANO\xff", true},
        NamePair{"NotUtf8BeforeADifference", "año\xff 5a", "AÑO\xff 5B", false},
        NamePair{"NotUtf8BeforeTheSame", "ano\xff 5a", "ANO\xff 5A", true},
        NamePair{"NotUtf8AfterADifference", "anob\xff", "ANOA\xff", false}),
    [](const testing::TestParamInfo<NamePair>& info) { return std::string(info.param.name); });

// The loose comparison as it is defined: the same letter for letter in upper case or in lower case
// (each letter by its own simple mapping, after canonical composition), or the same after full case
// folding with canonical decomposition. For UTF-8 names without trailing dots or spaces.
class ComparisonRules
{
public:
    ComparisonRules()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_composition = icu::Normalizer2::getNFCInstance(status);
        m_decomposition = icu::Normalizer2::getNFDInstance(status);
        EXPECT_TRUE(U_SUCCESS(status));
    }

    bool alike(const icu::UnicodeString& a, const icu::UnicodeString& b) const
    {
        return mapped(a, u_toupper) == mapped(b, u_toupper) || mapped(a, u_tolower) == mapped(b, u_tolower) ||
               folded(a) == folded(b);
    }

    icu::UnicodeString decomposed(const icu::UnicodeString& text) const
    {
        UErrorCode status = U_ZERO_ERROR;
        return m_decomposition->normalize(text, status);
    }

private:
    icu::UnicodeString mapped(const icu::UnicodeString& text, UChar32 (*map)(UChar32)) const
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString composed = m_composition->normalize(text, status);
        icu::UnicodeString result;
        for (int32_t i = 0; i < composed.length(); i = composed.moveIndex32(i, 1)) {
            result.append(map(composed.char32At(i)));
        }
        return result;
    }
    icu::UnicodeString folded(const icu::UnicodeString& text) const
    {
        icu::UnicodeString once = decomposed(text);
        return decomposed(once.foldCase(U_FOLD_CASE_DEFAULT));
    }

    const icu::Normalizer2* m_composition = nullptr;
    const icu::Normalizer2* m_decomposition = nullptr;
};

std::string utf8(const icu::UnicodeString& text)
{
    std::string bytes;
    text.toUTF8String(bytes);
    return bytes;
}

// Every character that a rule changes, in each of its spellings (composed, decomposed, in upper or
// lower case, folded) inside a name, each spelling typed and listed: each pair is alike to the
// comparison exactly when the rules make it so, whether the comparison passes the name over or
// makes its keys.
TEST(LooseNames, PassOverNoNameTheRulesMakeAlike)
{
    const ComparisonRules rules;
    int checked = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c) || c == '.' || c == ' ') {
            continue;
        }
        const icu::UnicodeString alone(c);
        icu::UnicodeString folded(alone);
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        const icu::UnicodeString decomposed = rules.decomposed(alone);
        if (u_toupper(c) == c && u_tolower(c) == c && folded == alone && decomposed == alone) {
            continue;
        }
        const icu::UnicodeString upper(u_toupper(c));
        const icu::UnicodeString lower(u_tolower(c));
        const icu::UnicodeString spellings[] = {
            alone, decomposed, upper, rules.decomposed(upper), lower, rules.decomposed(lower), folded,
        };
        for (const icu::UnicodeString& typed : {alone, decomposed}) {
            const icu::UnicodeString typedName = "Foto " + typed + " 7";
            const LooseName loose(utf8(typedName));
            for (const icu::UnicodeString& spelling : spellings) {
                const icu::UnicodeString listedName = "FOTO " + spelling + " 7";
                const bool alike = rules.alike(typedName, listedName);
                if (loose.matches(utf8(listedName)) != alike) {
                    ADD_FAILURE() << "U+" << std::hex << c << ": " << utf8(typedName) << " / "
                                  << utf8(listedName);
                }
                if (LooseName(utf8(listedName)).matches(utf8(typedName)) != alike) {
                    ADD_FAILURE() << "U+" << std::hex << c << ": " << utf8(listedName) << " / "
                                  << utf8(typedName);
                }
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 5000);
}

} // namespace
} // namespace ulv
