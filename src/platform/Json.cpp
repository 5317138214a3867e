#include "platform/Json.h"

#include "platform/Utf8.h"

#include <rapidjson/error/en.h>

#include <cassert>
#include <cmath>
#include <limits>

namespace ulv::json {

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;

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

[[noreturn]] void parseFailure(const rapidjson::Document& doc)
{
    throw JsonDecodeError("JSON inválido en la posición " + std::to_string(doc.GetErrorOffset()) + ": " +
                          rapidjson::GetParseError_En(doc.GetParseError()));
}

} // namespace

Document Document::parse(std::string_view text)
{
    Document result;
    result.m_doc.Parse<kParseFlags>(text.data(), text.size());
    if (result.m_doc.HasParseError()) {
        parseFailure(result.m_doc);
    }
    return result;
}

Document Document::parseInSitu(std::string& text)
{
    // In-situ parsing stops at the first NUL, which would hide whatever follows it.
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        throw JsonDecodeError("JSON inválido en la posición " + std::to_string(nul) + ": carácter nulo");
    }
    Document result;
    result.m_doc.ParseInsitu<kParseFlags | rapidjson::kParseInsituFlag>(text.data());
    if (result.m_doc.HasParseError()) {
        parseFailure(result.m_doc);
    }
    return result;
}

std::string asString(const Value& v, const char* what)
{
    if (!v.IsString()) {
        throw JsonDecodeError(describe(what, nullptr, "se esperaba texto"));
    }
    return std::string(v.GetString(), v.GetStringLength());
}

double asNumber(const Value& v, const char* what)
{
    if (!v.IsNumber()) {
        throw JsonDecodeError(describe(what, nullptr, "se esperaba un número"));
    }
    return v.GetDouble();
}

std::int64_t asInteger(const Value& v, const char* what)
{
    if (v.IsInt64()) {
        return v.GetInt64();
    }
    // Some writers put integral values as 3.0; accept them when exact.
    if (v.IsDouble()) {
        const double d = v.GetDouble();
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    throw JsonDecodeError(describe(what, nullptr, "se esperaba un entero"));
}

Uuid asUuid(const Value& v, const char* what)
{
    if (v.IsString()) {
        if (auto id = Uuid::fromString(std::string_view(v.GetString(), v.GetStringLength()))) {
            return *id;
        }
    }
    throw JsonDecodeError(describe(what, nullptr, "se esperaba un UUID"));
}

ObjectReader::ObjectReader(const Value& value, const char* what) : m_value(value), m_what(what)
{
    if (!value.IsObject()) {
        throw JsonDecodeError(describe(what, nullptr, "se esperaba un objeto"));
    }
}

const Value* ObjectReader::find(const char* key) const
{
    const auto it = m_value.FindMember(key);
    if (it == m_value.MemberEnd() || it->value.IsNull()) {
        return nullptr;
    }
    return &it->value;
}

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

std::string ObjectReader::string(const char* key) const
{
    const Value& v = required(key);
    if (!v.IsString()) {
        fail(key, "se esperaba texto");
    }
    return std::string(v.GetString(), v.GetStringLength());
}

std::optional<std::string> ObjectReader::optString(const char* key) const
{
    if (find(key) == nullptr) {
        return std::nullopt;
    }
    return string(key);
}

double ObjectReader::number(const char* key) const
{
    const Value& v = required(key);
    if (!v.IsNumber()) {
        fail(key, "se esperaba un número");
    }
    return v.GetDouble();
}

std::optional<double> ObjectReader::optNumber(const char* key) const
{
    if (find(key) == nullptr) {
        return std::nullopt;
    }
    return number(key);
}

std::int64_t ObjectReader::integer(const char* key) const
{
    const Value& v = required(key);
    try {
        return asInteger(v, m_what);
    } catch (const JsonDecodeError&) {
        fail(key, "se esperaba un entero");
    }
}

std::optional<std::int64_t> ObjectReader::optInteger(const char* key) const
{
    if (find(key) == nullptr) {
        return std::nullopt;
    }
    return integer(key);
}

bool ObjectReader::boolean(const char* key) const
{
    const Value& v = required(key);
    if (!v.IsBool()) {
        fail(key, "se esperaba verdadero o falso");
    }
    return v.GetBool();
}

std::optional<bool> ObjectReader::optBoolean(const char* key) const
{
    if (find(key) == nullptr) {
        return std::nullopt;
    }
    return boolean(key);
}

Uuid ObjectReader::uuid(const char* key) const
{
    const Value& v = required(key);
    if (v.IsString()) {
        if (auto id = Uuid::fromString(std::string_view(v.GetString(), v.GetStringLength()))) {
            return *id;
        }
    }
    fail(key, "se esperaba un UUID");
}

std::optional<Uuid> ObjectReader::optUuid(const char* key) const
{
    if (find(key) == nullptr) {
        return std::nullopt;
    }
    return uuid(key);
}

std::optional<Date> ObjectReader::optDate(const char* key) const
{
    if (auto n = optNumber(key)) {
        return Date{*n};
    }
    return std::nullopt;
}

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
    const Value& v = required(key);
    if (!v.IsArray()) {
        fail(key, "se esperaba una lista");
    }
    return v;
}

const Value* ObjectReader::optArray(const char* key) const
{
    if (find(key) == nullptr) {
        return nullptr;
    }
    return &array(key);
}

std::vector<std::string> ObjectReader::stringArray(const char* key) const
{
    const Value& list = array(key);
    std::vector<std::string> out;
    out.reserve(list.Size());
    for (const auto& v : list.GetArray()) {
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
    std::vector<Uuid> out;
    out.reserve(list.Size());
    for (const auto& v : list.GetArray()) {
        out.push_back(asUuid(v, key));
    }
    return out;
}

JsonWriter::JsonWriter(Layout layout, std::size_t reserveBytes)
    : m_buffer(nullptr, reserveBytes > 0 ? reserveBytes : 4096), m_layout(layout), m_pretty(m_buffer),
      m_compact(m_buffer)
{
    m_pretty.SetIndent(' ', 2);
}

JsonWriter::~JsonWriter() = default;

void JsonWriter::checked(bool ok, const char* what)
{
    if (!ok) {
        throw JsonEncodeError(std::string("no se pudo codificar ") + what);
    }
}

void JsonWriter::startObject()
{
#ifndef NDEBUG
    m_lastKey.emplace_back();
#endif
    checked(m_layout == Layout::pretty ? m_pretty.StartObject() : m_compact.StartObject(), "un objeto");
}

void JsonWriter::endObject()
{
#ifndef NDEBUG
    m_lastKey.pop_back();
#endif
    checked(m_layout == Layout::pretty ? m_pretty.EndObject() : m_compact.EndObject(), "un objeto");
}

void JsonWriter::startArray()
{
    checked(m_layout == Layout::pretty ? m_pretty.StartArray() : m_compact.StartArray(), "una lista");
}

void JsonWriter::endArray()
{
    checked(m_layout == Layout::pretty ? m_pretty.EndArray() : m_compact.EndArray(), "una lista");
}

void JsonWriter::key(std::string_view name)
{
#ifndef NDEBUG
    assert(!m_lastKey.empty());
    assert(m_lastKey.back().empty() || m_lastKey.back() < name);
    m_lastKey.back() = std::string(name);
#endif
    const auto size = static_cast<rapidjson::SizeType>(name.size());
    checked(m_layout == Layout::pretty ? m_pretty.Key(name.data(), size) : m_compact.Key(name.data(), size),
            "una clave");
}

void JsonWriter::string(std::string_view text)
{
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
        throw JsonEncodeError("texto demasiado largo");
    }
    // Text that is not UTF-8 would make the whole file unreadable later; refuse it now.
    if (!isValidUtf8(text)) {
        throw JsonEncodeError("texto que no es UTF-8");
    }
    const auto size = static_cast<rapidjson::SizeType>(text.size());
    checked(m_layout == Layout::pretty ? m_pretty.String(text.data(), size)
                                       : m_compact.String(text.data(), size),
            "un texto");
}

void JsonWriter::number(double value)
{
    if (!std::isfinite(value)) {
        throw JsonEncodeError("un número no finito no se puede guardar");
    }
    checked(m_layout == Layout::pretty ? m_pretty.Double(value) : m_compact.Double(value), "un número");
}

void JsonWriter::integer(std::int64_t value)
{
    checked(m_layout == Layout::pretty ? m_pretty.Int64(value) : m_compact.Int64(value), "un entero");
}

void JsonWriter::boolean(bool value)
{
    checked(m_layout == Layout::pretty ? m_pretty.Bool(value) : m_compact.Bool(value), "un valor lógico");
}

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

std::string_view JsonWriter::view() const
{
    const bool complete = m_layout == Layout::pretty ? m_pretty.IsComplete() : m_compact.IsComplete();
    if (!complete) {
        throw JsonEncodeError("documento JSON incompleto");
    }
    return {m_buffer.GetString(), m_buffer.GetSize()};
}

} // namespace ulv::json
