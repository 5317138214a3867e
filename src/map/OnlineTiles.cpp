#include "map/OnlineTiles.h"

#include "map/Logging.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace ulv::map {

namespace {

constexpr std::chrono::seconds kFirstBackOff{60};
constexpr std::chrono::seconds kLongestBackOff{3600};
constexpr std::chrono::seconds kFailureRest{300};
constexpr qint64 kLargestTile = 2 * 1024 * 1024;

QString settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ULV Fotos/mapa.ini");
}

// How long the server lets the answer be kept: Cache-Control's max-age, else Expires.
QDateTime serverExpiry(const QNetworkReply& reply)
{
    const QByteArray control = reply.rawHeader("Cache-Control");
    for (const QByteArray& part : control.split(',')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.startsWith("max-age=")) {
            bool ok = false;
            const qint64 seconds = trimmed.mid(8).toLongLong(&ok);
            if (ok) {
                return QDateTime::currentDateTimeUtc().addSecs(seconds);
            }
        }
    }
    return QDateTime::fromString(QString::fromLatin1(reply.rawHeader("Expires")), Qt::RFC2822Date);
}

} // namespace

OnlineTileSettings OnlineTileSettings::load()
{
    OnlineTileSettings settings;
    QSettings file(settingsFile(), QSettings::IniFormat);
    settings.enabled = file.value(QStringLiteral("teselas/activadas"), false).toBool();
    settings.urlTemplate = file.value(QStringLiteral("teselas/direccion"), settings.urlTemplate).toString();
    return settings;
}

void OnlineTileSettings::save() const
{
    QSettings file(settingsFile(), QSettings::IniFormat);
    file.setValue(QStringLiteral("teselas/activadas"), enabled);
    file.setValue(QStringLiteral("teselas/direccion"), urlTemplate);
}

OnlineTiles::OnlineTiles(OnlineTileSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_network(new QNetworkAccessManager(this))
{
    if (m_settings.cacheFolder.empty()) {
        m_settings.cacheFolder =
            std::filesystem::path(
                QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) /
            "ULV Fotos" / "teselas";
    }
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

OnlineTiles::~OnlineTiles()
{
    for (auto& [key, reply] : m_running) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void OnlineTiles::setEnabled(bool enabled)
{
    m_settings.enabled = enabled;
    if (!enabled) {
        keepOnly({});
    }
}

void OnlineTiles::setUrlTemplate(const QString& urlTemplate)
{
    m_settings.urlTemplate = urlTemplate;
    m_memory.clear();
}

bool OnlineTiles::backingOff() const
{
    return m_backOffUntil.isValid() && QDateTime::currentDateTimeUtc() < m_backOffUntil;
}

std::filesystem::path OnlineTiles::cacheFile(const OnlineTileKey& key) const
{
    // One folder per server, so that changing the address never shows another server's tiles.
    const QString server = QString::fromLatin1(
        QCryptographicHash::hash(m_settings.urlTemplate.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    return m_settings.cacheFolder / server.toStdString() / std::to_string(key.zoom) / std::to_string(key.x) /
           (std::to_string(key.y) + ".tile");
}

QImage OnlineTiles::fromDisk(const OnlineTileKey& key, bool& fresh) const
{
    fresh = false;
    const std::filesystem::path file = cacheFile(key);
    QFile data(QString::fromStdString(file.string()));
    QFile meta(QString::fromStdString(file.string() + ".expires"));
    if (!data.open(QIODevice::ReadOnly) || data.size() > kLargestTile) {
        return {};
    }
    QImage image = QImage::fromData(data.readAll());
    if (meta.open(QIODevice::ReadOnly)) {
        const QDateTime expires =
            QDateTime::fromString(QString::fromLatin1(meta.readAll().trimmed()), Qt::ISODate);
        fresh = expires.isValid() && QDateTime::currentDateTimeUtc() < expires;
    }
    return image;
}

void OnlineTiles::toDisk(const OnlineTileKey& key, const QByteArray& data, const QDateTime& expires) const
{
    const std::filesystem::path file = cacheFile(key);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    QSaveFile tile(QString::fromStdString(file.string()));
    QSaveFile meta(QString::fromStdString(file.string() + ".expires"));
    if (error || !tile.open(QIODevice::WriteOnly) || tile.write(data) != data.size() || !tile.commit() ||
        !meta.open(QIODevice::WriteOnly) || meta.write(expires.toString(Qt::ISODate).toLatin1()) < 0 ||
        !meta.commit()) {
        qCDebug(mapLog) << "a map tile could not be kept in the cache:"
                        << QString::fromStdString(file.string());
    }
}

QImage OnlineTiles::tile(const OnlineTileKey& key)
{
    if (!m_settings.enabled) {
        return {};
    }
    const std::uint64_t packed = key.packed();
    if (const QImage* image = m_memory.object(packed)) {
        return *image;
    }
    bool fresh = false;
    QImage image = fromDisk(key, fresh);
    if (!image.isNull()) {
        m_memory.insert(packed, new QImage(image), static_cast<qsizetype>(image.sizeInBytes() / 1024));
        if (fresh) {
            return image;
        }
        // A stale tile shows while it is asked for again.
        m_memory.remove(packed);
    }
    const auto failed = m_failedUntil.find(packed);
    if (failed != m_failedUntil.end() && QDateTime::currentDateTimeUtc() < failed->second) {
        return image;
    }
    if (backingOff() || m_running.contains(packed) ||
        std::any_of(m_queue.begin(), m_queue.end(),
                    [&](const OnlineTileKey& queued) { return queued == key; })) {
        return image;
    }
    m_queue.push_back(key);
    startNext();
    return image;
}

void OnlineTiles::startNext()
{
    while (!m_queue.empty() && static_cast<int>(m_running.size()) < m_settings.parallel && !backingOff()) {
        const OnlineTileKey key = m_queue.front();
        m_queue.pop_front();
        QString address = m_settings.urlTemplate;
        address.replace(QStringLiteral("{z}"), QString::number(key.zoom))
            .replace(QStringLiteral("{x}"), QString::number(key.x))
            .replace(QStringLiteral("{y}"), QString::number(key.y));
        QNetworkRequest request{QUrl(address)};
        request.setHeader(QNetworkRequest::UserAgentHeader, m_settings.userAgent);
        request.setTransferTimeout(static_cast<int>(m_settings.timeout.count()));
        QNetworkReply* reply = m_network->get(request);
        m_running.emplace(key.packed(), reply);
        connect(reply, &QNetworkReply::finished, this, [this, reply, key] { finished(reply, key); });
    }
}

void OnlineTiles::finished(QNetworkReply* reply, OnlineTileKey key)
{
    reply->deleteLater();
    m_running.erase(key.packed());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (status == 403 || status == 418 || status == 429) {
        bool ok = false;
        const qint64 retryAfter = reply->rawHeader("Retry-After").toLongLong(&ok);
        m_backOff = ok && retryAfter > 0
                        ? std::chrono::seconds(retryAfter)
                        : std::min(m_backOff.count() ? m_backOff * 2 : kFirstBackOff, kLongestBackOff);
        m_backOffUntil = now.addSecs(m_backOff.count());
        qCWarning(mapLog) << "the tile server refused the map's requests (" << status << "); trying again in"
                          << m_backOff.count() << "s";
        m_queue.clear();
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError && !m_settings.enabled) {
        return;
    }
    const bool answered = reply->error() == QNetworkReply::NoError;
    const QByteArray data =
        answered && reply->bytesAvailable() <= kLargestTile ? reply->readAll() : QByteArray();
    const QImage image = QImage::fromData(data);
    if (image.isNull()) {
        qCDebug(mapLog) << "a map tile failed:" << reply->url().toString() << reply->errorString();
        m_failedUntil[key.packed()] = now.addSecs(kFailureRest.count());
        startNext();
        return;
    }
    m_backOff = std::chrono::seconds(0);
    QDateTime expires = serverExpiry(*reply);
    const QDateTime least = now.addSecs(m_settings.minimumAge.count());
    if (!expires.isValid() || expires < least) {
        expires = least;
    }
    toDisk(key, data, expires);
    m_memory.insert(key.packed(), new QImage(image), static_cast<qsizetype>(image.sizeInBytes() / 1024));
    emit tileArrived();
    startNext();
}

void OnlineTiles::keepOnly(const std::unordered_set<std::uint64_t>& wanted)
{
    std::erase_if(m_queue, [&](const OnlineTileKey& key) { return !wanted.contains(key.packed()); });
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        QNetworkReply* reply = it->second;
        it = m_running.erase(it);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    startNext();
}

} // namespace ulv::map
