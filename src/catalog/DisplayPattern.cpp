// The display pattern compiler: a format is split into literal text and numeric or month-name
// fields, checked against its formatter, and then written by arithmetic.

#include "catalog/DisplayPattern.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace ulv::photo_dates {

namespace {

// Pads on the left with zeros up to minimumDigits and never cuts: 7 with a minimum of 2 gives
// "07", while 2024 with a minimum of 1 gives "2024".
void appendDigits(std::string& out, std::int64_t value, int minimumDigits)
{
    // A 64-bit integer needs at most 20 characters, sign included, so to_chars cannot run out of
    // room and its error code is not looked at.
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    const auto length = static_cast<int>(written.ptr - digits.data());
    if (length < minimumDigits) {
        out.append(static_cast<std::size_t>(minimumDigits - length), '0');
    }
    out.append(digits.data(), written.ptr);
}

} // namespace

// The steps build on each other: learnMonthNames writes through m_tokens, and agreesWith needs the
// learned names as well. m_usable is set last, so leaving early at any step makes write() return
// false for every date.
DisplayPattern::DisplayPattern(std::string_view format, DateFormatter& formatter)
{
    std::optional<std::vector<Token>> tokens = compile(format);
    if (!tokens || !formatter.isValid()) {
        return;
    }
    m_tokens = std::move(*tokens);
    if (!learnMonthNames(formatter) || !agreesWith(formatter)) {
        m_tokens.clear();
        return;
    }
    m_usable = true;
}

bool DisplayPattern::write(Date date, std::string& out) const
{
    if (!m_usable) {
        return false;
    }
    // The clock is obtained before anything is appended, so on false the caller's text is
    // untouched and can be completed by the formatter.
    const std::optional<WallClock> clock = shortcutWallClock(date);
    if (!clock) {
        return false;
    }
    writeTokens(*clock, 0, m_tokens.size(), out);
    return true;
}

// Reads the format once from left to right. "d MMM yyyy" becomes day (1 digit), literal " ", month
// name, literal " ", year (4 digits). An empty format gives an empty list, which is a valid
// pattern writing nothing; nullopt means the pattern is refused.
std::optional<std::vector<DisplayPattern::Token>> DisplayPattern::compile(std::string_view format)
{
    std::vector<Token> tokens;
    std::string literal;
    int monthNames = 0;
    // Quoted and plain characters gather in one literal until a field or the end of the format
    // closes it. The clear() is needed because a moved-from string has no guaranteed content.
    const auto flushLiteral = [&] {
        if (!literal.empty()) {
            tokens.push_back({Field::literal, 1, std::move(literal)});
            literal.clear();
        }
    };
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '\'') {
            // Two quotes outside quoted text also stand for one apostrophe. This has to be tested
            // before a quote is taken as an opening one.
            if (i + 1 < format.size() && format[i + 1] == '\'') {
                literal += '\'';
                i += 2;
                continue;
            }
            // Quoted text up to the closing quote; two quotes inside stand for one.
            std::size_t j = i + 1;
            while (true) {
                if (j >= format.size()) {
                    return std::nullopt; // unterminated: the formatter's business
                }
                if (format[j] == '\'') {
                    if (j + 1 < format.size() && format[j + 1] == '\'') {
                        literal += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                literal += format[j];
                ++j;
            }
            i = j + 1;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            literal += c;
            ++i;
            continue;
        }
        std::size_t end = i;
        // A field is a run of one repeated letter, so "HHmm" splits into two fields without a
        // separator.
        while (end < format.size() && format[end] == c) {
            ++end;
        }
        const auto count = static_cast<int>(end - i);
        i = end;
        Token token;
        switch (c) {
        case 'd':
        case 'H':
        case 'm':
        case 's':
            if (count > 2) {
                return std::nullopt;
            }
            token.field = c == 'd'   ? Field::day
                          : c == 'H' ? Field::hour
                          : c == 'm' ? Field::minute
                                     : Field::second;
            token.digits = count;
            break;
        case 'M':
            if (count > 4) {
                return std::nullopt;
            }
            // One or two letters give the month's number, three or four its name. For a name the
            // digits value is stored but writeTokens does not use it.
            token.field = count <= 2 ? Field::month : Field::monthName;
            token.digits = count;
            monthNames += count > 2 ? 1 : 0;
            break;
        case 'y':
            // "yy" is a two-digit year, "yyy" a padded one: left to the formatter.
            if (count != 1 && count != 4) {
                return std::nullopt;
            }
            token.field = Field::year;
            token.digits = count;
            break;
        default:
            return std::nullopt;
        }
        // The literal collected so far stands before this field in the format, so it must enter
        // the list first.
        flushLiteral();
        tokens.push_back(std::move(token));
    }
    flushLiteral();
    // learnMonthNames finds the first name token only and writes everything around it. A second
    // name would be written there from names not learned yet.
    if (monthNames > 1) {
        return std::nullopt;
    }
    return tokens;
}

// Appends the tokens of the half-open range from..to. The range lets learnMonthNames write the
// text on either side of the month name without touching the name itself; write() and agreesWith
// pass the whole list.
void DisplayPattern::writeTokens(const WallClock& clock, std::size_t from, std::size_t to,
                                 std::string& out) const
{
    for (std::size_t i = from; i < to; ++i) {
        const Token& token = m_tokens[i];
        switch (token.field) {
        case Field::literal:
            out += token.text;
            break;
        case Field::day:
            appendDigits(out, clock.day, token.digits);
            break;
        case Field::month:
            appendDigits(out, clock.month, token.digits);
            break;
        case Field::monthName:
            out += m_monthNames[static_cast<std::size_t>(clock.month - 1)];
            break;
        case Field::year:
            appendDigits(out, clock.year, token.digits);
            break;
        case Field::hour:
            appendDigits(out, clock.hour, token.digits);
            break;
        case Field::minute:
            appendDigits(out, clock.minute, token.digits);
            break;
        case Field::second:
            appendDigits(out, clock.second, token.digits);
            break;
        }
    }
}

// For "d MMM yyyy" the January sample gives "15 " before the name and " 2001" after it, so a
// formatter text of "15 Jan 2001" leaves "Jan". A pattern without a month name succeeds at once
// and leaves the names empty.
bool DisplayPattern::learnMonthNames(DateFormatter& formatter)
{
    const auto name = std::find_if(m_tokens.begin(), m_tokens.end(),
                                   [](const Token& token) { return token.field == Field::monthName; });
    if (name == m_tokens.end()) {
        return true;
    }
    const auto at = static_cast<std::size_t>(name - m_tokens.begin());
    for (int month = 1; month <= 12; ++month) {
        const WallClock sample{2001, month, 15, 10, 20, 30};
        std::string before;
        std::string after;
        writeTokens(sample, 0, at, before);
        writeTokens(sample, at + 1, m_tokens.size(), after);
        const std::string text = formatter.format(dateOf(sample));
        // The strict size test keeps the prefix and suffix from overlapping and requires at least
        // one character for the name. With 3 characters before and 5 after, a text of 8 is
        // refused.
        if (text.size() <= before.size() + after.size() || !text.starts_with(before) ||
            !text.ends_with(after)) {
            return false;
        }
        m_monthNames[static_cast<std::size_t>(month - 1)] =
            text.substr(before.size(), text.size() - before.size() - after.size());
    }
    return true;
}

// Compares 122 samples, two fixed leap days and 10 years of 12 months, and a single difference
// rejects the pattern. It must run after learnMonthNames, since the names are part of the text
// compared.
bool DisplayPattern::agreesWith(DateFormatter& formatter) const
{
    static constexpr std::array<int, 10> years = {1583, 1600, 1899, 1900, 1999, 2000, 2001, 2024, 2100, 9999};
    static constexpr std::array<std::array<int, 3>, 5> times = {
        {{0, 0, 0}, {23, 59, 59}, {9, 5, 7}, {10, 10, 10}, {12, 30, 45}}};
    std::vector<WallClock> samples = {{2000, 2, 29, 12, 0, 0}, {2024, 2, 29, 23, 59, 59}};
    for (std::size_t y = 0; y < years.size(); ++y) {
        for (int month = 1; month <= 12; ++month) {
            // One number varies both day and time: its parity picks the first or last day of the
            // month, its remainder by 5 the time. January 1583 has turn 1, giving the 31st at
            // 23:59:59; February has turn 2, giving the 1st at 09:05:07.
            const std::size_t turn = y + static_cast<std::size_t>(month);
            const int day = turn % 2 == 0 ? 1 : monthLength(years[y], month);
            const auto& [hour, minute, second] = times[turn % times.size()];
            samples.push_back({years[y], month, day, hour, minute, second});
        }
    }
    // Through the whole way from instant to text, as write() goes.
    std::string mine;
    for (const WallClock& sample : samples) {
        const Date date = dateOf(sample);
        const std::optional<WallClock> clock = shortcutWallClock(date);
        // A sample the shortcut cannot convert rejects the whole pattern, not just that instant.
        if (!clock) {
            return false;
        }
        mine.clear();
        writeTokens(*clock, 0, m_tokens.size(), mine);
        if (mine != formatter.format(date)) {
            return false;
        }
    }
    return true;
}

} // namespace ulv::photo_dates
