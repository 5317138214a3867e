#pragma once

// An instant as the catalog stores it: seconds since 2001-01-01 00:00:00 UTC, fractional part kept.
// JSON carries the double unchanged, so a date survives a write and a read bit for bit.

#include <compare>

namespace ulv {

struct Date
{
    double seconds = 0; // since the reference date 2001-01-01 00:00:00 UTC

    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double kUnixOffset = 978307200.0;

    static Date now();
    // 1 January of the year 1 (Julian calendar, as catalogs have always stored it), used for a file
    // attribute the file system does not give and for photos without a capture date in orderings.
    static constexpr Date distantPast() { return Date{-63114076800.0}; }
    static constexpr Date fromUnix(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    constexpr double toUnix() const { return seconds + kUnixOffset; }

    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date a, Date b) { return a.seconds <=> b.seconds; }
};

} // namespace ulv
