// The arithmetic reading of canonical capture texts and the calendar conversions between instants
// and UTC wall-clock fields.

#include "catalog/CaptureTextParser.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace ulv::photo_dates {

namespace {

using std::chrono::sys_days;
using std::chrono::sys_seconds;
using std::chrono::year_month_day;

constexpr year_month_day calendarDate(int year, int month, int day)
{
    return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                          std::chrono::day{static_cast<unsigned>(day)}};
}

constexpr std::int64_t unixSecondsOf(sys_seconds instant)
{
    return instant.time_since_epoch().count();
}

// The range is half-open: the first second of 1583 is inside and the first second of 10000 is
// outside, so 9999-12-31 23:59:59 is the last instant accepted.
constexpr std::int64_t kFirstShortcutSecond = unixSecondsOf(sys_days{calendarDate(1583, 1, 1)});
constexpr std::int64_t kEndShortcutSecond = unixSecondsOf(sys_days{calendarDate(10000, 1, 1)});

// Callers must pass a valid date: for a month outside 1 to 12 the conversion to sys_days gives an
// unspecified day.
sys_seconds instantOf(const year_month_day& date, int hour, int minute, int second)
{
    return sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
           std::chrono::seconds{second};
}

} // namespace

CanonicalReading readCanonicalCaptureText(std::string_view text)
{
    constexpr std::string_view shape = "dddd:dd:dd dd:dd:dd";
    if (text.size() != shape.size()) {
        return {};
    }
    // A 'd' in the shape stands for one ASCII digit and every other character must match itself.
    // Signs and padding spaces are thus refused here, which lets number() subtract '0' without
    // checking.
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool isDigit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !isDigit : text[i] != shape[i]) {
            return {};
        }
    }
    const auto number = [text](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4);
    // Undecided, not invalid: the caller still has to give such a text to the formatter.
    if (year < 1583) {
        return {};
    }
    const year_month_day date = calendarDate(year, number(5, 2), number(8, 2));
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // The shape was right, so a bad value is a final answer: "2023:02:30 10:00:00" comes back
    // decided with no date, and so does a second of 60.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return {true, std::nullopt};
    }
    return {true, Date::fromUnix(static_cast<double>(unixSecondsOf(instantOf(date, hour, minute, second))))};
}

std::optional<WallClock> shortcutWallClock(Date date)
{
    const double unixSeconds = date.seconds + Date::kUnixOffset;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // check must come before the cast to int64, which is undefined for values that do not fit.
    if (!(unixSeconds >= static_cast<double>(kFirstShortcutSecond) &&
          unixSeconds < static_cast<double>(kEndShortcutSecond)) ||
        std::floor(unixSeconds) != unixSeconds) {
        return std::nullopt;
    }
    const sys_seconds instant{std::chrono::seconds{static_cast<std::int64_t>(unixSeconds)}};
    // floor, not truncation, keeps instants before 1970 in their own day: -1 second gives day -1
    // and a remainder of 86399, which is 23:59:59 on 1969-12-31.
    const sys_days day = std::chrono::floor<std::chrono::days>(instant);
    const year_month_day calendar{day};
    const std::chrono::hh_mm_ss time{instant - day};
    return WallClock{static_cast<int>(calendar.year()),          static_cast<int>(unsigned{calendar.month()}),
                     static_cast<int>(unsigned{calendar.day()}), static_cast<int>(time.hours().count()),
                     static_cast<int>(time.minutes().count()),   static_cast<int>(time.seconds().count())};
}

Date dateOf(const WallClock& clock)
{
    const sys_seconds instant =
        instantOf(calendarDate(clock.year, clock.month, clock.day), clock.hour, clock.minute, clock.second);
    return Date::fromUnix(static_cast<double>(unixSecondsOf(instant)));
}

int monthLength(int year, int month)
{
    // The month must be 1 to 12. The leap rule comes from <chrono>: February has 29 days in 2024
    // and 28 in 1900.
    const std::chrono::year_month_day_last last{
        std::chrono::year{year},
        std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
    return static_cast<int>(unsigned{last.day()});
}

} // namespace ulv::photo_dates
