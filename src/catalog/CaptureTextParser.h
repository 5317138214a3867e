#pragma once

// Capture texts read by arithmetic, and the calendar arithmetic the display patterns share with it,
// for the years 1583 to 9999, where ICU's calendar is the proleptic Gregorian one of <chrono>.
//
// Pure functions; any thread, several at once.

#include "platform/Date.h"

#include <optional>
#include <string_view>

namespace ulv::photo_dates {

// UTC wall-clock fields of an instant.
struct WallClock
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct CanonicalReading
{
    bool decided = false; // false: leave the text to the formatter
    std::optional<Date> date;
};

// Reads "dddd:dd:dd dd:dd:dd" of the years 1583 to 9999 exactly as the strict formatter would,
// impossible dates and times included.
CanonicalReading readCanonicalCaptureText(std::string_view text);

// The UTC fields of a whole-second instant of the years 1583 to 9999; none for any other instant.
// The seconds are counted as the formatter counts them (the same sum in double), so "whole" means
// whole for ICU too.
std::optional<WallClock> shortcutWallClock(Date date);

// The instant of valid wall-clock fields read as UTC.
Date dateOf(const WallClock& clock);

int monthLength(int year, int month);

} // namespace ulv::photo_dates
