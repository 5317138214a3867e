/*
 * Decodes tile answers and keeps them on disk in pairs, the answer in one file and its expiry as
 * text in a sibling. A read hands out only bytes that decode to a tile and deletes the pair when
 * they do not. The byte count starts unknown, is filled by a walk of the folder, then follows each
 * write and removal by arithmetic; a failed write makes it unknown again. A write that takes the
 * count over the limit starts a trim, which walks the folder afresh and deletes the pairs written
 * longest ago.
 */
#include "map/TileDiskCache.h"

#include "map/Logging.h"
#include "map/WebMercator.h"
#include "platform/AtomicFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace ulv::map {

namespace {

constexpr const char* kExpiresSuffix = ".expires";

QString qtPath(const std::filesystem::path& file)
{
    return QString::fromStdString(file.string());
}

// The suffix is appended, not swapped in: "7.tile" gets "7.tile.expires". Its extension is then
// ".expires", so trim() never takes an expiry file for an answer.
std::filesystem::path expiresFile(const std::filesystem::path& file)
{
    return file.string() + kExpiresSuffix;
}

std::uint64_t sizeOf(const std::filesystem::path& file)
{
    std::error_code error;
    // Links are not followed, so a link counts as zero bytes, like a folder or a missing file.
    const auto status = std::filesystem::symlink_status(file, error);
    if (error || !std::filesystem::is_regular_file(status)) {
        return 0;
    }
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    return error ? 0 : bytes;
}

} // namespace

QImage decodeTile(const QByteArray& data)
{
    const QSize tileSize(static_cast<int>(kTileSize), static_cast<int>(kTileSize));
    if (data.isEmpty() || data.size() > kLargestTileBytes) {
        return {};
    }
    // QBuffer needs a non-const array; this copy shares the data until someone writes to it.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Tile servers send PNG, JPEG or WebP; no other reader (SVG, TIFF and their kind) sees the bytes.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format != "png" && format != "jpeg" && format != "webp") {
        return {};
    }
    QImageReader reader(&buffer, format);
    // The header says how large the picture is; anything but one tile is refused before decoding.
    if (!reader.canRead() || reader.size() != tileSize) {
        return {};
    }
    QImage image = reader.read();
    // A failed read gives a null image, whose size is 0 x 0, so it is refused here as well.
    if (image.size() != tileSize) {
        return {};
    }
    // Converted here, off the window's thread, so that drawing it never converts.
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

TileDiskCache::TileDiskCache(std::filesystem::path folder, std::uint64_t limitBytes)
    : m_folder(std::move(folder)), m_limit(limitBytes)
{}

CachedTile TileDiskCache::read(const std::filesystem::path& file)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    if (error || !std::filesystem::exists(status)) {
        return {};
    }
    // Even a dangling link passes the check above, and is removed here without being opened.
    if (!std::filesystem::is_regular_file(status) || sizeOf(file) > std::uint64_t(kLargestTileBytes)) {
        remove(file);
        return {};
    }
    QFile data(qtPath(file));
    if (!data.open(QIODevice::ReadOnly)) {
        return {};
    }
    CachedTile tile;
    // One byte more than the limit is read on purpose: a file that grew after the size check then
    // arrives too long and decodeTile refuses it, instead of decoding a cut-off answer.
    tile.image = decodeTile(data.read(kLargestTileBytes + 1));
    if (tile.image.isNull()) {
        // Kept by an older version, or damaged: not a tile, so not kept either.
        qCDebug(mapLog) << "a cached map tile was refused:" << qtPath(file);
        remove(file);
        return {};
    }
    // A missing or unreadable expiry does not lose the picture; the date just stays invalid.
    QFile meta(qtPath(expiresFile(file)));
    if (meta.open(QIODevice::ReadOnly)) {
        tile.expires = QDateTime::fromString(QString::fromLatin1(meta.read(64).trimmed()), Qt::ISODate);
    }
    return tile;
}

void TileDiskCache::write(const std::filesystem::path& file, const QByteArray& data, const QDateTime& expires)
{
    // Both sizes are taken before the commits below, which replace the files being measured.
    const std::uint64_t before = size();
    const std::uint64_t replaced = sizeOf(file) + sizeOf(expiresFile(file));
    const QByteArray expiry = expires.toString(Qt::ISODate).toLatin1();
    try {
        // The cache tells where the map was looked at: only its owner may read it.
        createDirectories(file.parent_path());
    } catch (const std::exception& failure) {
        qCDebug(mapLog) << "the map tile cache cannot be made:" << failure.what();
        return;
    }
    QSaveFile tile(qtPath(file));
    QSaveFile meta(qtPath(expiresFile(file)));
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves the
    // earlier file whole. As the answer is committed before its expiry, a failure can fall between
    // the two, and the count can no longer be worked out.
    if (!tile.open(QIODevice::WriteOnly) || tile.write(data) != data.size() || !tile.commit() ||
        !meta.open(QIODevice::WriteOnly) || meta.write(expiry) != expiry.size() || !meta.commit()) {
        qCDebug(mapLog) << "a map tile could not be kept in the cache:" << qtPath(file);
        m_size.reset(); // counted again from the disk
        return;
    }
    // With 1000 bytes before, 300 replaced, 200 of data and 20 of expiry, the count becomes 920.
    // The min keeps the unsigned subtraction from wrapping.
    m_size = before - std::min(before, replaced) + std::uint64_t(data.size()) + std::uint64_t(expiry.size());
    if (*m_size > m_limit) {
        trim();
    }
}

std::uint64_t TileDiskCache::size()
{
    if (!m_size) {
        std::uint64_t total = 0;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(m_folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            total += sizeOf(it->path());
        }
        m_size = total;
    }
    return *m_size;
}

void TileDiskCache::remove(const std::filesystem::path& file)
{
    // Measured before deleting, since a deleted file measures zero.
    const std::uint64_t bytes = sizeOf(file) + sizeOf(expiresFile(file));
    std::error_code error;
    std::filesystem::remove(file, error);
    std::filesystem::remove(expiresFile(file), error);
    if (m_size) {
        m_size = *m_size - std::min(*m_size, bytes);
    }
}

// Expiry files count towards the total but are not candidates themselves; they go with their
// answer. remove() lowers m_size, which is what ends the loop below.
void TileDiskCache::trim()
{
    struct Kept
    {
        std::filesystem::file_time_type written;
        std::filesystem::path file;
    };
    std::vector<Kept> answers;
    std::uint64_t total = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(m_folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::uint64_t bytes = sizeOf(it->path());
        total += bytes;
        if (bytes > 0 && it->path().extension() == ".tile") {
            std::error_code timeError;
            const auto written = std::filesystem::last_write_time(it->path(), timeError);
            if (!timeError) {
                answers.push_back({written, it->path()});
            }
        }
    }
    m_size = total;
    // Down to nine tenths of the limit, so that the next answers do not trim again at once.
    const std::uint64_t goal = m_limit / 10 * 9;
    std::sort(answers.begin(), answers.end(),
              [](const Kept& a, const Kept& b) { return a.written < b.written; });
    for (const Kept& oldest : answers) {
        if (*m_size <= goal) {
            break;
        }
        remove(oldest.file);
    }
}

} // namespace ulv::map
