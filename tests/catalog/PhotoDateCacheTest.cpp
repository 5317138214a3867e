/*
 * Compares the dates and texts PhotoDateCache gives with fixed literals or with a plain
 * DateFormatter built beside it, whichever route the cache takes: a stored answer, its own
 * formatter or the arithmetic shortcut. The cache's counters tell these routes apart. Counters are
 * checked on a cache local to the test or to one format, where they start from zero; the threaded
 * test uses the shared instance and checks answers alone. Instants for the shortcut comparison
 * come from two lists, one inside the shortcut's range and one outside it.
 */
#include "catalog/PhotoDateCache.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ulv {
namespace {

// 14 July 2023 18:05:09 UTC.
constexpr Date kJuly14 = Date::fromUnix(1689357909.0);

// Performs no range check: month 13, day 0 or hour 24 are written as given, which the tests need
// to build texts that must be refused. Zero padding gives the canonical shape, so (2023, 7, 14,
// 18, 5, 9) becomes "2023:07:14 18:05:09".
std::string captureText(int year, int month, int day, int hour, int minute, int second)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

TEST(PhotoDateCache, CaptureTextRoundTrip)
{
    PhotoDateCache cache;
    const std::optional<Date> parsed = cache.parseCaptureDate("2023:07:14 18:05:09");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, kJuly14);
    EXPECT_EQ(cache.formatDisplayDate(*parsed, "yyyy:MM:dd HH:mm:ss"), "2023:07:14 18:05:09");
    // The answer from the cache is the same instant.
    EXPECT_EQ(cache.parseCaptureDate("2023:07:14 18:05:09"), kJuly14);
    EXPECT_EQ(&PhotoDateCache::shared(), &PhotoDateCache::shared());
    EXPECT_EQ(captureDateOf(std::string("2023:07:14 18:05:09")), kJuly14);
    EXPECT_EQ(captureDateOf(std::nullopt), std::nullopt);
}

TEST(PhotoDateCache, ReadsEveryTextAsTheStrictFormatterDoes)
{
    // Canonical texts take a shortcut past the formatter (and past the cache in readCaptureDateOf);
    // it must never give another answer.
    PhotoDateCache cache;
    // Built from the cache's own format and locale constants, so a difference can only come from
    // how the text was read.
    DateFormatter formatter(PhotoDateCache::kCaptureFormat, PhotoDateCache::kCaptureLocale);
    // The hand-written texts cover what the loops below cannot: the last Julian and first
    // Gregorian day of 1582, 29 February 1000 (a leap day in the Julian calendar only), a year
    // with a leading zero, and shapes with a short month, a trailing space or other separators.
    std::vector<std::string> texts = {
        "1582:10:04 12:00:00", "1582:10:15 12:00:00",  "1000:02:29 00:00:00", "0999:01:01 00:00:00",
        "2023:7:14 18:05:09",  "2023:07:14 18:05:09 ", "2023-07-14 18:05:09", "",
        "2023:07:14T18:05:09"};
    // 1700, 1900 and 2100 have no 29 February while 1600, 2000 and 2400 do, so both century rules
    // are met. With 7 months, 7 days and 6 times for each of the 13 years this adds 3822 texts,
    // many of them naming no real date.
    for (const int year : {1583, 1600, 1700, 1899, 1900, 1970, 2000, 2001, 2023, 2024, 2100, 2400, 9999}) {
        for (const int month : {0, 1, 2, 3, 4, 12, 13}) {
            for (const int day : {0, 1, 28, 29, 30, 31, 32}) {
                for (const auto& [hour, minute, second] :
                     {std::array{0, 0, 0}, std::array{23, 59, 59}, std::array{24, 0, 0},
                      std::array{12, 60, 0}, std::array{12, 0, 60}, std::array{7, 8, 9}}) {
                    texts.push_back(captureText(year, month, day, hour, minute, second));
                }
            }
        }
    }
    for (const std::string& text : texts) {
        // Optionals are compared, so a text the formatter refuses must be refused here too, and
        // not turned into a neighbouring date.
        ASSERT_EQ(cache.parseCaptureDate(text), formatter.parse(text)) << text;
        // The reading without a lookup, for loops over a library.
        ASSERT_EQ(readCaptureDateOf(text), formatter.parse(text)) << text;
    }
    EXPECT_EQ(readCaptureDateOf(std::nullopt), std::nullopt);
}

TEST(PhotoDateCache, SuccessesAreCachedFailuresAreParsedAgain)
{
    PhotoDateCache cache;
    // 30 February has the right shape but is no date. Each refusal raises the computed count and
    // stores nothing, so asking twice counts two; the two successful calls further down add only
    // one, which makes three.
    EXPECT_EQ(cache.parseCaptureDate("2023:02:30 10:00:00"), std::nullopt);
    EXPECT_EQ(cache.computedCount(), 1u);
    EXPECT_EQ(cache.parseCaptureDate("2023:02:30 10:00:00"), std::nullopt);
    EXPECT_EQ(cache.computedCount(), 2u);
    EXPECT_EQ(cache.cachedDateCount(), 0u);

    EXPECT_TRUE(cache.parseCaptureDate("2023:07:14 18:05:09"));
    EXPECT_TRUE(cache.parseCaptureDate("2023:07:14 18:05:09"));
    EXPECT_EQ(cache.computedCount(), 3u);
    EXPECT_EQ(cache.cachedDateCount(), 1u);
}

TEST(PhotoDateCache, OneFormatterPerFormatAndLocale)
{
    PhotoDateCache cache;
    EXPECT_EQ(cache.formatDisplayDate(kJuly14, "d MMM yyyy"), "14 jul 2023");
    EXPECT_EQ(cache.formatDisplayDate(kJuly14, "d MMM yyyy"), "14 jul 2023");
    EXPECT_EQ(cache.formatterCount(), 1u);
    EXPECT_EQ(cache.computedCount(), 1u);
    EXPECT_EQ(cache.cachedStringCount(), 1u);

    // Two formats of one instant are two entries; another instant in a known format is no new formatter.
    EXPECT_EQ(cache.formatDisplayDate(kJuly14, "d MMMM yyyy HH:mm"), "14 julio 2023 18:05");
    EXPECT_EQ(cache.formatDisplayDate(Date{kJuly14.seconds + 86400}, "d MMM yyyy"), "15 jul 2023");
    // Two patterns have been used, hence two formatters. The three strings are the 14th in the
    // short pattern, the 14th in the long one and the 15th in the short one.
    EXPECT_EQ(cache.formatterCount(), 2u);
    EXPECT_EQ(cache.cachedStringCount(), 3u);

    // The capture format in its own locale is one more pair, also made once. (Texts that are not
    // canonical always go to the formatter.)
    EXPECT_EQ(cache.parseCaptureDate("2023:7:14 18:05:09"), kJuly14);
    EXPECT_EQ(cache.parseCaptureDate("1500:07:14 18:05:09").has_value(), true);
    // The same pattern as the capture format, but in the display locale, so it needs a formatter
    // of its own: two display patterns, the capture pair and this one make four. The text is
    // dropped because only the count matters here.
    cache.formatDisplayDate(kJuly14, "yyyy:MM:dd HH:mm:ss");
    EXPECT_EQ(cache.formatterCount(), 4u);

    // Keys longer than a table slot holds are kept apart and found again all the same.
    const std::size_t computed = cache.computedCount();
    const char* const longFormat = "EEEE d 'de' MMMM 'de' yyyy, HH:mm:ss";
    EXPECT_EQ(cache.formatDisplayDate(kJuly14, longFormat), "viernes 14 de julio de 2023, 18:05:09");
    EXPECT_EQ(cache.formatDisplayDate(kJuly14, longFormat), "viernes 14 de julio de 2023, 18:05:09");
    EXPECT_EQ(cache.computedCount(), computed + 1);

    // Held from before the first dateFormatter call until the last comparison, since the
    // references lead to formatters that the cache owns and shares.
    std::lock_guard guard(cache.lock());
    DateFormatter& first = cache.dateFormatter("yyyy", "es_MX");
    EXPECT_EQ(&cache.dateFormatter("yyyy", "es_MX"), &first);
    EXPECT_NE(&cache.dateFormatter("yyyy", "en_US_POSIX"), &first);
}

// The display formats the program passes, and a few more shapes the arithmetic writer accepts.
const char* const kShortcutFormats[] = {"yyyy:MM:dd HH:mm:ss",
                                        "yyyy:MM:dd",
                                        "HH:mm:ss",
                                        "yyyy/MM",
                                        "yyyy-MM",
                                        "d MMM yyyy",
                                        "d MMMM yyyy HH:mm",
                                        "d MMM",
                                        "d MMM yyyy · HH:mm",
                                        "d MMM yyyy · HH:00",
                                        "d 'de' MMMM 'de' yyyy",
                                        "MMMM",
                                        "MMM",
                                        "dd/M/y H:m:s",
                                        "'''d''' MMMM 'a las' HH 'h'"};
// Shapes it leaves to the formatter.
const char* const kFormatterFormats[] = {"EEEE d MMM", "yy-MM-dd", "MMMMM", "h:mm a", "d MMM MMMM", "'open"};

// Whole-second instants of the years 1583 to 9999: the first and last days of every month of
// years around the leap-year rules and centuries, each around midnight and the hour turns, and a
// spread of pseudo-random instants.
std::vector<Date> shortcutInstants()
{
    std::vector<Date> dates;
    const auto at = [](int year, int month, int day, long long secondOfDay) {
        // Days from 1 January 1970 by the proleptic Gregorian rules.
        const long long y = month <= 2 ? year - 1 : year;
        const long long era = (y >= 0 ? y : y - 399) / 400;
        const long long yearOfEra = y - era * 400;
        // Counting the year from March puts the leap day last, so month lengths follow one
        // formula. For 14 July 2023 the era is 5 and the year of era 23; July is month 4, giving
        // (153 * 4 + 2) / 5 = 122, plus 13 is day 135. Then 730485 + 8395 + 5 - 0 + 135 - 719468 =
        // 19552 days, and with 65109 seconds for 18:05:09 the result is 1689357909, the value of
        // kJuly14.
        const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
        const long long days =
            era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
        return Date::fromUnix(static_cast<double>(days * 86400 + secondOfDay));
    };
    for (const int year : {1583, 1584, 1600, 1700, 1899, 1900, 1904, 1969, 1970, 1999, 2000, 2001, 2023, 2024,
                           2100, 2400, 9998, 9999}) {
        for (int month = 1; month <= 12; ++month) {
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            // Days 9 and 10 lie on either side of the step from one digit to two, where "d" and
            // "dd" part ways. The last day depends on the leap rule worked out above.
            for (const int day : {1, 9, 10, lengths[month - 1]}) {
                for (const long long second : {0LL, 59LL, 3599LL, 3600LL, 36000LL, 86399LL}) {
                    dates.push_back(at(year, month, day, second));
                }
            }
        }
    }
    // Both ends of the range already come out of the loops, so these two are repeats that the
    // cache may answer without working. The check in the test allows for that.
    dates.push_back(at(1583, 1, 1, 0));
    dates.push_back(at(9999, 12, 31, 86399));
    // A fixed seed, so a failure can be met again on the next run.
    std::mt19937_64 random(20240229);
    std::uniform_int_distribution<long long> seconds(
        static_cast<long long>(at(1583, 1, 1, 0).toUnix()),
        static_cast<long long>(at(9999, 12, 31, 86399).toUnix()));
    for (int i = 0; i < 2000; ++i) {
        dates.push_back(Date::fromUnix(static_cast<double>(seconds(random))));
    }
    return dates;
}

// Instants the arithmetic writer must leave to the formatter: before 1583 (the Julian calendar
// before October 1582), after 9999, and not a whole second.
std::vector<Date> formatterInstants()
{
    const double first1583 = -13127702400.0; // 1 January 1583 00:00:00 UTC, in Unix seconds
    // One second after 9999:12:31 23:59:59, which is 253402300799 and the last instant in the
    // other list.
    const double first10000 = 253402300800.0;
    return {Date::fromUnix(first1583 - 1),
            Date::fromUnix(-12219292800.0), // 15 October 1582
            Date::fromUnix(-30610224000.0), // 1 January 1000
            Date::fromUnix(first10000),
            Date::fromUnix(first10000 + 86400 * 400.0),
            Date{kJuly14.seconds + 0.5},
            Date{kJuly14.seconds - 0.25},
            Date{-0.001},
            Date{59.9999},
            Date{86399.999999},
            Date::fromUnix(first1583 + 0.5),
            Date::distantPast(),
            Date{std::numeric_limits<double>::quiet_NaN()},
            Date{std::numeric_limits<double>::infinity()}};
}

TEST(PhotoDateCache, ArithmeticDisplayTextsEqualTheFormatters)
{
    const std::vector<Date> shortcut = shortcutInstants();
    const std::vector<Date> others = formatterInstants();
    // Each format gets a fresh cache, so its formatter count can be checked alone. A failed ASSERT
    // leaves only this lambda, and the remaining formats are still tried.
    const auto check = [&](const char* format, bool shortcutExpected) {
        PhotoDateCache cache;
        DateFormatter reference(format, PhotoDateCache::kDisplayLocale);
        for (const auto& [dates, inRange] : {std::pair{&shortcut, true}, std::pair{&others, false}}) {
            for (const Date date : *dates) {
                const std::size_t computed = cache.computedCount();
                const std::size_t shortcuts = cache.shortcutFormatCount();
                ASSERT_EQ(cache.formatDisplayDate(date, format), reference.format(date))
                    << format << " at " << date.seconds;
                // False when the text was already stored, as for a repeated instant; then no
                // shortcut may be counted either. When work was done, the shortcut count must rise
                // exactly if both the instant and the format qualify, so a silent fall back to the
                // formatter fails the test although the text is right.
                const bool worked = cache.computedCount() > computed;
                ASSERT_EQ(cache.shortcutFormatCount() > shortcuts, worked && inRange && shortcutExpected)
                    << format << " at " << date.seconds;
                // Starts with text already in place to show that appending keeps it.
                std::string appended = "·";
                cache.appendDisplayDate(appended, date, format);
                ASSERT_EQ(appended, "·" + reference.format(date)) << format << " at " << date.seconds;
            }
        }
        // The pattern's formatter is still the only one of its format.
        EXPECT_EQ(cache.formatterCount(), 1u) << format;
    };
    for (const char* format : kShortcutFormats) {
        check(format, true);
    }
    for (const char* format : kFormatterFormats) {
        check(format, false);
    }
}

TEST(PhotoDateCache, FullCachesEvictAndStillAnswerRight)
{
    PhotoDateCache cache;
    // Every instant below is a different minute, so at least 2000 of the texts can no longer be
    // stored once the loop ends.
    const std::size_t count = PhotoDateCache::kStringCountLimit + 2000;
    for (std::size_t i = 0; i < count; ++i) {
        const Date date{static_cast<double>(i) * 60};
        cache.formatDisplayDate(date, "HH:mm");
        // Checked after each call, not just at the end, so the limit may not be passed even for a
        // moment between evictions.
        EXPECT_LE(cache.cachedStringCount(), PhotoDateCache::kStringCountLimit);
    }
    for (std::size_t i = 0; i < count; i += 997) {
        const Date date{static_cast<double>(i) * 60};
        char expected[64];
        // The index counts minutes from a midnight, so 997 gives 16 hours and 37 minutes, "16:37".
        // The answer must be the same whether the text was still stored or had to be made again.
        std::snprintf(expected, sizeof expected, "%02zu:%02zu", (i / 60) % 24, i % 60);
        EXPECT_EQ(cache.formatDisplayDate(date, "HH:mm"), expected) << i;
    }
    EXPECT_EQ(cache.formatterCount(), 1u);
}

TEST(PhotoDateCache, ManyThreadsParseAndFormatAtOnce)
{
    PhotoDateCache& cache = PhotoDateCache::shared();
    constexpr int kThreads = 8;
    // One slot for each thread, sized before any starts, so the threads write without a lock. The
    // slots are read only after every join.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &cache, &failures] {
            for (int i = 0; i < 400; ++i) {
                // Half the texts are shared between threads, half are the thread's own.
                const int day = 1 + (i % 2 == 0 ? i % 28 : (t * 3 + i) % 28);
                // With i = 2 every thread asks for "2022:03:03 10:00:30"; with i = 1 thread 3 asks
                // for "2022:02:11 10:03:30". Days stay within 1 to 28, so they exist in every
                // month.
                const int minute = i % 2 == 0 ? 0 : t;
                const std::string text = captureText(2022, 1 + i % 12, day, 10, minute, 30);
                const std::optional<Date> date = cache.parseCaptureDate(text);
                const bool roundTrips = date && cache.formatDisplayDate(*date, "yyyy:MM:dd HH:mm:ss") == text;
                // 30 February is refused on every pass and failures are not stored, so this keeps
                // all threads parsing while others read stored answers.
                const bool badRefused = !cache.parseCaptureDate(captureText(2022, 2, 30, 10, t, 0));
                if (!roundTrips || !badRefused) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

} // namespace
} // namespace ulv
