#pragma once

// Online map tiles from an OpenStreetMap-compatible server, off unless the user turns them on: every
// request tells the server which part of the world is looked at, so where the photos were taken.
// Only the tiles the map shows are asked for, a few at a time, with the program's own User-Agent;
// requests for tiles the map no longer shows are cancelled. Answers are kept on disk under the XDG
// cache folder for as long as the server allows and at least seven days, as the tile servers'
// usage policies ask. A 403, 418 or 429 stops all requests for a while (the server's Retry-After,
// else a minute doubling up to an hour); a failed or undecodable tile is not asked again for five
// minutes. A tile that is not here yet, or failed, comes back null and the map draws its offline
// tile in its place. Main thread.

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <filesystem>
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
    std::chrono::seconds minimumAge = std::chrono::hours(24 * 7);
    std::chrono::milliseconds timeout = std::chrono::seconds(15);
    int parallel = 2;

    // Read from and written to the map's settings file in the XDG config folder.
    static OnlineTileSettings load();
    void save() const;
};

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

    // The tile when it is here; else a null image, and (while on and not backing off) a request.
    QImage tile(const OnlineTileKey& key);
    // Requests for tiles not among `wanted` are dropped or cancelled.
    void keepOnly(const std::unordered_set<std::uint64_t>& wanted);

    std::size_t runningCount() const { return m_running.size(); }
    std::size_t queuedCount() const { return m_queue.size(); }
    bool backingOff() const;
    std::filesystem::path cacheFile(const OnlineTileKey& key) const;

signals:
    void tileArrived();

private:
    void startNext();
    void finished(QNetworkReply* reply, OnlineTileKey key);
    QImage fromDisk(const OnlineTileKey& key, bool& fresh) const;
    void toDisk(const OnlineTileKey& key, const QByteArray& data, const QDateTime& expires) const;

    OnlineTileSettings m_settings;
    QNetworkAccessManager* m_network;
    QCache<std::uint64_t, QImage> m_memory{32 * 1024};
    std::deque<OnlineTileKey> m_queue;
    std::unordered_map<std::uint64_t, QNetworkReply*> m_running;
    std::unordered_map<std::uint64_t, QDateTime> m_failedUntil;
    QDateTime m_backOffUntil;
    std::chrono::seconds m_backOff{0};
};

} // namespace ulv::map
