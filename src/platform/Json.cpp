/*
 * Reads JSON into a RapidJSON document kept in a memory pool, gives typed access to it, and writes
 * JSON as a stream of calls. On the way in, parse() or parseInSitu() feeds the reader's events
 * through NumberConverter into the document, and an ObjectReader then looks up members by key and
 * converts them, throwing JsonDecodeError that names the place. On the way out, JsonWriter keeps a
 * stack of open levels that decides on commas, indentation and whether a call is allowed, and
 * throws JsonEncodeError otherwise. Values point into their Document, and after an in-situ parse
 * also into the caller's text, so both have to outlive them.
 */
#include "platform/Json.h"

#include "platform/Utf8.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace ulv::json {

namespace {

// Numbers reach us as their text and are converted by the standard library: RapidJSON's own
// full-precision conversion reads outside its table of powers of ten for long mantissas with large
// negative exponents.
constexpr unsigned kParseFlags =
    rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;

// Builds the message of a decode error: "asset", "width" and "falta" give "asset.width: falta".
// With a null key the dot and the key are left out.
std::string describe(const char* what, const char* key, const char* problem)
{
    std::string text = what;
    if (key != nullptr) {
        text += ".";
        text += key;
    }
    text += ": ";
    text += problem;
    return text;
}

// Decimal exponent of the leading digit of a JSON number that from_chars found out of range, to tell
// an overflow from an underflow. The exponent saturates; only its sign matters.
long magnitude(std::string_view text)
{
    // The text comes from the JSON reader, so it is not empty and already follows the number
    // grammar; the scan only takes it apart.
    std::size_t i = text.front() == '-' ? 1 : 0;
    long integerDigits = 0;
    long leadingFractionZeros = 0;
    bool nonZeroSeen = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        nonZeroSeen = nonZeroSeen || text[i] != '0';
        // Counts from the first non-zero digit on, so the integer part of "0.5" counts no digits
        // and that of "120" counts three.
        integerDigits += nonZeroSeen ? 1 : 0;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // Zeros between the point and the first non-zero digit push the value down: "0.001"
            // has two. They count only while the integer part was zero as well.
            if (!nonZeroSeen && text[i] == '0') {
                ++leadingFractionZeros;
            }
            nonZeroSeen = nonZeroSeen || text[i] != '0';
        }
    }
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        i += (i < text.size() && (text[i] == '-' || text[i] == '+')) ? 1 : 0;
        for (; i < text.size(); ++i) {
            // Capped at every digit, so an exponent of any length cannot overflow the long.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 100'000L);
        }
        exponent = negative ? -exponent : exponent;
    }
    // "1e400" gives 1 + 400 = 401, an overflow; "0.001e-400" gives -2 - 400 = -402, an underflow.
    return (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + exponent;
}

// Passes every event on to the document, converting numbers from their text, and stops the reader
// before it nests deeper than the limit.
template <typename Target> class NumberConverter
{
public:
    explicit NumberConverter(Target& target) : m_target(target) {}

    // The reader reports any refusal by a handler as the same termination error; these two flags
    // let parseInto() tell the reasons apart.
    bool tooBig() const { return m_tooBig; }
    bool tooDeep() const { return m_tooDeep; }

    bool Null() { return m_target.Null(); }
    bool Bool(bool b) { return m_target.Bool(b); }
    // With numbers delivered as strings the reader calls RawNumber() instead; these overloads
    // complete the handler interface and pass on what they are given.
    bool Int(int i) { return m_target.Int(i); }
    bool Uint(unsigned u) { return m_target.Uint(u); }
    bool Int64(std::int64_t i) { return m_target.Int64(i); }
    bool Uint64(std::uint64_t u) { return m_target.Uint64(u); }
    bool Double(double d) { return m_target.Double(d); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return m_target.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return m_target.Key(s, n, copy); }
    // The depth is checked before the event is passed on, so a refused level does not reach the
    // document.
    bool StartObject() { return enter() && m_target.StartObject(); }
    bool EndObject(rapidjson::SizeType n)
    {
        // Undoes the count of enter(), so that m_depth is the number of levels open now and
        // siblings do not add up.
        --m_depth;
        return m_target.EndObject(n);
    }
    bool StartArray() { return enter() && m_target.StartArray(); }
    bool EndArray(rapidjson::SizeType n)
    {
        --m_depth;
        return m_target.EndArray(n);
    }

    // Turns the text of a number into the narrowest fitting kind: a signed or unsigned 64-bit
    // integer when it has no fraction or exponent, otherwise a double. `copy` is of no interest,
    // since the text itself is not stored.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool /*copy*/)
    {
        const std::string_view text(s, n);
        const char* end = s + n;
        if (text.find_first_of(".eE") == std::string_view::npos) {
            // The sign picks the type, so both ends of the range survive: -9223372036854775808 as
            // Int64 and 18446744073709551615 as Uint64.
            if (text.front() == '-') {
                std::int64_t i = 0;
                if (std::from_chars(s, end, i).ec == std::errc()) {
                    return m_target.Int64(i);
                }
            } else {
                std::uint64_t u = 0;
                if (std::from_chars(s, end, u).ec == std::errc()) {
                    return m_target.Uint64(u);
                }
            }
        }
        // Integers beyond 64 bits arrive here too and become the nearest double:
        // 18446744073709551616 is stored as 2 to the power of 64.
        double d = 0;
        const auto result = std::from_chars(s, end, d);
        // from_chars gives the same error for too large and too small, and leaves `d` unset, so
        // the text has to decide.
        if (result.ec == std::errc::result_out_of_range) {
            if (magnitude(text) > 0) {
                m_tooBig = true;
                return false;
            }
            // Too small for a double is no error: "1e-400" becomes 0 and "-1e-400" becomes -0,
            // keeping the sign.
            d = text.front() == '-' ? -0.0 : 0.0;
        } else if (result.ec != std::errc() || result.ptr != end) {
            return false;
        }
        return m_target.Double(d);
    }

private:
    bool enter()
    {
        // Exactly kMaxNestingDepth levels are accepted. The reader descends by recursion, so the
        // limit also bounds the stack that a deeply nested text can use up.
        if (++m_depth > kMaxNestingDepth) {
            m_tooDeep = true;
            return false;
        }
        return true;
    }

    Target& m_target;
    std::size_t m_depth = 0;
    bool m_tooBig = false;
    bool m_tooDeep = false;
};

// Runs the reader over the stream and fills `doc`, or throws with the offset where reading
// stopped. Both ways of parsing come through here and differ in their flags and stream.
template <unsigned flags, typename Doc, typename Stream> void parseInto(Doc& doc, Stream& stream)
{
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
    rapidjson::ParseResult result;
    bool tooBig = false;
    bool tooDeep = false;
    // Populate calls this with the document as the target and takes over the built value only when
    // it returns true. The converter dies with the call, so its flags are copied out.
    auto generate = [&](Doc& target) {
        NumberConverter<Doc> converter(target);
        result = reader.template Parse<flags>(stream, converter);
        tooBig = converter.tooBig();
        tooDeep = converter.tooDeep();
        return !result.IsError();
    };
    doc.Populate(generate);
    if (result.IsError()) {
        const std::string where = "JSON inválido en la posición " + std::to_string(result.Offset()) + ": ";
        // Asked first, because the reader's own code would only say that parsing was terminated.
        if (tooDeep) {
            throw JsonDecodeError(where + "más de " + std::to_string(kMaxNestingDepth) +
                                  " niveles de listas u objetos anidados");
        }
        // Puts the real reason in place of the general termination code; for errors the reader
        // found itself its own code stands.
        const auto code = tooBig ? rapidjson::kParseErrorNumberTooBig : result.Code();
        throw JsonDecodeError(where + rapidjson::GetParseError_En(code));
    }
}

// Blocks of this size and larger get whole pages of their own.
constexpr std::size_t kPageThreshold = 1u << 20;
// Room for the block's total size. 16 bytes rather than the 8 that a size_t needs keep the pointer
// handed out on the 16-byte alignment of the block.
constexpr std::size_t kHeader = 16;
// 8 MiB, above kPageThreshold, so PageAllocator serves a request of this size with whole pages.
constexpr std::size_t kPoolChunk = 8u << 20;

} // namespace

// Puts the total size in front of the block, so that Free() can tell from the pointer alone where
// the block came from. Throws std::bad_alloc instead of returning null; null is the answer for
// size 0.
void* PageAllocator::Malloc(std::size_t size)
{
    if (size == 0) {
        return nullptr;
    }
    const std::size_t total = size + kHeader;
    // The test is on the size with the header: 1048560 bytes make 1048576 and get pages, one byte
    // less comes from malloc. Free() applies the same test to the stored total.
    void* block = total >= kPageThreshold ? LargeBuffer::allocatePages(total) : std::malloc(total);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = total;
    return static_cast<char*>(block) + kHeader;
}

// Moves the content to a new block each time, even when it shrinks. The old size comes from the
// caller and bounds the copy.
void* PageAllocator::Realloc(void* original, std::size_t originalSize, std::size_t newSize)
{
    if (newSize == 0) {
        Free(original);
        return nullptr;
    }
    // Allocated before the old block is freed: if this throws, the original is still there and
    // unchanged.
    void* moved = Malloc(newSize);
    if (original != nullptr) {
        std::memcpy(moved, original, std::min(originalSize, newSize));
        Free(original);
    }
    return moved;
}

void PageAllocator::Free(void* pointer)
{
    if (pointer == nullptr) {
        return;
    }
    // Steps back to the start of the block, so the pointer must be one that Malloc() or Realloc()
    // returned.
    char* block = static_cast<char*>(pointer) - kHeader;
    std::size_t total = 0;
    std::memcpy(&total, block, sizeof total);
    if (total >= kPageThreshold) {
        LargeBuffer::freePages(block, total);
    } else {
        std::free(block);
    }
}

// The document keeps a plain pointer to the pool, so the pool has to be built first. As it lies on
// the heap, its address stays the same when a Document is moved.
Document::Document()
    : m_pool(std::make_unique<Allocator>(kPoolChunk)), m_doc(std::make_unique<RawDocument>(m_pool.get()))
{}

Document::~Document()
{
    m_doc.reset(); // its values live in the pool, which goes next
}

Document::Document(Document&&) noexcept = default;

// Strings are copied into the document's own memory, so `text` is needed only during the call. The
// stream is bounded by the size and needs no terminating NUL.
Document Document::parse(std::string_view text)
{
    Document result;
    rapidjson::MemoryStream stream(text.data(), text.size());
    parseInto<kParseFlags>(*result.m_doc, stream);
    return result;
}

// RapidJSON's UTF-8 check reads up to three bytes past a sequence cut short by the end of the text,
// so the terminating NUL is followed by a few more.
constexpr std::size_t kPadding = 8;

// Parses inside the buffer: strings are unescaped in place and the document points at them, so the
// buffer must stay alive and unchanged as long as the document. The padding lies in reserved room
// behind size(), which does not grow.
Document Document::parseInSitu(LargeBuffer& text)
{
    // May move the buffer, so data() is asked for afterwards.
    text.reserve(text.size() + kPadding);
    std::memset(text.data() + text.size(), 0, kPadding);
    return parseInSitu(text.data(), text.size());
}

Document Document::parseInSitu(std::string& text)
{
    // Taken before the padding is appended, or the added NULs would be refused as part of the
    // text. The string keeps them after the call.
    const std::size_t size = text.size();
    text.append(kPadding, '\0');
    return parseInSitu(text.data(), size);
}

// The common part of both: expects kPadding zero bytes after `size` and overwrites the text while
// it parses.
Document Document::parseInSitu(char* text, std::size_t size)
{
    // In-situ parsing stops at the first NUL, which would hide whatever follows it.
    if (const void* nul = std::memchr(text, 0, size); nul != nullptr) {
        throw JsonDecodeError("JSON inválido en la posición " +
                              std::to_string(static_cast<const char*>(nul) - text) + ": carácter nulo");
    }
    Document result;
    rapidjson::InsituStringStream stream(text);
    parseInto<kParseFlags | rapidjson::kParseInsituFlag>(*result.m_doc, stream);
    return result;
}

std::string asString(const Value& v, const char* what)
{
    if (!v.IsString()) {
        throw JsonDecodeError(describe(what, nullptr, "se esperaba texto"));
    }
    return std::string(v.GetString(), v.GetStringLength());
}

// Accepts integers as well and converts them, so 3 and 3.0 read the same. Integers beyond 2 to the
// power of 53 may be rounded.
double asNumber(const Value& v, const char* what)
{
    if (!v.IsNumber()) {
        throw JsonDecodeError(describe(what, nullptr, "se esperaba un número"));
    }
    return v.GetDouble();
}

// 3 and 3.0 both give 3, while 3.5 throws. An unsigned value above the signed 64-bit range is
// neither Int64 nor a double here and throws too.
std::int64_t asInteger(const Value& v, const char* what)
{
    if (v.IsInt64()) {
        return v.GetInt64();
    }
    // Some writers put integral values as 3.0; accept them when exact.
    if (v.IsDouble()) {
        const double d = v.GetDouble();
        // The bounds lie just inside the range of int64_t, about 9.223e18, since converting a
        // double outside it is undefined.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    throw JsonDecodeError(describe(what, nullptr, "se esperaba un entero"));
}

// A value that is no string and a string that is no UUID fail with the same message.
Uuid asUuid(const Value& v, const char* what)
{
    if (v.IsString()) {
        if (auto id = Uuid::fromString(std::string_view(v.GetString(), v.GetStringLength()))) {
            return *id;
        }
    }
    throw JsonDecodeError(describe(what, nullptr, "se esperaba un UUID"));
}

// Keeps a reference to the value and the pointer `what`, not copies, so both must outlive the
// reader.
ObjectReader::ObjectReader(const Value& value, const char* what) : m_value(value), m_what(what)
{
    if (!value.IsObject()) {
        throw JsonDecodeError(describe(what, nullptr, "se esperaba un objeto"));
    }
}

const Value* ObjectReader::find(const char* key) const
{
    // Files we wrote have their keys sorted and decoders ask in that order, so the search starts
    // after the previous hit and usually ends at the first member it looks at.
    const auto count = m_value.MemberCount();
    const auto length = std::strlen(key);
    const auto members = m_value.MemberBegin();
    for (rapidjson::SizeType k = 0; k < count; ++k) {
        // Goes round the members once from the hint. With 3 members and the hint at 2, k = 0, 1, 2
        // look at 2, 0 and 1.
        const rapidjson::SizeType index = m_hint + k < count ? m_hint + k : m_hint + k - count;
        const auto& name = members[index].name;
        if (name.GetStringLength() == length && std::memcmp(name.GetString(), key, length) == 0) {
            // Wraps to the start after the last member, so the hint stays a valid index. It
            // changes in a const method, so one reader must not be used by two threads at once.
            m_hint = index + 1 < count ? index + 1 : 0;
            const Value& value = members[index].value;
            // A member that is null counts as absent, so the optional readers return nothing for
            // it and required() fails.
            return value.IsNull() ? nullptr : &value;
        }
    }
    return nullptr;
}

// Does not return. The readers below rely on this: after a call to it they go on as if the check
// had passed, or end without a return value.
void ObjectReader::fail(const char* key, const char* problem) const
{
    throw JsonDecodeError(describe(m_what, key, problem));
}

const Value& ObjectReader::required(const char* key) const
{
    const Value* v = find(key);
    if (v == nullptr) {
        fail(key, "falta la clave obligatoria");
    }
    return *v;
}

// Each value is found once: the optional readers convert what find() returned, since a second
// search would start after the hit and go round the whole object.

std::string ObjectReader::stringOf(const Value& v, const char* key) const
{
    if (!v.IsString()) {
        fail(key, "se esperaba texto");
    }
    return std::string(v.GetString(), v.GetStringLength());
}

double ObjectReader::numberOf(const Value& v, const char* key) const
{
    if (!v.IsNumber()) {
        fail(key, "se esperaba un número");
    }
    return v.GetDouble();
}

std::int64_t ObjectReader::integerOf(const Value& v, const char* key) const
{
    try {
        // Takes over the rule for 3.0 from asInteger(), whose error names just the object; the
        // catch replaces it by one that names the key as well.
        return asInteger(v, m_what);
    } catch (const JsonDecodeError&) {
        fail(key, "se esperaba un entero");
    }
}

bool ObjectReader::booleanOf(const Value& v, const char* key) const
{
    if (!v.IsBool()) {
        fail(key, "se esperaba verdadero o falso");
    }
    return v.GetBool();
}

Uuid ObjectReader::uuidOf(const Value& v, const char* key) const
{
    if (v.IsString()) {
        if (auto id = Uuid::fromString(std::string_view(v.GetString(), v.GetStringLength()))) {
            return *id;
        }
    }
    fail(key, "se esperaba un UUID");
}

// Hands back the same value once its type is checked, so array() and optArray() share the test and
// its message.
const Value& ObjectReader::arrayOf(const Value& v, const char* key) const
{
    if (!v.IsArray()) {
        fail(key, "se esperaba una lista");
    }
    return v;
}

std::string ObjectReader::string(const char* key) const
{
    return stringOf(required(key), key);
}

// Absent or null gives nullopt, but a value of the wrong type still throws, so a damaged file is
// not taken for one without the key. The other optional readers follow the same rule.
std::optional<std::string> ObjectReader::optString(const char* key) const
{
    if (const Value* v = find(key)) {
        return stringOf(*v, key);
    }
    return std::nullopt;
}

double ObjectReader::number(const char* key) const
{
    return numberOf(required(key), key);
}

std::optional<double> ObjectReader::optNumber(const char* key) const
{
    if (const Value* v = find(key)) {
        return numberOf(*v, key);
    }
    return std::nullopt;
}

std::int64_t ObjectReader::integer(const char* key) const
{
    return integerOf(required(key), key);
}

std::optional<std::int64_t> ObjectReader::optInteger(const char* key) const
{
    if (const Value* v = find(key)) {
        return integerOf(*v, key);
    }
    return std::nullopt;
}

bool ObjectReader::boolean(const char* key) const
{
    return booleanOf(required(key), key);
}

std::optional<bool> ObjectReader::optBoolean(const char* key) const
{
    if (const Value* v = find(key)) {
        return booleanOf(*v, key);
    }
    return std::nullopt;
}

Uuid ObjectReader::uuid(const char* key) const
{
    return uuidOf(required(key), key);
}

std::optional<Uuid> ObjectReader::optUuid(const char* key) const
{
    if (const Value* v = find(key)) {
        return uuidOf(*v, key);
    }
    return std::nullopt;
}

// Goes through optNumber(), so a date has to be a JSON number; a text throws.
std::optional<Date> ObjectReader::optDate(const char* key) const
{
    if (auto n = optNumber(key)) {
        return Date{*n};
    }
    return std::nullopt;
}

// The result still belongs to the document and can be given to an ObjectReader of its own.
const Value& ObjectReader::object(const char* key) const
{
    const Value& v = required(key);
    if (!v.IsObject()) {
        fail(key, "se esperaba un objeto");
    }
    return v;
}

const Value& ObjectReader::array(const char* key) const
{
    return arrayOf(required(key), key);
}

// Null stands for a missing list; an empty list gives a pointer to an array of size 0, so callers
// can tell the two apart.
const Value* ObjectReader::optArray(const char* key) const
{
    if (const Value* v = find(key)) {
        return &arrayOf(*v, key);
    }
    return nullptr;
}

std::vector<std::string> ObjectReader::stringArray(const char* key) const
{
    const Value& list = array(key);
    std::vector<std::string> out;
    out.reserve(list.Size());
    for (const auto& v : list.GetArray()) {
        // An element of the wrong type throws with the key alone, as in "tags: se esperaba texto".
        // A null element is refused too, unlike a null member, which counts as absent.
        out.push_back(asString(v, key));
    }
    return out;
}

std::vector<double> ObjectReader::numberArray(const char* key) const
{
    const Value& list = array(key);
    std::vector<double> out;
    out.reserve(list.Size());
    for (const auto& v : list.GetArray()) {
        out.push_back(asNumber(v, key));
    }
    return out;
}

std::vector<Uuid> ObjectReader::uuidArray(const char* key) const
{
    const Value& list = array(key);
    // One bad element ends the whole call by an exception, so a list is returned complete or not
    // at all.
    std::vector<Uuid> out;
    out.reserve(list.Size());
    for (const auto& v : list.GetArray()) {
        out.push_back(asUuid(v, key));
    }
    return out;
}

JsonWriter::JsonWriter(Layout layout, std::size_t reserveBytes) : m_layout(layout)
{
    // 0 stands for no estimate and reserves 4096 bytes; a caller who knows the rough size spares
    // the buffer its growth.
    m_text.reserve(reserveBytes > 0 ? reserveBytes : 4096);
    m_levels.reserve(16);
}

void JsonWriter::newline()
{
    static constexpr std::string_view kSpaces =
        "                                                                ";
    m_text.push_back('\n');
    // Two spaces for each open level. They are copied in runs from kSpaces, and indentation deeper
    // than that takes several rounds.
    std::size_t indent = m_levels.size() * 2;
    while (indent > 0) {
        const std::size_t n = std::min(indent, kSpaces.size());
        m_text.append(kSpaces.data(), n);
        indent -= n;
    }
}

// Called ahead of each value to check that one may stand here and to write what separates it from
// the previous one. It throws before it changes anything, so a refused call leaves the text as it
// was.
void JsonWriter::beforeValue()
{
    if (m_complete) {
        throw JsonEncodeError("el documento JSON ya terminó");
    }
    // key() has already written the comma, the indentation and the colon, so the value follows
    // directly.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.empty()) {
        return;
    }
    Level& level = m_levels.back();
    // Inside an object with no key waiting, a value would make the text invalid.
    if (level.isObject) {
        throw JsonEncodeError("falta la clave de un miembro");
    }
    if (!level.empty) {
        m_text.push_back(',');
    }
    level.empty = false;
    if (m_layout == Layout::pretty) {
        newline();
    }
}

void JsonWriter::open(char bracket)
{
    // Comes before the push, so that the comma and the indentation belong to the level that
    // contains the new one.
    beforeValue();
    m_text.push_back(bracket);
    Level level;
    level.isObject = bracket == '{';
    m_levels.push_back(std::move(level));
}

void JsonWriter::close(char bracket)
{
    // Refuses three things: closing with nothing open, closing with the wrong bracket, and closing
    // an object whose last key has no value yet.
    if (m_levels.empty() || m_levels.back().isObject != (bracket == '}') || m_afterKey) {
        throw JsonEncodeError("estructura JSON desequilibrada");
    }
    // Read before the level is popped. The pop then precedes newline(), so the bracket lines up
    // with the line that opened it, and an empty list stays "[]" on one line.
    const bool empty = m_levels.back().empty;
    m_levels.pop_back();
    if (!empty && m_layout == Layout::pretty) {
        newline();
    }
    m_text.push_back(bracket);
    if (m_levels.empty()) {
        // Closing the outermost level ends the document; beforeValue() then refuses a second root.
        m_complete = true;
    }
}

void JsonWriter::startObject()
{
    open('{');
}

void JsonWriter::endObject()
{
    close('}');
}

void JsonWriter::startArray()
{
    open('[');
}

void JsonWriter::endArray()
{
    close(']');
}

// Allowed only directly inside an object, and not twice in a row without a value between.
void JsonWriter::key(std::string_view name)
{
    if (m_levels.empty() || !m_levels.back().isObject || m_afterKey) {
        throw JsonEncodeError("una clave fuera de un objeto");
    }
    Level& level = m_levels.back();
#ifndef NDEBUG
    // In debug builds keys must come in strictly ascending byte order, which also rules out
    // duplicates. Sorted keys are what ObjectReader::find() is quickest with.
    assert(level.empty || level.lastKey < name);
    level.lastKey = std::string(name);
#endif
    if (!level.empty) {
        m_text.push_back(',');
    }
    level.empty = false;
    if (m_layout == Layout::pretty) {
        newline();
    }
    writeQuoted(name);
    m_text.append(m_layout == Layout::pretty ? ": " : ":");
    m_afterKey = true;
}

void JsonWriter::string(std::string_view text)
{
    // A refused text leaves the document as it was, so the caller may go on.
    const std::size_t mark = m_text.size();
    // These values and the text length are all that beforeValue() can change here, so restoring
    // them undoes it completely.
    const bool wasAfterKey = m_afterKey;
    const bool levelWasEmpty = m_levels.empty() || m_levels.back().empty;
    beforeValue();
    try {
        writeQuoted(text);
    } catch (const JsonEncodeError&) {
        // Takes back the comma and the indentation along with the text, since the mark was set
        // before beforeValue().
        m_text.setSize(mark);
        m_afterKey = wasAfterKey;
        if (!m_levels.empty()) {
            m_levels.back().empty = levelWasEmpty;
        }
        throw;
    }
}

namespace {

// 1 for bytes that need an escape in a JSON string, 2 for bytes outside ASCII.
constexpr std::array<std::uint8_t, 256> makeByteClasses()
{
    // Starts with 0 everywhere, the class of bytes that are copied as they are.
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 0x20; ++c) {
        classes[static_cast<std::size_t>(c)] = 1;
    }
    classes['"'] = 1;
    classes['\\'] = 1;
    for (int c = 0x80; c < 0x100; ++c) {
        classes[static_cast<std::size_t>(c)] = 2;
    }
    return classes;
}

// Computed at compile time, so the loop in writeQuoted() costs one table lookup per byte.
constexpr auto kByteClasses = makeByteClasses();

} // namespace

// Copies stretches that need no escape in one piece and interrupts them only for an escape: for
// a"b it appends a, then the escaped quote, then b.
void JsonWriter::writeQuoted(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t start = m_text.size();
    m_text.push_back('"');
    bool nonAscii = false;
    // Everything before this index is already written; the bytes from here up to `i` still wait to
    // be copied.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto byteClass = kByteClasses[c];
        if (byteClass == 0) {
            continue;
        }
        if (byteClass == 2) {
            // Bytes outside ASCII stay in the run and are written unescaped. They only call for
            // the UTF-8 check at the end, which pure ASCII text is spared.
            nonAscii = true;
            continue;
        }
        m_text.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"':
            m_text.append("\\\"", 2);
            break;
        case '\\':
            m_text.append("\\\\", 2);
            break;
        case '\n':
            m_text.append("\\n", 2);
            break;
        case '\t':
            m_text.append("\\t", 2);
            break;
        case '\r':
            m_text.append("\\r", 2);
            break;
        case '\b':
            m_text.append("\\b", 2);
            break;
        case '\f':
            m_text.append("\\f", 2);
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
            m_text.append(escape, sizeof escape);
            break;
        }
        }
    }
    // Text that is not UTF-8 would make the whole file unreadable later; refuse it now.
    if (nonAscii && !isValidUtf8(text)) {
        m_text.setSize(start);
        throw JsonEncodeError("texto que no es UTF-8");
    }
    // The last stretch, after the final escape; it is the whole text when nothing had to be
    // escaped.
    m_text.append(text.data() + runStart, text.size() - runStart);
    m_text.push_back('"');
}

void JsonWriter::number(double value)
{
    // JSON has no notation for infinity or NaN. Checked before beforeValue(), so a refusal leaves
    // no stray comma.
    if (!std::isfinite(value)) {
        throw JsonEncodeError("un número no finito no se puede guardar");
    }
    beforeValue();
    char buffer[40];
    // Writes the shortest text that reads back as the same double. The two bytes held back are for
    // the ".0" added below: 3 becomes "3.0", while 1e+30 has an exponent and stays.
    auto end = std::to_chars(buffer, buffer + sizeof buffer - 2, value).ptr;
    // Integral values keep a fraction so that they read back as doubles: "-0" would lose its sign.
    if (std::find_if(buffer, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
    }
    m_text.append(buffer, static_cast<std::size_t>(end - buffer));
}

void JsonWriter::integer(std::int64_t value)
{
    beforeValue();
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_text.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void JsonWriter::boolean(bool value)
{
    beforeValue();
    m_text.append(value ? "true" : "false");
}

// An empty list gives "[]". If string() refuses an element, the exception leaves the array open
// with the elements before it written.
void JsonWriter::put(const std::vector<std::string>& list)
{
    startArray();
    for (const auto& s : list) {
        string(s);
    }
    endArray();
}

void JsonWriter::put(const std::vector<double>& list)
{
    startArray();
    for (double d : list) {
        number(d);
    }
    endArray();
}

void JsonWriter::put(const std::vector<Uuid>& list)
{
    startArray();
    for (const auto& id : list) {
        uuid(id);
    }
    endArray();
}

// Throws until close() has closed the outermost object or array. The view points into the writer's
// buffer, so it is good only while the writer lives.
std::string_view JsonWriter::view() const
{
    if (!m_complete) {
        throw JsonEncodeError("documento JSON incompleto");
    }
    return m_text.view();
}

} // namespace ulv::json
