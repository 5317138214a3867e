#pragma once

// Numbers as the user reads them: one decimal writer for the exposure facts and slider values, which
// take a decimal point ("ƒ/1.8", "2.0 s", "3.2 segundos"), and one byte formatter for every size,
// which writes the decimal comma of Spanish sizes ("4,2 MB"). They never follow the process locale:
// Qt sets the C library's locale from the environment, so printf's "%.1f" writes "1.8" on one
// computer and "1,8" on the next. Any thread.

#include <cstdint>
#include <string>

namespace ulv {

// `value` rounded to `decimals` places (0 to 60), as printf's "%.*f" rounds in the "C" locale:
// "1.8", "19.43260", "-900". A value that rounds to zero carries no minus sign ("0.00", not "-0.00").
// Not finite: "nan", "inf" or "-inf" (numbers read from files are absent when not finite, so a
// screen never meets them).
std::string formatDecimal(double value, int decimals);

// The shortest decimal that reads back as the same double, with at least one decimal: "2.0", "2.5",
// "0.3"; a very large or very small magnitude in exponent form ("1e+20").
std::string formatShortestDecimal(double value);

// A byte count in decimal units (1 kB = 1,000 bytes) as file sizes are shown: whole kilobytes, one
// decimal of megabytes, two of gigabytes and above, without trailing zeros, with a decimal comma:
// "1 byte", "512 bytes", "35 kB", "4,2 MB", "12,35 GB", "3 TB". A negative count keeps its sign.
std::string formatByteCount(std::int64_t bytes);

} // namespace ulv
