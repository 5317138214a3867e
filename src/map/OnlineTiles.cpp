/*
 * Serves map tiles from memory, then disk, then a tile server, without making the caller wait.
 * tile() returns what memory holds and otherwise starts a disk lookup; a missing or expired tile
 * goes on to the request queue, and tileArrived tells when to ask again. Disk reads, decoding and
 * disk writes run on one worker thread and post their results back, so the maps and sets here are
 * touched only on the object's own thread. A generation number, raised when the address changes or
 * tiles are switched off, discards results that come back late. Failures rest a single tile,
 * refusals pause all requests.
 */
#include "map/OnlineTiles.h"

#include "map/Logging.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/ReadFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace ulv::map {

namespace {

// A refusal without a usable Retry-After waits 60 s, then doubles up to an hour; a tile that
// failed by itself rests five minutes.
constexpr std::chrono::seconds kFirstBackOff{60};
constexpr std::chrono::seconds kLongestBackOff{3600};
constexpr std::chrono::seconds kFailureRest{300};
// What the network keeps of an answer before we read it; we read as it arrives.
constexpr qint64 kReadBuffer = 64 * 1024;

// How long the server lets the answer be kept: Cache-Control's max-age, else Expires.
QDateTime serverExpiry(const QNetworkReply& reply)
{
    const QByteArray control = reply.rawHeader("Cache-Control");
    for (const QByteArray& part : control.split(',')) {
        const QByteArray trimmed = part.trimmed();
        // "max-age=" is eight characters, so mid(8) is the number: "max-age=86400" gives now plus
        // one day. A number that does not parse is passed over and Expires decides.
        if (trimmed.startsWith("max-age=")) {
            bool ok = false;
            const qint64 seconds = trimmed.mid(8).toLongLong(&ok);
            if (ok) {
                return QDateTime::currentDateTimeUtc().addSecs(seconds);
            }
        }
    }
    // A missing or unreadable header gives an invalid date, which finished() replaces with the
    // minimum age.
    return QDateTime::fromString(QString::fromLatin1(reply.rawHeader("Expires")), Qt::RFC2822Date);
}

bool fresh(const QDateTime& expires)
{
    // An invalid date counts as expired, so an entry without one is asked for again.
    return expires.isValid() && QDateTime::currentDateTimeUtc() < expires;
}

} // namespace

// ---- Settings ------------------------------------------------------------------------------------

OnlineTileSettings OnlineTileSettings::load(const std::filesystem::path& dataDirectory,
                                            const std::filesystem::path& legacyFile)
{
    OnlineTileSettings settings;
    const std::filesystem::path file = dataDirectory / kOnlineTileSettingsFile;
    try {
        const json::Document document = json::Document::parse(readDataFile(file, kStateFileLimit));
        const json::ObjectReader reader(document.root(), "OnlineTileSettings");
        settings.enabled = reader.boolean("enabled");
        settings.urlTemplate = QString::fromStdString(reader.string("urlTemplate"));
        return settings;
    } catch (const std::system_error& error) {
        // Only a missing file goes on to the legacy address below. Any other read error returns
        // here, so the old address never stands in for settings that exist but cannot be read.
        if (error.code() != std::errc::no_such_file_or_directory) {
            qCWarning(mapLog) << "the map's tile settings cannot be read:" << error.what();
            return settings;
        }
    } catch (const json::JsonDecodeError& error) {
        qCWarning(mapLog) << "the map's tile settings are damaged:" << error.what();
        return settings;
    }
    // An address chosen before the settings moved into the data folder is kept; the switch is not:
    // that file was shared by every account and data folder, and sending where the map looks is
    // each one's own choice.
    const QString legacy = legacyFile.empty()
                               ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                     QStringLiteral("/ULV Fotos/mapa.ini")
                               : QString::fromStdString(legacyFile.string());
    if (QFile::exists(legacy)) {
        const QString address =
            QSettings(legacy, QSettings::IniFormat).value(QStringLiteral("teselas/direccion")).toString();
        // An address lacking any of the three placeholders would give many tiles the same URL, so
        // it is ignored and the default template stays.
        if (address.contains(QStringLiteral("{z}")) && address.contains(QStringLiteral("{x}")) &&
            address.contains(QStringLiteral("{y}"))) {
            settings.urlTemplate = address;
        }
    }
    return settings;
}

void OnlineTileSettings::save(const std::filesystem::path& dataDirectory) const
{
    // Both members are written because load() reads both. Once this file exists, load() no longer
    // looks at the legacy one.
    json::JsonWriter out(json::Layout::pretty);
    out.startObject();
    out.member("enabled", enabled);
    out.member("urlTemplate", urlTemplate.toStdString());
    out.endObject();
    createDirectories(dataDirectory);
    writeFileAtomically(dataDirectory / kOnlineTileSettingsFile, out.view());
}

// ---- Tiles ---------------------------------------------------------------------------------------

OnlineTiles::OnlineTiles(OnlineTileSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_network(new QNetworkAccessManager(this))
{
    // The folder must be settled before the disk cache below is built from it; cacheFile() uses
    // the same setting.
    if (m_settings.cacheFolder.empty()) {
        m_settings.cacheFolder =
            std::filesystem::path(
                QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) /
            "ULV Fotos" / "teselas";
    }
    m_disk = std::make_shared<TileDiskCache>(m_settings.cacheFolder, m_settings.cacheBytes);
    // With a single thread, reads and writes of the cache folder run one at a time, in the order
    // they were started.
    m_diskThread.setMaxThreadCount(1);
    // Redirects are followed, but not from https to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

OnlineTiles::~OnlineTiles()
{
    // Queued disk jobs are dropped and the running one is waited for, because the jobs use this
    // object to post their results.
    m_diskThread.clear();
    m_diskThread.waitForDone();
    for (auto& [key, reply] : m_running) {
        // Disconnected first: abort() emits finished, and that handler would erase from m_running
        // while this loop walks it.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void OnlineTiles::setEnabled(bool enabled)
{
    if (!enabled) {
        // Results still on the disk thread carry the old number and are dropped on return without
        // touching m_onDisk, which is why it is cleared here. Pictures in memory and a running
        // back-off stay.
        ++m_generation;
        keepOnly({});
        m_onDisk.clear();
    }
    // keepOnly({}) leaves an empty wanted set, which would make request() refuse every tile.
    // Without a set, any tile may be asked for.
    m_wanted.reset();
    m_settings.enabled = enabled;
    setFailing(false);
}

void OnlineTiles::setUrlTemplate(const QString& urlTemplate)
{
    ++m_generation;
    keepOnly({});
    m_wanted.reset();
    m_onDisk.clear();
    m_settings.urlTemplate = urlTemplate;
    // Memory is keyed by tile numbers alone, so the old server's pictures would otherwise show
    // under the new address. The failure rests and the back-off belonged to that server too.
    m_memory.clear();
    m_failedUntil.clear();
    m_backOffUntil = QDateTime();
    m_backOff = std::chrono::seconds(0);
    setFailing(false);
}

bool OnlineTiles::backingOff() const
{
    return m_backOffUntil.isValid() && QDateTime::currentDateTimeUtc() < m_backOffUntil;
}

bool OnlineTiles::failing() const
{
    // Switched off, the tiles never count as failing, even while a back-off is still running.
    return m_settings.enabled && (m_failing || backingOff());
}

void OnlineTiles::setFailing(bool failing)
{
    if (failing != m_failing) {
        m_failing = failing;
        emit failingChanged();
    }
}

std::filesystem::path OnlineTiles::cacheFile(const OnlineTileKey& key) const
{
    // One folder per server, so that changing the address never shows another server's tiles.
    const QString server = QString::fromLatin1(
        QCryptographicHash::hash(m_settings.urlTemplate.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    // Zoom 3, x 4, y 2 is kept as 3/4/2.tile inside the server's folder.
    return m_settings.cacheFolder / server.toStdString() / std::to_string(key.zoom) / std::to_string(key.x) /
           (std::to_string(key.y) + ".tile");
}

QImage OnlineTiles::tile(const OnlineTileKey& key)
{
    if (!m_settings.enabled) {
        return {};
    }
    const std::uint64_t packed = key.packed();
    const auto failed = m_failedUntil.find(packed);
    // While a failed tile rests it is neither looked up nor requested; an expired picture in
    // memory still shows.
    const bool resting = failed != m_failedUntil.end() && QDateTime::currentDateTimeUtc() < failed->second;
    if (const Kept* kept = m_memory.object(packed)) {
        if (!fresh(kept->expires) && !resting) {
            request(key); // a stale tile shows while it is asked for again
        }
        return kept->image;
    }
    // A key that is already being read, decoded, downloaded or queued is not looked up again, so
    // repeated calls while drawing start one job.
    if (!resting && !m_onDisk.contains(packed) && !m_running.contains(packed) &&
        std::none_of(m_queue.begin(), m_queue.end(),
                     [&](const OnlineTileKey& queued) { return queued == key; })) {
        lookOnDisk(key);
    }
    return {};
}

void OnlineTiles::lookOnDisk(const OnlineTileKey& key)
{
    m_onDisk.insert(key.packed());
    // The file path and generation are taken here, on the calling thread, so the worker never
    // reads the settings.
    m_diskThread.start([this, disk = m_disk, file = cacheFile(key), key, generation = m_generation] {
        CachedTile kept = disk->read(file);
        QMetaObject::invokeMethod(
            this,
            [this, key, kept = std::move(kept), generation] {
                if (generation != m_generation) {
                    return;
                }
                // Erased before request(), which refuses keys still in m_onDisk. An expired
                // picture from disk is shown first and then asked for again.
                m_onDisk.erase(key.packed());
                if (!kept.image.isNull()) {
                    keep(key.packed(), kept.image, kept.expires);
                    emit tileArrived();
                }
                if (!fresh(kept.expires)) {
                    request(key);
                }
            },
            Qt::QueuedConnection);
    });
}

void OnlineTiles::keep(std::uint64_t packed, QImage image, QDateTime expires)
{
    // The cost is in KiB: a 256 by 256 picture at four bytes a pixel is 262144 bytes, so 256. It
    // is computed before the image is moved away.
    const auto cost = static_cast<qsizetype>(image.sizeInBytes() / 1024);
    m_memory.insert(packed, new Kept{std::move(image), std::move(expires)}, cost);
}

void OnlineTiles::request(const OnlineTileKey& key)
{
    const std::uint64_t packed = key.packed();
    // Refuses during a back-off, outside the wanted set when there is one, and for a key already
    // under way, so each tile has at most one download.
    if (backingOff() || (m_wanted && !m_wanted->contains(packed)) || m_running.contains(packed) ||
        m_onDisk.contains(packed) ||
        std::any_of(m_queue.begin(), m_queue.end(),
                    [&](const OnlineTileKey& queued) { return queued == key; })) {
        return;
    }
    m_queue.push_back(key);
    startNext();
}

void OnlineTiles::startNext()
{
    // Fills the free download slots in queue order. Whatever frees a slot calls this again, except
    // a refusal, which empties the queue.
    while (!m_queue.empty() && static_cast<int>(m_running.size()) < m_settings.parallel && !backingOff()) {
        const OnlineTileKey key = m_queue.front();
        m_queue.pop_front();
        // A template ending in "{z}/{x}/{y}.png" becomes "3/4/2.png" for zoom 3, x 4, y 2.
        QString address = m_settings.urlTemplate;
        address.replace(QStringLiteral("{z}"), QString::number(key.zoom))
            .replace(QStringLiteral("{x}"), QString::number(key.x))
            .replace(QStringLiteral("{y}"), QString::number(key.y));
        QNetworkRequest request{QUrl(address)};
        request.setHeader(QNetworkRequest::UserAgentHeader, m_settings.userAgent);
        request.setTransferTimeout(static_cast<int>(m_settings.timeout.count()));
        QNetworkReply* reply = m_network->get(request);
        reply->setReadBufferSize(kReadBuffer);
        m_running.emplace(key.packed(), reply);
        m_answers[key.packed()].clear();
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, key] {
            bool known = false;
            // A declared length over the limit stops the download before its body is read;
            // received() holds the limit for answers that declare none or a wrong one.
            const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && declared > kLargestTileBytes) {
                qCWarning(mapLog) << "a map tile answer declares" << declared << "bytes; refused";
                cancel(key.packed());
                failed(key.packed());
                startNext();
            }
        });
        connect(reply, &QIODevice::readyRead, this, [this, reply, key] { received(reply, key); });
        connect(reply, &QNetworkReply::finished, this, [this, reply, key] { finished(reply, key); });
    }
}

void OnlineTiles::received(QNetworkReply* reply, OnlineTileKey key)
{
    QByteArray& answer = m_answers[key.packed()];
    // Reads at most one byte past the limit: enough to tell an answer that is too large from one
    // that just fits, without storing more.
    answer += reply->read(kLargestTileBytes + 1 - answer.size());
    if (answer.size() > kLargestTileBytes) {
        qCWarning(mapLog) << "a map tile answer is larger than" << kLargestTileBytes << "bytes; cut off";
        // cancel() erases the entry that answer refers to, so answer must not be used after it.
        cancel(key.packed());
        failed(key.packed());
        startNext();
    }
}

void OnlineTiles::cancel(std::uint64_t packed)
{
    m_answers.erase(packed);
    const auto running = m_running.find(packed);
    if (running == m_running.end()) {
        return;
    }
    // Taken out of m_running and disconnected before abort(), whose finished signal would
    // otherwise count the cancelled tile as failed. No rest is set here; callers that want one
    // call failed().
    QNetworkReply* reply = running->second;
    m_running.erase(running);
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void OnlineTiles::failed(std::uint64_t packed)
{
    m_failedUntil[packed] = QDateTime::currentDateTimeUtc().addSecs(kFailureRest.count());
    setFailing(true);
}

void OnlineTiles::finished(QNetworkReply* reply, OnlineTileKey key)
{
    const std::uint64_t packed = key.packed();
    // Bytes that arrived since the last readyRead are collected first. If they pass the limit,
    // received() has already cancelled the reply and started the next one.
    received(reply, key);
    if (!m_running.contains(packed)) {
        return; // cut off as too large
    }
    QByteArray data = std::move(m_answers[packed]);
    m_answers.erase(packed);
    m_running.erase(packed);
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // These statuses are taken as a refusal of all requests, not of one tile, so every download
    // waits. Retry-After in seconds is used as given; otherwise the waits run 60, 120, 240 and so
    // on up to 3600 s.
    if (status == 403 || status == 418 || status == 429) {
        bool ok = false;
        const qint64 retryAfter = reply->rawHeader("Retry-After").toLongLong(&ok);
        m_backOff = ok && retryAfter > 0
                        ? std::chrono::seconds(retryAfter)
                        : std::min(m_backOff.count() ? m_backOff * 2 : kFirstBackOff, kLongestBackOff);
        m_backOffUntil = now.addSecs(m_backOff.count());
        qCWarning(mapLog) << "the tile server refused the map's requests (" << status << "); trying again in"
                          << m_backOff.count() << "s";
        // Replies already running may still finish. The dropped tiles are queued again when tile()
        // asks for them after the wait.
        m_queue.clear();
        setFailing(true);
        return;
    }
    if (reply->error() != QNetworkReply::NoError || data.isEmpty()) {
        qCDebug(mapLog) << "a map tile failed:" << reply->url().toString() << reply->errorString();
        failed(packed);
        startNext();
        return;
    }
    QDateTime expires = serverExpiry(*reply);
    // The server may lengthen the minimum age but not shorten it: with "max-age=0" the tile still
    // stays fresh for minimumAge.
    const QDateTime least = now.addSecs(m_settings.minimumAge.count());
    if (!expires.isValid() || expires < least) {
        expires = least;
    }
    // Decoded, and kept on disk when it is a tile, on the disk thread.
    m_onDisk.insert(packed);
    // The key has passed from m_running to m_onDisk, so tile() and request() keep skipping it
    // until decoded() runs, while its download slot is free for the next tile.
    m_diskThread.start([this, disk = m_disk, file = cacheFile(key), data = std::move(data), expires, key,
                        generation = m_generation] {
        QImage image = decodeTile(data);
        if (!image.isNull()) {
            disk->write(file, data, expires);
        }
        QMetaObject::invokeMethod(
            this,
            [this, key, image = std::move(image), expires, generation] {
                decoded(key, image, expires, generation);
            },
            Qt::QueuedConnection);
    });
    startNext();
}

void OnlineTiles::decoded(OnlineTileKey key, QImage image, QDateTime expires, int generation)
{
    if (generation != m_generation) {
        return;
    }
    m_onDisk.erase(key.packed());
    if (image.isNull()) {
        qCDebug(mapLog) << "a map tile answer is not a picture of one tile";
        failed(key.packed());
        return;
    }
    // Only the length of the next wait is reset. m_backOffUntil stays, so a late success from
    // before a refusal does not end the pause.
    m_backOff = std::chrono::seconds(0);
    m_failedUntil.erase(key.packed());
    keep(key.packed(), std::move(image), std::move(expires));
    setFailing(false);
    emit tileArrived();
}

void OnlineTiles::keepOnly(const std::unordered_set<std::uint64_t>& wanted)
{
    // Remembered so that request() also refuses unwanted tiles whose disk lookup ends later.
    m_wanted = wanted;
    std::erase_if(m_queue, [&](const OnlineTileKey& key) { return !wanted.contains(key.packed()); });
    // Keys are collected first because cancel() erases from m_running, which would invalidate the
    // iterator of the loop over it.
    std::vector<std::uint64_t> dropped;
    for (const auto& [packed, reply] : m_running) {
        if (!wanted.contains(packed)) {
            dropped.push_back(packed);
        }
    }
    for (const std::uint64_t packed : dropped) {
        cancel(packed);
    }
    // The cancelled downloads freed slots for wanted tiles still in the queue.
    startNext();
}

} // namespace ulv::map

#include "moc_OnlineTiles.cpp"
