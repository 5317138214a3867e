/*
 * Checks the three things built on ICU here: date texts, calendar arithmetic and the folding,
 * splitting and comparing of search text. A Date holds seconds from 1 January 2001 UTC, negative
 * before it, and the expected values are all in UTC. Most checks compare with values worked out by
 * hand. Folding is also compared with referenceFold, a plain ICU version, over many code points
 * and random texts, and a last test runs calendar and folding on several threads at once.
 */
#include "platform/IcuDates.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ulv {
namespace {

constexpr std::string_view kCapture = "yyyy:MM:dd HH:mm:ss";

// 14 July 2023 18:05:09 UTC.
constexpr Date kJuly14 = Date::fromUnix(1689357909.0);

TEST(DateFormatter, ParsesCanonicalTextsAsUtc)
{
    DateFormatter formatter(kCapture, "en_US_POSIX");
    ASSERT_TRUE(formatter.isValid());
    EXPECT_EQ(formatter.parse("2023:07:14 18:05:09"), kJuly14);
    // Pins the zero point: midnight of 1 January 2001 is second 0, so the second before it is -1.
    // Code that reads Date as Unix time would be off by 978307200 seconds.
    EXPECT_EQ(formatter.parse("2001:01:01 00:00:00"), Date{0});
    EXPECT_EQ(formatter.parse("2000:12:31 23:59:59"), Date{-1});
    EXPECT_EQ(formatter.parse("2024:02:29 12:00:00"), Date::fromUnix(1709208000.0));
    EXPECT_EQ(formatter.format(kJuly14), "2023:07:14 18:05:09");
}

TEST(DateFormatter, RefusesImpossibleOrIncompleteTexts)
{
    // Lenient parsing would roll these over, turning 30 February into 2 March and 24:00:00 into
    // the next midnight. The whole text must also be used up, so one trailing space is enough for
    // a refusal.
    DateFormatter formatter(kCapture, "en_US_POSIX");
    const char* const refused[] = {
        "2023:02:30 10:00:00", // 30 February
        "2023:02:29 10:00:00", // not a leap year
        "2023:13:01 10:00:00",
        "2023:00:10 10:00:00",
        "2023:07:00 10:00:00",
        "2023:07:32 10:00:00",
        "2023:07:14 24:00:00",
        "2023:07:14 18:60:00",
        "2023:07:14 18:05:60",
        "2023:07:14 18:05:09 ", // something left over
        "2023:07:14 18:05:09+02:00",
        "2023-07-14 18:05:09",
        "2023:07:14",
        "",
        "   ",
        "garbage",
    };
    for (const char* text : refused) {
        EXPECT_EQ(formatter.parse(text), std::nullopt) << text;
    }
}

TEST(DateFormatter, FormatsSpanishDisplayTexts)
{
    // 5 March 2021 10:07:00 UTC, a Friday.
    const Date march5 = Date::fromUnix(1614938820.0);
    // Unquoted letters in a pattern are fields, so the word de needs its quotes, as d alone means
    // the day. Digits are literal, which is why HH:00 shows 10:07 as 10:00.
    const struct
    {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"d MMM yyyy", "5 mar 2021"},
        {"d MMMM yyyy HH:mm", "5 marzo 2021 10:07"},
        {"d 'de' MMMM 'de' yyyy", "5 de marzo de 2021"},
        {"d MMM yyyy · HH:00", "5 mar 2021 · 10:00"},
        {"EEEE", "viernes"},
        {"yyyy/MM", "2021/03"},
    };
    for (const auto& c : cases) {
        DateFormatter formatter(c.pattern, "es_MX");
        EXPECT_EQ(formatter.format(march5), c.expected) << c.pattern;
    }
    DateFormatter months("MMMM", "es_MX");
    EXPECT_EQ(months.format(Date::fromUnix(1640995200.0)), "enero"); // 1 January 2022
}

TEST(DateFormatter, NonFiniteDatesFormatAsEmptyText)
{
    DateFormatter formatter(kCapture, "es_MX");
    // Neither value names an instant, so there is no calendar date to print; the caller gets empty
    // text.
    EXPECT_EQ(formatter.format(Date{std::numeric_limits<double>::quiet_NaN()}), "");
    EXPECT_EQ(formatter.format(Date{std::numeric_limits<double>::infinity()}), "");
}

TEST(AppCalendar, WeeksStartOnMondayWithFourDaysInTheFirst)
{
    const AppCalendar calendar = appCalendar();
    const DateComponents newYear = calendar.components(calendar.date(2021, 1, 1, 12));
    // Weekdays count from Sunday as 1, although weeks start on Monday. The week from Monday 28
    // December 2020 to Sunday 3 January 2021 has four days in 2020 and three in 2021, so it
    // belongs to 2020 as week 53. That is why yearForWeekOfYear differs from year, and the two
    // must not be mixed when grouping by week.
    EXPECT_EQ(newYear.weekday, 6); // Friday
    EXPECT_EQ(newYear.weekOfYear, 53);
    EXPECT_EQ(newYear.yearForWeekOfYear, 2020);
    EXPECT_EQ(newYear.year, 2021);

    const DateComponents monday = calendar.components(calendar.date(2021, 1, 4));
    EXPECT_EQ(monday.weekOfYear, 1);
    EXPECT_EQ(monday.yearForWeekOfYear, 2021);

    EXPECT_EQ(calendar.startOf(CalendarUnit::weekOfYear, calendar.date(2021, 1, 1, 12)),
              calendar.date(2020, 12, 28));
    EXPECT_EQ(calendar.startOf(CalendarUnit::weekOfYear, calendar.date(2021, 1, 3, 23, 59, 59)),
              calendar.date(2020, 12, 28));
    EXPECT_EQ(calendar.startOfWeek(2020, 53), calendar.date(2020, 12, 28));
    EXPECT_EQ(calendar.startOfWeek(2021, 1), calendar.date(2021, 1, 4));
    // 2026 starts on a Thursday, so its week 1 begins in December 2025.
    EXPECT_EQ(calendar.startOfWeek(2026, 1), calendar.date(2025, 12, 29));
}

TEST(AppCalendar, ComponentsOfKnownInstants)
{
    const AppCalendar calendar = appCalendar();
    // The last three fields are weekday, week and the year that week belongs to.
    EXPECT_EQ(calendar.components(kJuly14), (DateComponents{2023, 7, 14, 18, 5, 9, 6, 28, 2023}));
    EXPECT_EQ(calendar.components(Date{0}), (DateComponents{2001, 1, 1, 0, 0, 0, 2, 1, 2001}));
    // Instants round down, not towards zero: half a second before 2001 lies in 23:59:59 of 31
    // December 2000. Cutting off the fraction would give 0 and the wrong year.
    EXPECT_EQ(calendar.components(Date{-0.5}), (DateComponents{2000, 12, 31, 23, 59, 59, 1, 52, 2000}));
    EXPECT_EQ(calendar.date(2023, 7, 14, 18, 5, 9), kJuly14);
    // Out-of-range fields carry over.
    EXPECT_EQ(calendar.date(2023, 13, 1), calendar.date(2024, 1, 1));
    // Day 0 is the day before the 1st, a handy way to get the last day of February.
    EXPECT_EQ(calendar.date(2023, 3, 0), calendar.date(2023, 2, 28));
}

TEST(AppCalendar, StartOfEveryUnit)
{
    const AppCalendar calendar = appCalendar();
    // The extra quarter of a second gives the second unit something to cut off.
    const Date instant{kJuly14.seconds + 0.25};
    const struct
    {
        CalendarUnit unit;
        Date expected;
    } cases[] = {
        {CalendarUnit::year, calendar.date(2023, 1, 1)},
        {CalendarUnit::month, calendar.date(2023, 7, 1)},
        {CalendarUnit::weekOfYear, calendar.date(2023, 7, 10)},
        {CalendarUnit::day, calendar.date(2023, 7, 14)},
        {CalendarUnit::hour, calendar.date(2023, 7, 14, 18)},
        {CalendarUnit::minute, calendar.date(2023, 7, 14, 18, 5)},
        {CalendarUnit::second, kJuly14},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calendar.startOf(c.unit, instant), c.expected) << static_cast<int>(c.unit);
    }
    // Before the reference date the day still starts at midnight, not at the next one.
    EXPECT_EQ(calendar.startOfDay(Date{-1}), Date{-86400});
    EXPECT_EQ(calendar.startOfDay(Date{-86400}), Date{-86400});
    EXPECT_EQ(calendar.startOfDay(Date{86399.999}), Date{0});
}

TEST(AppCalendar, AddingUnits)
{
    const AppCalendar calendar = appCalendar();
    // When the target month lacks the day, the result is its last day and does not spill over: 31
    // January plus a month is 29 February in 2024 but 28 February in 2023.
    EXPECT_EQ(calendar.adding(CalendarUnit::month, 1, calendar.date(2024, 1, 31)),
              calendar.date(2024, 2, 29));
    EXPECT_EQ(calendar.adding(CalendarUnit::month, 1, calendar.date(2023, 1, 31)),
              calendar.date(2023, 2, 28));
    EXPECT_EQ(calendar.adding(CalendarUnit::year, 1, calendar.date(2024, 2, 29)), calendar.date(2025, 2, 28));
    EXPECT_EQ(calendar.adding(CalendarUnit::month, -13, calendar.date(2024, 3, 15)),
              calendar.date(2023, 2, 15));
    EXPECT_EQ(calendar.adding(CalendarUnit::weekOfYear, 1, calendar.date(2020, 12, 28)),
              calendar.date(2021, 1, 4));
    EXPECT_EQ(calendar.adding(CalendarUnit::day, -1, calendar.date(2024, 3, 1)), calendar.date(2024, 2, 29));
    EXPECT_EQ(calendar.adding(CalendarUnit::hour, 30, calendar.date(2024, 3, 1)),
              calendar.date(2024, 3, 2, 6));
    EXPECT_EQ(calendar.adding(CalendarUnit::minute, 90, calendar.date(2024, 3, 1)),
              calendar.date(2024, 3, 1, 1, 30));
    // Fractions of a second survive a calendar addition.
    const Date fractional{kJuly14.seconds + 0.123456};
    // One month on from 14 July is 14 August at the same time of day. The sum is made of doubles,
    // so the comparison allows for rounding in the last places.
    EXPECT_DOUBLE_EQ(calendar.adding(CalendarUnit::month, 1, fractional).seconds,
                     calendar.date(2023, 8, 14, 18, 5, 9).seconds + 0.123456);
}

TEST(SearchText, FoldsCaseAndAccents)
{
    // Folding may change the length: ß becomes ss, and İ becomes i plus a dot mark that is then
    // dropped. Code must not carry offsets from the folded text back to the original.
    const struct
    {
        const char* text;
        const char* folded;
    } cases[] = {
        {"México", "mexico"},
        {"MEXICO", "mexico"},
        {"Ñandú", "nandu"},
        {"e\u0301xito", "exito"}, // already decomposed
        {"ÉCOLE Ünïcödé", "ecole unicode"},
        {"Straße", "strasse"},
        {"İstanbul", "istanbul"},
        {"ΣΟΦΊΑ", "σοφια"},
        {"IMG_0001.HEIC", "img_0001.heic"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foldForSearch(c.text), c.folded) << c.text;
    }
    // Invalid UTF-8 is replaced, never passed on.
    EXPECT_EQ(foldForSearch("a\xFF"
                            "é"),
              "a\uFFFDe");
}

// The folding spelled out with ICU on the whole text: decompose, fold case, decompose again, drop
// every non-spacing mark. foldForSearch takes shortcuts and must always give these bytes.
std::string referenceFold(std::string_view utf8)
{
    // ICU calls return at once when the status already holds a failure, so the single check after
    // the last call covers them all.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString text = nfd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))),
        status);
    text.foldCase();
    // Case folding can leave text that is no longer decomposed or in order, so it is normalised
    // again before marks are judged. U+0345 has by now folded into the letter iota and is
    // therefore kept.
    text = nfd->normalize(text, status);
    EXPECT_TRUE(U_SUCCESS(status));
    icu::UnicodeString kept;
    // Steps by code point, since an emoji takes two UTF-16 units and half of one has no useful
    // type. Only non-spacing marks go; a spacing vowel sign such as U+093F stays.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        if (u_charType(text.char32At(i)) != U_NON_SPACING_MARK) {
            kept.append(text.char32At(i));
        }
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

TEST(SearchText, FoldingEqualsIcuOnTheWholeText)
{
    // Every code point of the table's range, and a stride through the rest, alone and next to marks
    // that reorder (dot below before acute), that fold into letters (ypogegrammeni), and to
    // precomposed or decomposed letters.
    std::vector<char32_t> points;
    for (char32_t c = 1; c < 0x800; ++c) {
        points.push_back(c);
    }
    // The range check leaves out the surrogates, which have no valid UTF-8 form.
    for (char32_t c = 0x800; c < 0x110000; c += 61) {
        if (c < 0xD800 || c > 0xDFFF) {
            points.push_back(c);
        }
    }
    const std::u32string contexts[][2] = {
        {U"", U""},
        {U"A", U"b"},
        {U"", U"\u0301"},
        {U"", U"\u0323\u0301"},
        {U"\u0301", U"x"},
        {U"\u00E9", U"\u0323"},
        {U"", U"\u0345\u0301"},
        {U"e\u0301", U"\u00D1"},
        {U"\u1FB3", U"\u00B0"},
        {U"\u0130", U"\u0307"},
    };
    for (const char32_t c : points) {
        for (const auto& [before, after] : contexts) {
            const std::string text = toUtf8(before + std::u32string(1, c) + after);
            ASSERT_EQ(foldForSearch(text), referenceFold(text))
                << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }

    // Random texts from fragments that stress the joins: letters of several scripts, precomposed and
    // decomposed accents, reordering and folding marks, ligatures, symbols, emoji and broken UTF-8.
    const char* const fragments[] = {
        // ASCII, Latin letters precomposed and decomposed, letters that fold to several
        "a", "Z", " ", "_", "1", "\u00E9", "\u00C9", "e\u0301", "\u00F1", "N\u0303", "\u00DF", "\u1E9E",
        "\u0130",
        // Greek, marks that reorder or fold into letters, symbols and ligatures
        "\u03A3", "\u03C2", "\u0390", "\u1FB3", "\u0345", "\u0323", "\u0301", "\u0308", "\u00B0", "\u00B7",
        "\u00BD", "\uFB01", "\u212A",
        // Cyrillic, Hebrew, Arabic, Devanagari, CJK, Hangul, emoji, white space, dash
        "\u0419", "\u0439", "\u0418\u0306", "\u05D0\u05B8", "\u0627\u064E", "\u0915\u093F", "\u4E2D",
        "\uAC00", "\u1100\u1161", "\U0001F600", "\u00A0", "\u2014",
        // broken UTF-8
        "\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\x80"};
    // The fixed seed lets a failing text come up again on the next run with the same standard
    // library.
    std::mt19937 random(1110);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            // Fragments are joined as bytes, so broken ones can complete each other: C3 followed
            // by 80 is a valid À and must fold to a, while either alone becomes U+FFFD.
            text += fragments[pick(random)];
        }
        ASSERT_EQ(foldForSearch(text), referenceFold(text)) << text;
    }
}

TEST(SearchText, SplitsAndTrimsOnUnicodeWhiteSpace)
{
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(splitOnWhitespace("  mar  sol \n"), (Pieces{"mar", "sol"}));
    EXPECT_EQ(splitOnWhitespace("a\tb\r\nc"), (Pieces{"a", "b", "c"}));
    // These separators take two or three bytes in UTF-8, so a test of single bytes would miss them
    // or cut a character apart.
    EXPECT_EQ(splitOnWhitespace("a\u00A0b\u3000c\u2028d\u0085e"), (Pieces{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(splitOnWhitespace("playa"), (Pieces{"playa"}));
    EXPECT_TRUE(splitOnWhitespace("").empty());
    EXPECT_TRUE(splitOnWhitespace(" \t\u00A0\n").empty());

    EXPECT_EQ(trimWhitespace("\u00A0 hola mundo\n\u3000"), "hola mundo");
    EXPECT_EQ(trimWhitespace(" \n\t"), "");
    EXPECT_EQ(trimWhitespace("x"), "x");
}

TEST(SearchText, LocalizedStandardCompare)
{
    // Digits compare as numbers; byte order would put 10 before 9, because 1 sorts before 9.
    EXPECT_LT(localizedStandardCompare("IMG 9", "IMG 10"), 0);
    EXPECT_LT(localizedStandardCompare("árbol", "banco"), 0);
    // Here ñ is a letter of its own between n and o. Were it only an accented n, ñu would compare
    // like nu and come before nube.
    EXPECT_LT(localizedStandardCompare("nube", "ñu"), 0);
    EXPECT_LT(localizedStandardCompare("ñu", "oro"), 0);
    EXPECT_NE(localizedStandardCompare("a", "A"), 0);
    // Swapping the arguments must flip the sign, or sorting with this comparison would have no
    // consistent order.
    EXPECT_EQ(localizedStandardCompare("a", "A"), -localizedStandardCompare("A", "a"));
    EXPECT_EQ(localizedStandardCompare("Playa", "Playa"), 0);
}

TEST(SearchText, CharacterHelpers)
{
    // The four characters take one, two, three and four bytes in UTF-8, so each length goes
    // through the conversion.
    EXPECT_EQ(toUtf32("añ€😀").size(), 4u);
    EXPECT_EQ(toUtf8(toUtf32("añ€😀")), "añ€😀");
    EXPECT_TRUE(isUnicodeNumber(U'7'));
    EXPECT_TRUE(isUnicodeNumber(U'\u0663')); // Arabic-Indic three
    EXPECT_TRUE(isUnicodeNumber(U'\u00BD')); // one half
    EXPECT_FALSE(isUnicodeNumber(U'a'));
    EXPECT_FALSE(isUnicodeNumber(U':'));
    EXPECT_TRUE(isUnicodeWhiteSpace(U'\u2003'));
    EXPECT_FALSE(isUnicodeWhiteSpace(U'\u200B')); // zero-width space is not white space
}

TEST(AppCalendar, ThreadsComputeIndependently)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed. The vector keeps its size
    // while they run, and it is read only after every join.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            const AppCalendar calendar = appCalendar();
            for (int i = 0; i < 500; ++i) {
                // The offset of 7 per thread makes them work on different years at the same step,
                // within 1990 to 2049, so state shared by mistake would show up as a wrong date.
                const int year = 1990 + (t * 7 + i) % 60;
                const int month = 1 + i % 12;
                const Date date = calendar.date(year, month, 15, 12);
                const DateComponents parts = calendar.components(date);
                if (parts.year != year || parts.month != month || parts.day != 15 ||
                    calendar.startOf(CalendarUnit::month, date) != calendar.date(year, month, 1) ||
                    foldForSearch("Año Niño") != "ano nino") {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

} // namespace
} // namespace ulv
