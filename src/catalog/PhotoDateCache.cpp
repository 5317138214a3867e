#include "catalog/PhotoDateCache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace ulv {
namespace {

struct CanonicalReading
{
    bool decided = false; // false: leave the text to the formatter
    std::optional<Date> date;
};

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
constexpr std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr std::int64_t kSecondsPerDay = 86400;

// UTC wall-clock fields of an instant.
struct WallClock
{
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The date of a day counted from 1 January 1970 in the proleptic Gregorian calendar (the inverse of
// daysFromCivil).
constexpr WallClock civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // March is 0
    WallClock result;
    result.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    result.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    result.year = yearOfEra + era * 400 + (result.month <= 2 ? 1 : 0);
    return result;
}

constexpr std::int64_t kFirstShortcutSecond = daysFromCivil(1583, 1, 1) * kSecondsPerDay;
constexpr std::int64_t kEndShortcutSecond = daysFromCivil(10000, 1, 1) * kSecondsPerDay;

// The UTC fields of a whole-second instant of the years 1583 to 9999, where ICU's calendar is the
// proleptic Gregorian one; none for any other instant. The seconds are counted as the formatter
// counts them (the same sum in double), so "whole" means whole for ICU too.
std::optional<WallClock> shortcutWallClock(Date date)
{
    const double unixSeconds = date.seconds + Date::kUnixOffset;
    if (!(unixSeconds >= static_cast<double>(kFirstShortcutSecond) &&
          unixSeconds < static_cast<double>(kEndShortcutSecond)) ||
        std::floor(unixSeconds) != unixSeconds) {
        return std::nullopt;
    }
    const auto whole = static_cast<std::int64_t>(unixSeconds);
    const std::int64_t days = whole / kSecondsPerDay - (whole % kSecondsPerDay < 0 ? 1 : 0);
    const std::int64_t secondOfDay = whole - days * kSecondsPerDay;
    WallClock result = civilFromDays(days);
    result.hour = static_cast<int>(secondOfDay / 3600);
    result.minute = static_cast<int>(secondOfDay / 60 % 60);
    result.second = static_cast<int>(secondOfDay % 60);
    return result;
}

Date dateOf(const WallClock& clock)
{
    const std::int64_t unixSeconds = daysFromCivil(clock.year, clock.month, clock.day) * kSecondsPerDay +
                                     clock.hour * 3600 + clock.minute * 60 + clock.second;
    return Date::fromUnix(static_cast<double>(unixSeconds));
}

int monthLength(std::int64_t year, int month)
{
    static constexpr std::array<int, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return lengths[static_cast<std::size_t>(month - 1)] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

void appendDigits(std::string& out, std::int64_t value, int minimumDigits)
{
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    const auto length = static_cast<int>(written.ptr - digits.data());
    if (length < minimumDigits) {
        out.append(static_cast<std::size_t>(minimumDigits - length), '0');
    }
    out.append(digits.data(), written.ptr);
}

// Reads "dddd:dd:dd dd:dd:dd" of the years 1583 to 9999, where ICU's calendar is the proleptic
// Gregorian one, exactly as the strict formatter would, impossible dates and times included.
CanonicalReading readCanonicalCaptureText(std::string_view text)
{
    constexpr std::string_view shape = "dddd:dd:dd dd:dd:dd";
    if (text.size() != shape.size()) {
        return {};
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool isDigit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !isDigit : text[i] != shape[i]) {
            return {};
        }
    }
    const auto number = [text](std::size_t at, std::size_t length) {
        std::int64_t value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const std::int64_t year = number(0, 4);
    if (year < 1583) {
        return {};
    }
    const std::int64_t month = number(5, 2);
    const std::int64_t day = number(8, 2);
    const std::int64_t hour = number(11, 2);
    const std::int64_t minute = number(14, 2);
    const std::int64_t second = number(17, 2);
    static constexpr std::array<std::int64_t, 12> monthLengths = {31, 28, 31, 30, 31, 30,
                                                                  31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return {true, std::nullopt};
    }
    const std::int64_t monthLength =
        monthLengths[static_cast<std::size_t>(month - 1)] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day < 1 || day > monthLength || hour > 23 || minute > 59 || second > 59) {
        return {true, std::nullopt};
    }
    const std::int64_t unixSeconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return {true, Date::fromUnix(static_cast<double>(unixSeconds))};
}

// One shard's table: open addressing with linear probing over a flat array, keys of up to 44 bytes
// stored in the slot itself (every capture text and most display keys), so a lookup usually touches
// one cache line. Entries are never removed one by one, only all at once, so no tombstones.
template <typename Value> class FlatTable
{
public:
    const Value* find(std::string_view key, std::uint64_t hash) const
    {
        if (m_slots.empty()) {
            return nullptr;
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.hash == 0) {
                return nullptr;
            }
            if (slot.hash == hash && slot.key() == key) {
                return &slot.value;
            }
        }
    }

    // The key must not be present yet.
    void insert(std::string_view key, std::uint64_t hash, Value value)
    {
        // At most 70 % full: probe runs stay short.
        if ((m_size + 1) * 10 > m_slots.size() * 7) {
            grow();
        }
        Slot& slot = emptySlotFor(hash);
        slot.hash = hash;
        slot.length = static_cast<std::uint32_t>(key.size());
        if (key.size() <= Slot::kInlineKey) {
            std::copy(key.begin(), key.end(), slot.keyBytes);
        } else {
            auto& stored = m_longKeys.emplace_back(std::make_unique<char[]>(key.size()));
            std::copy(key.begin(), key.end(), stored.get());
            const char* longKey = stored.get();
            std::memcpy(slot.keyBytes, &longKey, sizeof longKey);
        }
        slot.value = std::move(value);
        ++m_size;
    }

    std::size_t size() const { return m_size; }

    void clear()
    {
        m_slots = std::vector<Slot>();
        m_longKeys.clear();
        m_size = 0;
    }

private:
    // 64 bytes for the date table: one cache line per probe.
    struct Slot
    {
        static constexpr std::size_t kInlineKey = 44;

        std::uint64_t hash = 0; // 0 marks an empty slot; stored hashes are never 0
        std::uint32_t length = 0;
        char keyBytes[kInlineKey] = {}; // the key, or the address of a longer key kept in m_longKeys
        Value value{};

        std::string_view key() const
        {
            if (length <= kInlineKey) {
                return {keyBytes, length};
            }
            const char* longKey = nullptr;
            std::memcpy(&longKey, keyBytes, sizeof longKey);
            return {longKey, length};
        }
    };

    Slot& emptySlotFor(std::uint64_t hash)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        while (m_slots[i].hash != 0) {
            i = (i + 1) & mask;
        }
        return m_slots[i];
    }

    void grow()
    {
        const std::size_t capacity = std::max<std::size_t>(64, m_slots.size() * 2);
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        for (Slot& slot : old) {
            if (slot.hash != 0) {
                emptySlotFor(slot.hash) = std::move(slot);
            }
        }
    }

    std::vector<Slot> m_slots; // size is zero or a power of two
    std::vector<std::unique_ptr<char[]>> m_longKeys;
    std::size_t m_size = 0;
};

// A thread-safe text-keyed table for the hot paths (the dated index, sorts and the timeline look up
// every photo's text). A key hashes once; the hash picks one of 64 shards, each with its own
// reader-writer lock, so readers on many threads rarely meet. Lookups take a string_view and
// allocate nothing. The count limit holds for the whole table: once it is reached, an insert first
// empties the shard it lands in. Eviction is rare, costs nothing per lookup, and a dropped entry is
// simply computed again.
template <typename Value> class ShardedTable
{
public:
    explicit ShardedTable(std::size_t countLimit) : m_countLimit(countLimit) {}

    std::optional<Value> find(std::string_view key) const
    {
        const std::uint64_t hash = hashOf(key);
        const Shard& shard = shardFor(hash);
        std::shared_lock guard(shard.mutex);
        if (const Value* found = shard.table.find(key, hash)) {
            return *found;
        }
        return std::nullopt;
    }

    void insert(std::string_view key, Value value)
    {
        const std::uint64_t hash = hashOf(key);
        Shard& shard = shardFor(hash);
        std::unique_lock guard(shard.mutex);
        if (shard.table.find(key, hash) != nullptr) {
            return; // another thread computed the same answer first
        }
        // Reserve a slot first, so that inserts on other shards cannot push the count past the limit.
        std::size_t count = m_count.load(std::memory_order_relaxed);
        while (true) {
            if (count < m_countLimit) {
                if (m_count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
                    break;
                }
                continue;
            }
            if (shard.table.size() == 0) {
                return; // the other shards hold everything; this result is simply not kept
            }
            m_count.fetch_sub(shard.table.size(), std::memory_order_relaxed);
            shard.table.clear();
            count = m_count.load(std::memory_order_relaxed);
        }
        shard.table.insert(key, hash, std::move(value));
    }

    std::size_t size() const { return m_count.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kShards = 64;

    struct alignas(64) Shard
    {
        mutable std::shared_mutex mutex;
        FlatTable<Value> table;
    };

    static std::uint64_t hashOf(std::string_view key)
    {
        const std::uint64_t hash = std::hash<std::string_view>{}(key);
        return hash == 0 ? 1 : hash;
    }
    // The top bits pick the shard, the low bits the slot.
    const Shard& shardFor(std::uint64_t hash) const { return m_shards[hash >> 58]; }
    Shard& shardFor(std::uint64_t hash) { return m_shards[hash >> 58]; }

    std::array<Shard, kShards> m_shards;
    const std::size_t m_countLimit;
    std::atomic<std::size_t> m_count{0};
};

} // namespace

class PhotoDateCache::DateTable : public ShardedTable<Date>
{
public:
    using ShardedTable::ShardedTable;
};

class PhotoDateCache::StringTable : public ShardedTable<std::string>
{
public:
    using ShardedTable::ShardedTable;
};

// A display format compiled into literal text and numeric or month-name fields, written by
// arithmetic. The month names are learned from the format's own formatter, and the compiled form is
// used only when it writes exactly the formatter's text for a spread of instants (every month, leap
// days, first and last seconds of days, several centuries). Immutable once made; any thread.
class PhotoDateCache::DisplayPattern
{
public:
    // `formatter` formats `format` in the display locale; it is used here only (the caller holds
    // the lock that guards it).
    DisplayPattern(std::string_view format, DateFormatter& formatter)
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

    // Appends the text of the instant; false (nothing written) when the pattern or the instant is
    // left to the formatter.
    bool write(Date date, std::string& out) const
    {
        if (!m_usable) {
            return false;
        }
        const std::optional<WallClock> clock = shortcutWallClock(date);
        if (!clock) {
            return false;
        }
        writeTokens(*clock, 0, m_tokens.size(), out);
        return true;
    }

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
    static std::optional<std::vector<Token>> compile(std::string_view format)
    {
        std::vector<Token> tokens;
        std::string literal;
        int monthNames = 0;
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
            flushLiteral();
            tokens.push_back(std::move(token));
        }
        flushLiteral();
        if (monthNames > 1) {
            return std::nullopt;
        }
        return tokens;
    }

    void writeTokens(const WallClock& clock, std::size_t from, std::size_t to, std::string& out) const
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

    // Each month's name as the formatter writes it in this pattern: its text for the 15th of the
    // month, less what the other tokens write.
    bool learnMonthNames(DateFormatter& formatter)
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
            if (text.size() <= before.size() + after.size() || !text.starts_with(before) ||
                !text.ends_with(after)) {
                return false;
            }
            m_monthNames[static_cast<std::size_t>(month - 1)] =
                text.substr(before.size(), text.size() - before.size() - after.size());
        }
        return true;
    }

    bool agreesWith(DateFormatter& formatter) const
    {
        static constexpr std::array<std::int64_t, 10> years = {1583, 1600, 1899, 1900, 1999,
                                                               2000, 2001, 2024, 2100, 9999};
        static constexpr std::array<std::array<int, 3>, 5> times = {
            {{0, 0, 0}, {23, 59, 59}, {9, 5, 7}, {10, 10, 10}, {12, 30, 45}}};
        std::vector<WallClock> samples = {{2000, 2, 29, 12, 0, 0}, {2024, 2, 29, 23, 59, 59}};
        for (std::size_t y = 0; y < years.size(); ++y) {
            for (int month = 1; month <= 12; ++month) {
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

    std::vector<Token> m_tokens;
    std::array<std::string, 12> m_monthNames;
    bool m_usable = false;
};

namespace {
// Serials of the caches made so far; 0 is never given out.
std::atomic<std::uint64_t> nextSerial{1};
} // namespace

PhotoDateCache& PhotoDateCache::shared()
{
    // Never destroyed: worker threads may still format a date while the process exits.
    static PhotoDateCache* const instance = new PhotoDateCache;
    return *instance;
}

PhotoDateCache::PhotoDateCache()
    : m_serial(nextSerial.fetch_add(1, std::memory_order_relaxed)),
      m_dates(std::make_unique<DateTable>(kDateCountLimit)),
      m_strings(std::make_unique<StringTable>(kStringCountLimit))
{}

PhotoDateCache::~PhotoDateCache() = default;

DateFormatter& PhotoDateCache::dateFormatter(std::string_view format, std::string_view localeIdentifier)
{
    // A NUL between the two parts: no locale identifier contains one, so no two pairs share a key.
    std::string key;
    key.reserve(localeIdentifier.size() + 1 + format.size());
    key.append(localeIdentifier).push_back('\0');
    key.append(format);
    auto found = m_formatters.find(key);
    if (found == m_formatters.end()) {
        found =
            m_formatters.emplace(std::move(key), std::make_unique<DateFormatter>(format, localeIdentifier))
                .first;
    }
    return *found->second;
}

std::optional<Date> PhotoDateCache::parseCaptureDate(std::string_view text)
{
    if (auto cached = m_dates->find(text)) {
        return cached;
    }
    m_computed.fetch_add(1, std::memory_order_relaxed);
    if (const CanonicalReading reading = readCanonicalCaptureText(text); reading.decided) {
        if (reading.date) {
            m_dates->insert(text, *reading.date);
        }
        return reading.date;
    }
    std::lock_guard guard(m_lock);
    DateFormatter& formatter = dateFormatter(kCaptureFormat, kCaptureLocale);
    const std::optional<Date> parsed = formatter.parse(text);
    if (parsed) {
        m_dates->insert(text, *parsed);
    }
    return parsed;
}

std::string PhotoDateCache::formatDisplayDate(Date date, std::string_view format)
{
    // Reused per thread so that a cache hit allocates only the returned text.
    thread_local std::string key;
    key.clear();
    std::array<char, 24> digits{};
    const auto bits = std::bit_cast<std::uint64_t>(date.seconds);
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), bits);
    key.append(digits.data(), written.ptr);
    key.push_back('|');
    key.append(format);

    if (auto cached = m_strings->find(key)) {
        return std::move(*cached);
    }
    m_computed.fetch_add(1, std::memory_order_relaxed);
    std::string text;
    if (displayPattern(format).write(date, text)) {
        m_shortcutFormats.fetch_add(1, std::memory_order_relaxed);
        m_strings->insert(key, text);
        return text;
    }
    std::lock_guard guard(m_lock);
    DateFormatter& formatter = dateFormatter(format, kDisplayLocale);
    text = formatter.format(date);
    m_strings->insert(key, text);
    return text;
}

void PhotoDateCache::appendDisplayDate(std::string& out, Date date, std::string_view format)
{
    if (displayPattern(format).write(date, out)) {
        return;
    }
    out += formatDisplayDate(date, format);
}

const PhotoDateCache::DisplayPattern& PhotoDateCache::displayPattern(std::string_view format)
{
    // Each thread remembers the last pattern it used, so that many threads formatting in one
    // format (the first search folds on several) do not all meet on the pattern lock. Patterns are
    // never freed before their cache, and the serial tells caches apart even at a reused address.
    struct LastPattern
    {
        std::uint64_t cacheSerial = 0;
        std::string format;
        const DisplayPattern* pattern = nullptr;
    };
    thread_local LastPattern last;
    if (last.cacheSerial == m_serial && last.format == format) {
        return *last.pattern;
    }
    const DisplayPattern& pattern = findOrMakeDisplayPattern(format);
    last.cacheSerial = m_serial;
    last.format.assign(format);
    last.pattern = &pattern;
    return pattern;
}

const PhotoDateCache::DisplayPattern& PhotoDateCache::findOrMakeDisplayPattern(std::string_view format)
{
    {
        std::shared_lock reading(m_patternLock);
        if (const auto found = m_patterns.find(format); found != m_patterns.end()) {
            return *found->second;
        }
    }
    std::unique_ptr<const DisplayPattern> made;
    {
        // The pattern's formatter is the one every other use of the format gets.
        std::lock_guard guard(m_lock);
        made = std::make_unique<const DisplayPattern>(format, dateFormatter(format, kDisplayLocale));
    }
    // Two threads may have compiled the same format; the first one kept wins.
    std::unique_lock writing(m_patternLock);
    const auto [entry, inserted] = m_patterns.try_emplace(std::string(format), std::move(made));
    return *entry->second;
}

std::size_t PhotoDateCache::formatterCount()
{
    std::lock_guard guard(m_lock);
    return m_formatters.size();
}

std::size_t PhotoDateCache::cachedDateCount() const
{
    return m_dates->size();
}

std::size_t PhotoDateCache::cachedStringCount() const
{
    return m_strings->size();
}

std::optional<Date> captureDateOf(const std::optional<std::string>& captureText)
{
    if (!captureText) {
        return std::nullopt;
    }
    return PhotoDateCache::shared().parseCaptureDate(*captureText);
}

std::optional<Date> readCaptureDateOf(const std::optional<std::string>& captureText)
{
    if (!captureText) {
        return std::nullopt;
    }
    if (const CanonicalReading reading = readCanonicalCaptureText(*captureText); reading.decided) {
        return reading.date;
    }
    return PhotoDateCache::shared().parseCaptureDate(*captureText);
}

} // namespace ulv
