#pragma once

// Online map tiles from an OpenStreetMap-compatible server, off unless the user turns them on: every
// request tells the server which part of the world is looked at, so where the photos were taken.
// Only the tiles the map shows are asked for, a few at a time, with the program's own User-Agent;
// requests for tiles the map no longer shows are cancelled. Answers are kept on disk under the XDG
// cache folder for as long as the server allows and at least seven days, as the tile servers'
// usage policies ask, within a size limit (the oldest go first). A 403, 418 or 429 stops all requests
// for a while (the server's Retry-After, else a minute doubling up to an hour); a failed or refused
// tile is not asked again for five minutes. A tile that is not here yet, or failed, comes back null
// and the map draws its offline tile in its place.
//
// An answer is outside input: one that declares or sends more than kLargestTileBytes is cut off
// there, and only a picture of one tile's size is decoded, on the tiles' own disk thread; refused
// answers are kept neither in memory nor on disk. Main thread; the destructor waits for the disk
// thread.

#include "map/TileDiskCache.h"

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

class QNetworkAccessManager;
class QNetworkReply;

namespace ulv::map {

struct OnlineTileSettings
{
    bool enabled = false;
    // {z}, {x} and {y} are replaced; "{s}" is not supported (one host).
    QString urlTemplate = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    QString userAgent = QStringLiteral("ULV-Fotos/1.0 (organizador de fotos local para Linux)");
    std::filesystem::path cacheFolder; // empty: "$XDG_CACHE_HOME/ULV Fotos/teselas"
    std::uint64_t cacheBytes = std::uint64_t{256} << 20;
    std::chrono::seconds minimumAge = std::chrono::hours(24 * 7);
    std::chrono::milliseconds timeout = std::chrono::seconds(15);
    int parallel = 2;

    // The switch and the address, kept in "map-tiles.json" of the data folder. Without that file the
    // switch is off; the address falls back to the one an earlier version kept in the XDG config
    // folder (`legacyFile`; empty: that folder's "ULV Fotos/mapa.ini").
    static OnlineTileSettings load(const std::filesystem::path& dataDirectory,
                                   const std::filesystem::path& legacyFile = {});
    // Throws std::system_error when the file cannot be written.
    void save(const std::filesystem::path& dataDirectory) const;
};

inline constexpr const char* kOnlineTileSettingsFile = "map-tiles.json";

struct OnlineTileKey
{
    int zoom = 0;
    int x = 0;
    int y = 0;
    friend bool operator==(const OnlineTileKey&, const OnlineTileKey&) = default;
    std::uint64_t packed() const
    {
        return (static_cast<std::uint64_t>(zoom) << 56) | (static_cast<std::uint64_t>(x) << 28) |
               static_cast<std::uint64_t>(y);
    }
};

class OnlineTiles : public QObject
{
    Q_OBJECT

public:
    explicit OnlineTiles(OnlineTileSettings settings, QObject* parent = nullptr);
    ~OnlineTiles() override;

    const OnlineTileSettings& settings() const { return m_settings; }
    void setEnabled(bool enabled);
    bool enabled() const { return m_settings.enabled; }
    void setUrlTemplate(const QString& urlTemplate);

    // The tile when it is here (a stale one while it is asked for again); else a null image, and
    // (while on and not backing off) it is looked for on disk, then asked for.
    QImage tile(const OnlineTileKey& key);
    // Requests for tiles not among `wanted` are dropped or cancelled.
    void keepOnly(const std::unordered_set<std::uint64_t>& wanted);

    // Whether the latest answer failed (no connection, an error, a refusal, not a tile) and no tile
    // has arrived since: the map then says it cannot load its tiles.
    bool failing() const;
    bool backingOff() const;
    std::size_t runningCount() const { return m_running.size(); }
    std::size_t queuedCount() const { return m_queue.size(); }
    // Nothing asked, sent, or read or decoded on the disk thread.
    bool idle() const { return m_running.empty() && m_queue.empty() && m_onDisk.empty(); }
    std::filesystem::path cacheFile(const OnlineTileKey& key) const;

signals:
    void tileArrived();
    // failing() changed.
    void failingChanged();

private:
    struct Kept
    {
        QImage image;
        QDateTime expires;
    };
    void lookOnDisk(const OnlineTileKey& key);
    void request(const OnlineTileKey& key);
    void startNext();
    void received(QNetworkReply* reply, OnlineTileKey key);
    void finished(QNetworkReply* reply, OnlineTileKey key);
    void decoded(OnlineTileKey key, QImage image, QDateTime expires, int generation);
    void cancel(std::uint64_t packed);
    void failed(std::uint64_t packed);
    void setFailing(bool failing);
    void keep(std::uint64_t packed, QImage image, QDateTime expires);

    OnlineTileSettings m_settings;
    QNetworkAccessManager* m_network;
    QCache<std::uint64_t, Kept> m_memory{32 * 1024}; // KiB
    std::deque<OnlineTileKey> m_queue;
    std::unordered_map<std::uint64_t, QNetworkReply*> m_running;
    std::unordered_map<std::uint64_t, QByteArray> m_answers; // what each running request has received
    std::unordered_set<std::uint64_t> m_onDisk;              // read or decoded on the disk thread now
    std::unordered_map<std::uint64_t, QDateTime> m_failedUntil;
    std::optional<std::unordered_set<std::uint64_t>> m_wanted;
    QDateTime m_backOffUntil;
    std::chrono::seconds m_backOff{0};
    bool m_failing = false;
    int m_generation = 0; // a new address or switching off drops what the disk thread still returns
    std::shared_ptr<TileDiskCache> m_disk;
    QThreadPool m_diskThread;
};

} // namespace ulv::map
