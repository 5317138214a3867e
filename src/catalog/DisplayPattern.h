#pragma once

// A display format compiled into literal text and numeric or month-name fields, written by
// arithmetic. The month names are learned from the format's own formatter, and the compiled form is
// used only when it writes exactly the formatter's text for a spread of instants (every month, leap
// days, first and last seconds of days, several centuries). Immutable once made; any thread.

#include "catalog/CaptureTextParser.h"
#include "platform/Date.h"
#include "platform/IcuDates.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv::photo_dates {

class DisplayPattern
{
public:
    // `formatter` formats `format` in the display locale; it is used here only (the caller holds
    // the lock that guards it).
    DisplayPattern(std::string_view format, DateFormatter& formatter);

    // Appends the text of the instant; false (nothing written) when the pattern or the instant is
    // left to the formatter.
    bool write(Date date, std::string& out) const;

private:
    enum class Field : std::uint8_t
    {
        literal,
        day,
        month,
        monthName,
        year,
        hour,
        minute,
        second,
    };

    struct Token
    {
        Field field = Field::literal;
        int digits = 1;   // fewest digits of a number
        std::string text; // of a literal
    };

    // The pattern's tokens, or none when it holds anything but the fields written here: "d", "dd",
    // "M", "MM", "MMM", "MMMM" (at most one month name), "y", "yyyy", "H", "HH", "m", "mm", "s",
    // "ss", quoted text and other literal characters. Letters are ASCII letters, as for ICU.
    static std::optional<std::vector<Token>> compile(std::string_view format);
    void writeTokens(const WallClock& clock, std::size_t from, std::size_t to, std::string& out) const;
    // Each month's name as the formatter writes it in this pattern: its text for the 15th of the
    // month, less what the other tokens write.
    bool learnMonthNames(DateFormatter& formatter);
    bool agreesWith(DateFormatter& formatter) const;

    std::vector<Token> m_tokens;
    std::array<std::string, 12> m_monthNames;
    bool m_usable = false;
};

} // namespace ulv::photo_dates
