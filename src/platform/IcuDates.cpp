#include "platform/IcuDates.h"

#include "platform/Utf8.h"

#include <unicode/calendar.h>
#include <unicode/coll.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace ulv {
namespace {

constexpr double kSecondsPerMinute = 60;
constexpr double kSecondsPerHour = 3600;
constexpr double kSecondsPerDay = 86400;
constexpr char32_t kReplacement = 0xFFFD;

UDate toUDate(Date date)
{
    return (date.seconds + Date::kUnixOffset) * 1000.0;
}

Date fromUDate(UDate udate)
{
    return Date{udate / 1000.0 - Date::kUnixOffset};
}

icu::UnicodeString fromUtf8(std::string_view utf8)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toStdString(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Decodes one code point at position i and advances past it; malformed sequences (overlong forms,
// surrogates, truncated tails) give U+FFFD and skip one byte.
char32_t decodeNext(std::string_view text, std::size_t& i)
{
    char32_t c = 0;
    const std::size_t length = decodeUtf8(text, i, c);
    if (length == 0) {
        ++i;
        return kReplacement;
    }
    i += length;
    return c;
}

bool isAscii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The largest multiple of unit not later than seconds, exact even where the division rounds.
double floorToMultiple(double seconds, double unit)
{
    double quotient = std::floor(seconds / unit);
    if (quotient * unit > seconds) {
        quotient -= 1;
    } else if ((quotient + 1) * unit <= seconds) {
        quotient += 1;
    }
    return quotient * unit;
}

std::unique_ptr<icu::Calendar> makeAppCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(),
                                                             icu::Locale("es_MX"), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU cannot create the application calendar");
    }
    calendar->setFirstDayOfWeek(UCAL_MONDAY);
    calendar->setMinimalDaysInFirstWeek(AppCalendar::kMinimumDaysInFirstWeek);
    return calendar;
}

// ICU calendars are not safe for concurrent use; each thread keeps its own, always set afresh.
icu::Calendar& threadCalendar()
{
    thread_local std::unique_ptr<icu::Calendar> calendar = makeAppCalendar();
    return *calendar;
}

UCalendarDateFields icuField(CalendarUnit unit)
{
    switch (unit) {
    case CalendarUnit::year:
        return UCAL_YEAR;
    case CalendarUnit::month:
        return UCAL_MONTH;
    case CalendarUnit::weekOfYear:
        return UCAL_WEEK_OF_YEAR;
    case CalendarUnit::day:
        return UCAL_DATE;
    case CalendarUnit::hour:
        return UCAL_HOUR_OF_DAY;
    case CalendarUnit::minute:
        return UCAL_MINUTE;
    case CalendarUnit::second:
        return UCAL_SECOND;
    }
    return UCAL_DATE;
}

std::unique_ptr<icu::Collator> makeCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("es_MX"), status));
    if (U_FAILURE(status) || !collator) {
        return nullptr;
    }
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DateFormatter

struct DateFormatter::Impl
{
    std::unique_ptr<icu::SimpleDateFormat> formatter;
    // A calendar of our own for parse and format: DateFormat's convenience overloads clone the
    // formatter's calendar on every call.
    std::unique_ptr<icu::Calendar> calendar;
};

DateFormatter::DateFormatter(std::string_view pattern, std::string_view localeIdentifier)
    : m_impl(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    auto formatter = std::make_unique<icu::SimpleDateFormat>(fromUtf8(pattern), locale, status);
    if (U_FAILURE(status)) {
        return;
    }
    formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    // Non-lenient also makes the calendar refuse out-of-range fields (30 February, hour 24).
    formatter->setLenient(false);
    formatter->setBooleanAttribute(UDAT_PARSE_ALLOW_WHITESPACE, false, status);
    formatter->setBooleanAttribute(UDAT_PARSE_ALLOW_NUMERIC, false, status);
    formatter->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
    formatter->setBooleanAttribute(UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, status);
    std::unique_ptr<icu::Calendar> calendar(formatter->getCalendar()->clone());
    if (U_FAILURE(status) || !calendar) {
        return;
    }
    m_impl->formatter = std::move(formatter);
    m_impl->calendar = std::move(calendar);
}

DateFormatter::~DateFormatter() = default;

bool DateFormatter::isValid() const
{
    return m_impl->formatter != nullptr;
}

std::optional<Date> DateFormatter::parse(std::string_view utf8)
{
    if (!isValid()) {
        return std::nullopt;
    }
    const icu::UnicodeString text = fromUtf8(utf8);
    icu::ParsePosition position(0);
    icu::Calendar& calendar = *m_impl->calendar;
    calendar.clear();
    m_impl->formatter->parse(text, calendar, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UDate udate = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return fromUDate(udate);
}

std::string DateFormatter::format(Date date)
{
    if (!isValid() || !std::isfinite(date.seconds)) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar& calendar = *m_impl->calendar;
    calendar.setTime(toUDate(date), status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString out;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    m_impl->formatter->format(calendar, out, position);
    return toStdString(out);
}

// ---------------------------------------------------------------------------------------------
// AppCalendar

DateComponents AppCalendar::components(Date date) const
{
    DateComponents result;
    if (!std::isfinite(date.seconds)) {
        return result;
    }
    icu::Calendar& calendar = threadCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(date), status);
    result.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    result.month = calendar.get(UCAL_MONTH, status) + 1;
    result.day = calendar.get(UCAL_DATE, status);
    result.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    result.minute = calendar.get(UCAL_MINUTE, status);
    result.second = calendar.get(UCAL_SECOND, status);
    result.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    result.weekOfYear = calendar.get(UCAL_WEEK_OF_YEAR, status);
    result.yearForWeekOfYear = calendar.get(UCAL_YEAR_WOY, status);
    if (U_FAILURE(status)) {
        return DateComponents{};
    }
    return result;
}

Date AppCalendar::startOfDay(Date date) const
{
    // UTC days are all 86400 s long and the reference date is a midnight.
    if (!std::isfinite(date.seconds)) {
        return date;
    }
    return Date{floorToMultiple(date.seconds, kSecondsPerDay)};
}

Date AppCalendar::startOf(CalendarUnit unit, Date date) const
{
    if (!std::isfinite(date.seconds)) {
        return date;
    }
    switch (unit) {
    case CalendarUnit::year: {
        const DateComponents parts = components(date);
        return this->date(parts.year, 1, 1);
    }
    case CalendarUnit::month: {
        const DateComponents parts = components(date);
        return this->date(parts.year, parts.month, 1);
    }
    case CalendarUnit::weekOfYear: {
        // 1 January 2001, the reference date, was a Monday.
        const double day = floorToMultiple(date.seconds, kSecondsPerDay);
        double sinceMonday = std::fmod(day / kSecondsPerDay, 7.0);
        if (sinceMonday < 0) {
            sinceMonday += 7.0;
        }
        return Date{day - sinceMonday * kSecondsPerDay};
    }
    case CalendarUnit::day:
        return startOfDay(date);
    case CalendarUnit::hour:
        return Date{floorToMultiple(date.seconds, kSecondsPerHour)};
    case CalendarUnit::minute:
        return Date{floorToMultiple(date.seconds, kSecondsPerMinute)};
    case CalendarUnit::second:
        return Date{floorToMultiple(date.seconds, 1)};
    }
    return date;
}

Date AppCalendar::adding(CalendarUnit unit, int amount, Date date) const
{
    const double count = amount;
    switch (unit) {
    case CalendarUnit::weekOfYear:
        return Date{date.seconds + count * 7 * kSecondsPerDay};
    case CalendarUnit::day:
        return Date{date.seconds + count * kSecondsPerDay};
    case CalendarUnit::hour:
        return Date{date.seconds + count * kSecondsPerHour};
    case CalendarUnit::minute:
        return Date{date.seconds + count * kSecondsPerMinute};
    case CalendarUnit::second:
        return Date{date.seconds + count};
    case CalendarUnit::year:
    case CalendarUnit::month:
        break;
    }
    if (!std::isfinite(date.seconds)) {
        return date;
    }
    icu::Calendar& calendar = threadCalendar();
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps whole milliseconds; the sub-millisecond rest is carried over unchanged.
    const UDate before = std::floor(toUDate(date));
    calendar.setTime(before, status);
    calendar.add(icuField(unit), amount, status);
    const UDate after = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return date;
    }
    return Date{date.seconds + (after - before) / 1000.0};
}

Date AppCalendar::date(int year, int month, int day, int hour, int minute, int second) const
{
    icu::Calendar& calendar = threadCalendar();
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, year);
    calendar.set(UCAL_MONTH, month - 1);
    calendar.set(UCAL_DATE, day);
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, minute);
    calendar.set(UCAL_SECOND, second);
    UErrorCode status = U_ZERO_ERROR;
    const UDate udate = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return Date::distantPast();
    }
    return fromUDate(udate);
}

Date AppCalendar::startOfWeek(int yearForWeekOfYear, int weekOfYear) const
{
    // With Monday weeks and four minimum days, week 1 is the week that holds 4 January.
    const Date firstWeek = startOf(CalendarUnit::weekOfYear, date(yearForWeekOfYear, 1, 4));
    return adding(CalendarUnit::weekOfYear, weekOfYear - 1, firstWeek);
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

// The search folding done by ICU on a whole text; foldForSearch gives the same bytes faster.
std::string icuFoldForSearch(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return std::string(utf8);
    }
    icu::UnicodeString text = nfd->normalize(fromUtf8(utf8), status);
    text.foldCase();
    // Folding may produce composed letters again (for instance from ligatures); decompose once more
    // so every accent stands alone as a mark.
    text = nfd->normalize(text, status);
    if (U_FAILURE(status)) {
        return std::string(utf8);
    }
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            stripped.append(c);
        }
    }
    return toStdString(stripped);
}

// Decomposition only ever reorders marks that follow one another (combining class above 0), and
// case folding maps each code point on its own, so the folding of a text is the folding of its
// segments joined, as long as every segment after the first begins with a character whose
// decomposition, and the decomposition of whose folding, begins with a starter (class 0). Such
// "cut" characters are every ASCII character and most of U+0080 to U+07FF (Latin, Greek, Cyrillic,
// symbols such as "°"). A cut character followed by another one (or by the end) is folded on its
// own from a table made once by ICU; only the segments with other characters go to ICU.
class SearchFoldTable
{
public:
    static constexpr char32_t kFirst = 0x80;
    static constexpr char32_t kEnd = 0x800; // the two-byte UTF-8 range

    static const SearchFoldTable& shared()
    {
        // Never destroyed: worker threads may still fold a text while the process exits.
        static const SearchFoldTable* const table = new SearchFoldTable;
        return *table;
    }

    // Whether a segment may begin at this code point of the range.
    bool cuts(char32_t c) const { return m_cuts[c - kFirst]; }
    // The folding of the code point alone.
    const std::string& folded(char32_t c) const { return m_folded[c - kFirst]; }

private:
    SearchFoldTable()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status)) {
            return; // no cuts: every text goes to ICU whole
        }
        for (char32_t c = kFirst; c < kEnd; ++c) {
            const auto at = static_cast<std::size_t>(c - kFirst);
            icu::UnicodeString decomposed =
                nfd->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
            const bool startsClean =
                !decomposed.isEmpty() && u_getCombiningClass(decomposed.char32At(0)) == 0;
            decomposed.foldCase();
            const icu::UnicodeString again = nfd->normalize(decomposed, status);
            const bool foldsClean = !again.isEmpty() && u_getCombiningClass(again.char32At(0)) == 0;
            if (U_FAILURE(status)) {
                m_cuts.reset();
                return;
            }
            const auto category = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
            const bool mark = category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK ||
                              category == U_ENCLOSING_MARK;
            m_cuts[at] = startsClean && foldsClean && !mark;
            const char utf8[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            m_folded[at] = icuFoldForSearch(std::string_view(utf8, sizeof utf8));
        }
    }

    std::bitset<kEnd - kFirst> m_cuts;
    std::array<std::string, kEnd - kFirst> m_folded;
};

} // namespace

std::string foldForSearch(std::string_view utf8)
{
    if (isAscii(utf8)) {
        std::string folded(utf8);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return folded;
    }
    const SearchFoldTable& table = SearchFoldTable::shared();
    std::string folded;
    folded.reserve(utf8.size());
    // The current segment: [start, i). `single` while it is one cut character.
    std::size_t start = 0;
    bool single = false;
    const auto finishSegment = [&](std::size_t end) {
        if (end == start) {
            return;
        }
        if (!single) {
            folded += icuFoldForSearch(utf8.substr(start, end - start));
            return;
        }
        const auto lead = static_cast<unsigned char>(utf8[start]);
        if (lead < 0x80) {
            folded += static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead - 'A' + 'a' : lead);
        } else {
            const auto c = static_cast<char32_t>(((lead & 0x1F) << 6) |
                                                 (static_cast<unsigned char>(utf8[start + 1]) & 0x3F));
            folded += table.folded(c);
        }
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        bool cut = lead < 0x80;
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < utf8.size() &&
            (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            length = 2;
            cut = table.cuts(static_cast<char32_t>(((lead & 0x1F) << 6) |
                                                   (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
        }
        // Anything else (longer sequences, invalid bytes) stays in the current segment byte by byte:
        // ICU's replacement of an invalid sequence never reaches past an ASCII byte or a two-byte
        // lead, so cutting there leaves it as it would be in the whole text.
        if (cut) {
            finishSegment(i);
            start = i;
            single = true;
        } else {
            single = false;
        }
        i += length;
    }
    finishSegment(utf8.size());
    return folded;
}

std::vector<std::string_view> splitOnWhitespace(std::string_view utf8)
{
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t at = i;
        const char32_t c = decodeNext(utf8, i);
        if (isUnicodeWhiteSpace(c)) {
            if (at > pieceStart) {
                pieces.push_back(utf8.substr(pieceStart, at - pieceStart));
            }
            pieceStart = i;
        }
    }
    if (utf8.size() > pieceStart) {
        pieces.push_back(utf8.substr(pieceStart));
    }
    return pieces;
}

std::string_view trimWhitespace(std::string_view utf8)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenText = false;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t at = i;
        const char32_t c = decodeNext(utf8, i);
        if (!isUnicodeWhiteSpace(c)) {
            if (!seenText) {
                begin = at;
                seenText = true;
            }
            end = i;
        }
    }
    return seenText ? utf8.substr(begin, end - begin) : std::string_view{};
}

int localizedStandardCompare(std::string_view a, std::string_view b)
{
    thread_local std::unique_ptr<icu::Collator> collator = makeCollator();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status) && result != UCOL_EQUAL) {
            return result == UCOL_LESS ? -1 : 1;
        }
    }
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

std::u32string toUtf32(std::string_view utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        out.push_back(decodeNext(utf8, i));
    }
    return out;
}

std::string toUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = kReplacement;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool isUnicodeWhiteSpace(char32_t c)
{
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

bool isUnicodeNumber(char32_t c)
{
    if (c < 0x80) {
        return c >= '0' && c <= '9';
    }
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace ulv
