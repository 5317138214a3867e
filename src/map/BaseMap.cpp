/*
 * Decodes the compressed border layer into features measured in world fractions, and loads the
 * satellite picture. Decoding checks the signature, then reads the countries and the states
 * through one Reader whose offset advances with each read, so the order of the reads is the file
 * format and must not change alone. A failed check throws, and fromData turns that into an empty
 * layer with an error text. The shipped resources sit in function-local statics, loaded on first
 * use and shared afterwards.
 */
#include "map/BaseMap.h"

#include "map/Logging.h"
#include "map/WebMercator.h"

#include <QFile>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstring>
#include <stdexcept>

namespace ulv::map {

namespace {

constexpr double kUnit = 1000.0; // steps per degree in the resource

// A reader that refuses to run past the end: every count is checked against the bytes left, so a
// damaged file can neither crash the reader nor make it allocate more than the file could hold.
class Reader
{
public:
    // Keeps a reference, not a copy: the bytes must outlive the reader and the pointers take
    // returns.
    explicit Reader(const QByteArray& data) : m_data(data) {}

    const char* take(std::size_t bytes)
    {
        // Compares with what is left rather than adding to the offset, so a huge length cannot
        // overflow the check.
        if (bytes > left()) {
            throw std::runtime_error("el archivo termina antes de tiempo");
        }
        const char* at = m_data.constData() + m_offset;
        m_offset += bytes;
        return at;
    }
    template <class T> T number()
    {
        T value;
        // Copied instead of cast, because packed numbers may lie at unaligned addresses.
        std::memcpy(&value, take(sizeof value),
                    sizeof value); // the resource is little-endian, as the machine
        return value;
    }
    // Seven bits per byte, lowest group first; a set high bit means another byte follows. The
    // lowest bit of the result then carries the sign: bytes 0x95 0x01 give 21 + 128 = 149, which
    // is odd and becomes -75, while 150 becomes 75. More than ten bytes is refused.
    std::int64_t varint()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const auto byte = static_cast<unsigned char>(*take(1));
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) {
                return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
            }
        }
        throw std::runtime_error("número mal formado");
    }
    // `leastBytesEach` is the smallest size one item can have. With 100 bytes left and 4 per item,
    // 25 passes and 26 throws, before any caller reserves memory.
    std::size_t count(std::size_t leastBytesEach)
    {
        const auto value = number<std::uint32_t>();
        if (static_cast<std::size_t>(value) * leastBytesEach > left()) {
            throw std::runtime_error("una cuenta mayor que el archivo");
        }
        return value;
    }
    std::size_t left() const { return static_cast<std::size_t>(m_data.size()) - m_offset; }

private:
    const QByteArray& m_data;
    std::size_t m_offset = 0;
};

MapFeature readFeature(Reader& reader, bool country)
{
    MapFeature feature;
    const auto codeLength = reader.number<std::uint8_t>();
    feature.code.assign(reader.take(codeLength), codeLength);
    const auto nameLength = reader.number<std::uint16_t>();
    feature.name.assign(reader.take(nameLength), nameLength);
    const auto labelLongitude = reader.number<std::int32_t>();
    const auto labelLatitude = reader.number<std::int32_t>();
    // Stored in thousandths of a degree, longitude first, while worldFraction takes latitude
    // first: 19433 is 19.433°.
    feature.label = worldFraction({labelLatitude / kUnit, labelLongitude / kUnit});
    // A ring takes at least the 4 bytes of its own point count; a point takes at least two
    // one-byte varints.
    const std::size_t rings = reader.count(4);
    feature.rings.reserve(rings);
    for (std::size_t r = 0; r < rings; ++r) {
        const std::size_t points = reader.count(2);
        std::vector<QPointF> ring;
        ring.reserve(points);
        std::int64_t x = 0;
        std::int64_t y = 0;
        for (std::size_t p = 0; p < points; ++p) {
            // Points are stored as differences, and the sums restart at zero for each ring. Steps
            // of -99000 and 10 give -99.000° and -98.990°.
            x += reader.varint();
            y += reader.varint();
            ring.push_back(worldFraction({static_cast<double>(y) / kUnit, static_cast<double>(x) / kUnit}));
        }
        // Starts at the first point, since an empty rectangle would pull the origin into the box.
        QRectF bounds = ring.empty() ? QRectF() : QRectF(ring.front(), ring.front());
        for (const QPointF& point : ring) {
            bounds.setLeft(std::min(bounds.left(), point.x()));
            bounds.setRight(std::max(bounds.right(), point.x()));
            bounds.setTop(std::min(bounds.top(), point.y()));
            bounds.setBottom(std::max(bounds.bottom(), point.y()));
        }
        feature.bounds = feature.bounds.isNull() ? bounds : feature.bounds.united(bounds);
        // Added for empty rings too, so ringBounds and rings share their indexes.
        feature.ringBounds.push_back(bounds);
        feature.rings.push_back(std::move(ring));
    }
    if (country) {
        feature.name = spanishCountryName(feature.code, feature.name);
    }
    return feature;
}

} // namespace

std::string spanishCountryName(const std::string& code, const std::string& fallback)
{
    // Anything but two letters, such as "-99" or an empty code, keeps the fallback without asking
    // ICU.
    if (code.size() != 2 || !std::isalpha(static_cast<unsigned char>(code[0])) ||
        !std::isalpha(static_cast<unsigned char>(code[1]))) {
        return fallback;
    }
    const icu::Locale region("", code.c_str());
    icu::UnicodeString name;
    region.getDisplayCountry(icu::Locale("es", "MX"), name);
    std::string text;
    name.toUTF8String(text);
    // ICU answers with the code itself for a region it does not know.
    return text.empty() || text == code ? fallback : text;
}

std::shared_ptr<const BaseMap> BaseMap::fromData(const QByteArray& packed)
{
    auto map = std::make_shared<BaseMap>();
    try {
        // qCompress data opens with a 4-byte length, so anything shorter cannot be valid. Empty
        // input ends here too.
        if (packed.size() < 4) {
            throw std::runtime_error("el archivo está vacío");
        }
        const QByteArray data = qUncompress(packed);
        if (data.isEmpty()) {
            throw std::runtime_error("el archivo no se puede descomprimir");
        }
        Reader reader(data);
        if (std::memcmp(reader.take(8), "ULVMAP1\n", 8) != 0) {
            throw std::runtime_error("no es una capa de fronteras");
        }
        for (const bool country : {true, false}) {
            std::vector<MapFeature>& features = country ? map->m_countries : map->m_states;
            // 15 is the smallest feature: 1 byte of code length, 2 of name length, 4 + 4 for the
            // label and 4 for the ring count.
            const std::size_t count = reader.count(15);
            features.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                features.push_back(readFeature(reader, country));
            }
        }
    } catch (const std::exception& error) {
        // Drops features read before the failure, so a layer is either whole or empty.
        map->m_countries.clear();
        map->m_states.clear();
        map->m_error = QString::fromUtf8(error.what());
        qCWarning(mapLog) << "the base map's borders are damaged:" << map->m_error;
    }
    return map;
}

std::shared_ptr<const BaseMap> BaseMap::shipped()
{
    static const std::shared_ptr<const BaseMap> map = [] {
        QFile file(QStringLiteral(":/ulv/map/borders.bin"));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(mapLog) << "the base map's borders are missing";
            // Empty data takes the error path, so callers get an empty layer rather than a null
            // pointer.
            return fromData({});
        }
        return fromData(file.readAll());
    }();
    return map;
}

const QImage& BaseMap::satellitePicture()
{
    static const QImage picture = [] {
        QImage image(QStringLiteral(":/ulv/map/satellite.jpg"));
        if (image.isNull()) {
            qCWarning(mapLog) << "the satellite picture is missing or damaged";
        }
        // Converting a null image gives a null image, so a missing picture stays detectable.
        return image.convertToFormat(QImage::Format_RGB32);
    }();
    return picture;
}

} // namespace ulv::map
