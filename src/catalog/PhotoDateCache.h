#pragma once

// The one place where capture texts are parsed and instants formatted for display. Both results
// are cached, and each date formatter (costly to create) exists once per pattern and locale.
//
// Threads: every operation may run on any thread at once. The two result caches are read without
// the formatter lock; `lock()` serialises the creation and every use of a formatter.

#include "platform/Date.h"
#include "platform/IcuDates.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ulv {

namespace photo_dates {
class DisplayPattern;
}

class PhotoDateCache
{
public:
    static constexpr std::string_view kCaptureFormat = "yyyy:MM:dd HH:mm:ss";
    static constexpr std::string_view kCaptureLocale = "en_US_POSIX";
    static constexpr std::string_view kDisplayLocale = "es_MX";
    static constexpr std::size_t kDateCountLimit = 100000;
    static constexpr std::size_t kStringCountLimit = 30000;

    // The process-wide instance, created on first use. The program uses only this one; tests may
    // build their own to observe formatter creation from a clean state.
    static PhotoDateCache& shared();

    PhotoDateCache();
    ~PhotoDateCache();
    PhotoDateCache(const PhotoDateCache&) = delete;
    PhotoDateCache& operator=(const PhotoDateCache&) = delete;

    // Guards the formatters. Hold it around dateFormatter() and every use of what it returns.
    std::mutex& lock() { return m_lock; }

    // The formatter for the pair, created on first request and kept for the life of the cache.
    // The caller holds lock().
    DateFormatter& dateFormatter(std::string_view format, std::string_view localeIdentifier);

    // The instant of a capture text "yyyy:MM:dd HH:mm:ss" read as UTC wall-clock time; none when it
    // does not parse. Failures are not cached: the same bad text is parsed again next time.
    // Canonical texts of the years 1583 to 9999 are read arithmetically, with the formatter's result
    // and without its lock (ICU takes about 10 microseconds a text, too slow for a first look at a
    // large library); every other text goes to the formatter.
    std::optional<Date> parseCaptureDate(std::string_view text);

    // The display text of an instant in the es_MX locale, in UTC.
    // Patterns made only of day, month (number or name), year ("y", "yyyy"), hour, minute and second
    // fields and literal text, such as the search's "d MMMM yyyy HH:mm", are written arithmetically
    // for whole-second instants of the years 1583 to 9999, without the lock: the month names come
    // from the pattern's own formatter, which is made and checked against on first use, and any
    // pattern that would not give its exact text stays with the formatter. Everything else is
    // formatted by ICU under the lock.
    std::string formatDisplayDate(Date date, std::string_view format);
    // Appends the same text to `out`. Texts the arithmetic writer can give are written straight
    // away and not kept (writing one costs less than looking it up); all others come from
    // formatDisplayDate. For loops over a whole library, such as building search texts.
    void appendDisplayDate(std::string& out, Date date, std::string_view format);

    // Observation for tests and diagnostics. They take lock(): never call them while holding it.
    std::size_t formatterCount();
    // How many parses and formats were worked out rather than answered from a cache.
    std::size_t computedCount() const { return m_computed.load(std::memory_order_relaxed); }
    // How many of the display texts among them were written without a formatter.
    std::size_t shortcutFormatCount() const { return m_shortcutFormats.load(std::memory_order_relaxed); }
    std::size_t cachedDateCount() const;
    std::size_t cachedStringCount() const;

private:
    class DateTable;
    class StringTable;
    using DisplayPattern = photo_dates::DisplayPattern;

    // The compiled form of a display format, made on first use (with its formatter) and kept for
    // the life of the cache. Takes lock() only the first time; never call it while holding lock().
    const DisplayPattern& displayPattern(std::string_view format);
    const DisplayPattern& findOrMakeDisplayPattern(std::string_view format);

    const std::uint64_t m_serial; // distinct for every cache made in the process
    std::mutex m_lock;
    // Keyed by locale and format; never shrinks, and the formatters never move once made.
    std::unordered_map<std::string, std::unique_ptr<DateFormatter>> m_formatters;
    std::unique_ptr<DateTable> m_dates;
    std::unique_ptr<StringTable> m_strings;
    // Keyed by format; never shrinks, and the patterns never move once made.
    std::shared_mutex m_patternLock;
    struct TextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::unique_ptr<const DisplayPattern>, TextHash, std::equal_to<>>
        m_patterns;
    std::atomic<std::size_t> m_computed{0};
    std::atomic<std::size_t> m_shortcutFormats{0};
};

// Capture date of a photo's capture text through the shared cache; none for an absent or
// unparsable text. Any thread.
std::optional<Date> captureDateOf(const std::optional<std::string>& captureText);
// The same answer, for loops over a whole library: a canonical text of the years 1583 to 9999 is
// read by arithmetic without looking it up (the lookup costs more than the reading), any other
// text goes through the shared cache. Any thread.
std::optional<Date> readCaptureDateOf(const std::optional<std::string>& captureText);

} // namespace ulv
