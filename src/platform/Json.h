#pragma once

// Strict JSON coding over RapidJSON, written once for every record of the program.
//
// Decoding: a required key must be present, non-null and of its type; an optional key that is
// missing or null is absent; unknown keys are ignored; nothing is filled with a default. Any failure
// throws JsonDecodeError naming the key, and the caller fails the whole document.
//
// Encoding: records write their keys in ascending order themselves (JsonWriter checks it in debug
// builds); numbers that are not finite throw JsonEncodeError so that nothing unreadable is written.

#include "platform/Date.h"
#include "platform/LargeBuffer.h"
#include "platform/Uuid.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ulv::json {

class JsonDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class JsonEncodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Memory for documents: large blocks come from LargeBuffer pages, small ones from malloc.
struct PageAllocator
{
    static const bool kNeedFree = true;
    void* Malloc(std::size_t size);
    void* Realloc(void* original, std::size_t originalSize, std::size_t newSize);
    static void Free(void* pointer);
};

using Allocator = rapidjson::MemoryPoolAllocator<PageAllocator>;
using Value = rapidjson::GenericValue<rapidjson::UTF8<>, Allocator>;

// Arrays and objects nest at most this deep; our records need fewer than ten levels. The reader
// recurses once per level, so without a limit a file of nothing but "[" would overflow the stack.
inline constexpr std::size_t kMaxNestingDepth = 128;

// A parsed document. Parsing keeps full double precision, requires valid UTF-8 and refuses nesting
// deeper than kMaxNestingDepth.
class Document
{
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) = delete;

    // Throws JsonDecodeError with the parse error and its offset.
    static Document parse(std::string_view text);
    // Parses in place, which is faster for large files. `text` must outlive the document; it is
    // modified (and grows by a few NUL bytes).
    static Document parseInSitu(LargeBuffer& text);
    static Document parseInSitu(std::string& text);

    const Value& root() const { return *m_doc; }

private:
    using RawDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator>;
    static Document parseInSitu(char* text, std::size_t size);

    std::unique_ptr<Allocator> m_pool;
    std::unique_ptr<RawDocument> m_doc;
};

// Reads the members of one JSON object strictly. Lookups are fastest when made in key order.
class ObjectReader
{
public:
    // Throws when `value` is not an object. `what` names the record in error messages.
    ObjectReader(const Value& value, const char* what);

    const Value* find(const char* key) const; // nullptr when missing or null

    std::string string(const char* key) const;
    std::optional<std::string> optString(const char* key) const;
    double number(const char* key) const;
    std::optional<double> optNumber(const char* key) const;
    std::int64_t integer(const char* key) const;
    std::optional<std::int64_t> optInteger(const char* key) const;
    bool boolean(const char* key) const;
    std::optional<bool> optBoolean(const char* key) const;
    Uuid uuid(const char* key) const;
    std::optional<Uuid> optUuid(const char* key) const;
    Date date(const char* key) const { return Date{number(key)}; }
    std::optional<Date> optDate(const char* key) const;

    const Value& object(const char* key) const;
    const Value& array(const char* key) const;
    const Value* optArray(const char* key) const;
    std::vector<std::string> stringArray(const char* key) const;
    std::vector<double> numberArray(const char* key) const;
    std::vector<Uuid> uuidArray(const char* key) const;

    [[noreturn]] void fail(const char* key, const char* problem) const;

private:
    const Value& required(const char* key) const;
    std::string stringOf(const Value& v, const char* key) const;
    double numberOf(const Value& v, const char* key) const;
    std::int64_t integerOf(const Value& v, const char* key) const;
    bool booleanOf(const Value& v, const char* key) const;
    Uuid uuidOf(const Value& v, const char* key) const;
    const Value& arrayOf(const Value& v, const char* key) const;

    const Value& m_value;
    const char* m_what;
    mutable rapidjson::SizeType m_hint = 0;
};

// Element conversions shared by ObjectReader and record decoders.
std::string asString(const Value& v, const char* what);
double asNumber(const Value& v, const char* what);
std::int64_t asInteger(const Value& v, const char* what);
Uuid asUuid(const Value& v, const char* what);

enum class Layout
{
    pretty,  // one member per line, two-space indent
    compact, // no whitespace
};

// Writes one JSON document straight into a text buffer. Records call key() in ascending order.
// Doubles are written in their shortest form that reads back to the same bits.
class JsonWriter
{
public:
    explicit JsonWriter(Layout layout, std::size_t reserveBytes = 0);

    void startObject();
    void endObject();
    void startArray();
    void endArray();
    void key(std::string_view name);

    void string(std::string_view text); // throws JsonEncodeError when not UTF-8
    void number(double value);          // throws JsonEncodeError when not finite
    void integer(std::int64_t value);
    void boolean(bool value);
    void uuid(const Uuid& id) { string(id.toString()); }
    void date(Date d) { number(d.seconds); }

    template <typename T> void member(std::string_view name, const T& value)
    {
        key(name);
        put(value);
    }
    template <typename T> void optionalMember(std::string_view name, const std::optional<T>& value)
    {
        if (value) {
            member(name, *value);
        }
    }

    // The finished text, valid while the writer lives (the document must be complete).
    std::string_view view() const;
    std::string take() const { return std::string(view()); }

private:
    void put(const std::string& v) { string(v); }
    void put(std::string_view v) { string(v); }
    void put(const char* v) { string(v); }
    void put(double v) { number(v); }
    void put(std::int64_t v) { integer(v); }
    void put(bool v) { boolean(v); }
    void put(const Uuid& v) { uuid(v); }
    void put(Date v) { date(v); }
    void put(const std::vector<std::string>& list);
    void put(const std::vector<double>& list);
    void put(const std::vector<Uuid>& list);

    // Separator and indentation before a value or key at the current level.
    void beforeValue();
    void writeQuoted(std::string_view text);
    void newline();
    void open(char bracket);
    void close(char bracket);

    struct Level
    {
        bool isObject = false;
        bool empty = true;
#ifndef NDEBUG
        std::string lastKey; // to check the key order
#endif
    };

    LargeBuffer m_text;
    Layout m_layout;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
    bool m_complete = false;
};

} // namespace ulv::json
