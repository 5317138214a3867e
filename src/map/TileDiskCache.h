#pragma once

// The online tiles' pictures and the disk cache that keeps their answers. A tile answer is outside
// input: only a picture of exactly one tile's size is decoded, its size read from the header first,
// so a small file that declares a huge picture costs nothing. The cache keeps each answer beside its
// expiry and stays under a size limit by removing the oldest answers first.
//
// decodeTile runs on any thread. A TileDiskCache is used by one thread at a time (the online tiles'
// disk thread); it keeps the running size of the folder it owns.

#include <QByteArray>
#include <QDateTime>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ulv::map {

// The largest tile answer read, from the server or from the disk.
inline constexpr std::int64_t kLargestTileBytes = 2 * 1024 * 1024;

// The picture of a tile answer; null unless it is a PNG, JPEG or WebP picture of exactly 256 x 256
// pixels, at most kLargestTileBytes long.
QImage decodeTile(const QByteArray& data);

struct CachedTile
{
    QImage image;      // null: not kept, or refused
    QDateTime expires; // invalid: no expiry known (taken as expired)
};

class TileDiskCache
{
public:
    // `folder` holds every server's answers; `limitBytes` bounds all of them together.
    TileDiskCache(std::filesystem::path folder, std::uint64_t limitBytes);

    // The answer kept in `file`; one that is refused (too large, not a tile) is removed.
    CachedTile read(const std::filesystem::path& file);
    // Keeps an answer that decodeTile accepted, then removes the oldest answers while the cache is
    // over its limit.
    void write(const std::filesystem::path& file, const QByteArray& data, const QDateTime& expires);
    // The bytes kept now (answers and their expiry files), counted from the disk on first use.
    std::uint64_t size();

private:
    void remove(const std::filesystem::path& file);
    void trim();

    std::filesystem::path m_folder;
    std::uint64_t m_limit;
    std::optional<std::uint64_t> m_size;
};

} // namespace ulv::map
