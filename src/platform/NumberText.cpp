#include "platform/NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace ulv {

std::string formatDecimal(double value, int decimals)
{
    // The widest fixed text of a double: 309 digits before the point, then the decimals.
    std::array<char, 400> buffer{};
    const int places = std::clamp(decimals, 0, 60);
    // to_chars writes the "C" locale's point, whatever the process locale is.
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, places);
    std::string text(buffer.data(), written.ptr);
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

std::string formatShortestDecimal(double value)
{
    std::array<char, 32> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), written.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string formatByteCount(std::int64_t bytes)
{
    if (bytes < 0) {
        const std::int64_t magnitude = bytes == std::numeric_limits<std::int64_t>::min()
                                           ? std::numeric_limits<std::int64_t>::max()
                                           : -bytes;
        return "-" + formatByteCount(magnitude);
    }
    if (bytes < 1000) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr int kDecimals[] = {0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // A count that rounds up to 1,000 of a unit is written in the next one ("1 MB", not "1000 kB").
    while (unit + 1 < std::size(kUnits)) {
        const double scale = std::pow(10.0, kDecimals[unit]);
        if (std::round(value * scale) / scale < 1000.0) {
            break;
        }
        value /= 1000.0;
        ++unit;
    }
    std::string number = formatDecimal(value, kDecimals[unit]);
    const std::size_t point = number.find('.');
    if (point != std::string::npos) {
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') {
            number.pop_back();
        } else {
            // Sizes take the decimal comma of written Spanish.
            number[point] = ',';
        }
    }
    return number + " " + kUnits[unit];
}

} // namespace ulv
