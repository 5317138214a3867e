#pragma once

// Dates, the application calendar and search text, on top of ICU. ICU types stay inside
// IcuDates.cpp so that callers need neither its headers nor its link flags.

#include "platform/Date.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

// A date pattern ("yyyy:MM:dd HH:mm:ss", "d MMMM yyyy") bound to a locale, always in UTC, with
// strict parsing. Creating one is costly: PhotoDateCache keeps one per pattern and locale.
// Not thread-safe: one thread at a time (PhotoDateCache serialises every use under its lock).
class DateFormatter
{
public:
    DateFormatter(std::string_view pattern, std::string_view localeIdentifier);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // False when ICU refused the pattern or locale; such a formatter parses nothing and formats "".
    bool isValid() const;

    // The instant of the whole text read as UTC wall-clock time; none when the text does not fit
    // the pattern, has anything left over, or names an impossible date or time (30 February,
    // hour 24, second 60).
    std::optional<Date> parse(std::string_view utf8);
    // "" for a non-finite date or one outside the calendar's range.
    std::string format(Date date);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

enum class CalendarUnit
{
    year,
    month,
    weekOfYear,
    day,
    hour,
    minute,
    second,
};

struct DateComponents
{
    int year = 0;              // extended Gregorian year: 0 is 1 BC (Julian calendar before 15 October 1582)
    int month = 0;             // 1 to 12
    int day = 0;               // 1 to 31
    int hour = 0;              // 0 to 23
    int minute = 0;            // 0 to 59
    int second = 0;            // 0 to 59
    int weekday = 0;           // 1 = Sunday ... 7 = Saturday, whatever the first weekday
    int weekOfYear = 0;        // 1 to 53; weeks start on Monday and week 1 holds at least 4 days of its year
    int yearForWeekOfYear = 0; // the year a week belongs to: 1 January 2021 is in week 53 of 2020

    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// The one calendar of every day, week, month and year computation: Gregorian, UTC, locale es_MX,
// weeks starting on Monday, at least 4 days in the first week of a year. A stateless value; every
// function may run on any thread at once (ICU work uses a calendar of the calling thread).
class AppCalendar
{
public:
    static constexpr int kFirstWeekday = 2; // Monday, counting Sunday as 1
    static constexpr int kMinimumDaysInFirstWeek = 4;
    static constexpr std::string_view kLocaleIdentifier = "es_MX";

    DateComponents components(Date date) const;

    Date startOfDay(Date date) const;
    // The first instant of the year, month, week (Monday), day, hour, minute or second holding date.
    Date startOf(CalendarUnit unit, Date date) const;
    // Months and years keep the day of the month where it exists and otherwise take the month's
    // last day (31 January + 1 month = 28 or 29 February); smaller units are fixed lengths in UTC.
    Date adding(CalendarUnit unit, int amount, Date date) const;

    // The instant of a wall-clock time. Fields out of range carry over (month 13 is January of
    // the next year, day 0 the last day of the month before).
    Date date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;
    // Monday 00:00 of the given week.
    Date startOfWeek(int yearForWeekOfYear, int weekOfYear) const;
};

// A fresh application calendar.
inline AppCalendar appCalendar()
{
    return AppCalendar{};
}

// Search folding: canonical decomposition, case folding, then every non-spacing mark removed, so
// "México" and "MEXICO" both become "mexico". Invalid UTF-8 bytes become U+FFFD. Any thread.
std::string foldForSearch(std::string_view utf8);

// The pieces between runs of Unicode white space (spaces, tabs, line ends, no-break spaces ...),
// empty pieces dropped. The views point into text. Any thread.
std::vector<std::string_view> splitOnWhitespace(std::string_view utf8);

// The text without Unicode white space and line ends at both ends. Any thread.
std::string_view trimWhitespace(std::string_view utf8);

// Ordering of names as a person expects it in the es_MX locale: accents and case count after the
// letters, digit runs compare by value ("IMG 9" before "IMG 10"). Texts the collator finds equal
// fall back to byte order, so only identical texts compare equal. Negative, zero or positive.
// Any thread.
int localizedStandardCompare(std::string_view a, std::string_view b);

// Code points of UTF-8 text (invalid bytes become U+FFFD), and back.
std::u32string toUtf32(std::string_view utf8);
std::string toUtf8(std::u32string_view text);

// Unicode character properties: White_Space, and any numeric value (decimal digits of every
// script, but also "½" or "Ⅻ").
bool isUnicodeWhiteSpace(char32_t c);
bool isUnicodeNumber(char32_t c);

} // namespace ulv
