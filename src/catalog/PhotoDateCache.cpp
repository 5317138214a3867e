// The cache of parsed capture texts and display texts: sharded flat tables read without the
// formatter lock, the formatters kept per pattern and locale, and the compiled display patterns.

#include "catalog/PhotoDateCache.h"

#include "catalog/CaptureTextParser.h"
#include "catalog/DisplayPattern.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace ulv {

using photo_dates::CanonicalReading;
using photo_dates::DisplayPattern;
using photo_dates::readCanonicalCaptureText;

namespace {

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

const DisplayPattern& PhotoDateCache::displayPattern(std::string_view format)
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

const DisplayPattern& PhotoDateCache::findOrMakeDisplayPattern(std::string_view format)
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
