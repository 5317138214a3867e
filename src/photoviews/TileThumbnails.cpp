/*
 * Keeps ready-scaled pictures for cells that are painted rather than being widgets. paint and
 * pictureKey both go through entryFor, which finds or creates the entry of a photo's load
 * identity, marks it as just painted and starts a load when needed. The finished handler in load
 * scales the image to the shape last wanted and emits pictureArrived, so that the owner can
 * repaint. m_entries and m_recency hold the same keys, and each entry keeps the iterator of its
 * list node, so the two must change together. A timer withdraws requests no longer painted, and
 * trim keeps the number of entries within kCapacity.
 */
#include "photoviews/TileThumbnails.h"

#include "design/Shapes.h"
#include "design/UlvaraPalette.h"
#include "media/PhotoRenderer.h"
#include "photoviews/PhotoThumbnail.h"
#include "photoviews/ThumbnailPlaceholder.h"
#include "store/PhotoStore.h"

#include <QFutureWatcher>
#include <QPainter>

namespace ulv {
namespace {

// A request not painted for this long belongs to a cell that scrolled away.
constexpr qint64 kUnseenMilliseconds = 400;

// Works in the cell's own coordinates while the pixmap holds device pixels: a 150 x 100 cell at
// ratio 2 gets 300 x 200 pixels. The ground, the rounded corners and the scaling are all baked in
// here, which leaves only a copy for each paint.
QPixmap scaledPicture(const QImage& image, QSize size, double radius, bool fit, qreal ratio)
{
    QPixmap pixmap(size * ratio);
    // Must be set before the painter opens, which takes its coordinate scale from it.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the corners outside the rounded shape are not
    // painted below.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    const QPainterPath shape = design::continuousRoundedRect(bounds, radius);
    painter.setClipPath(shape);
    painter.fillPath(shape, thumbnailGround());
    QSizeF drawn = image.size();
    drawn.scale(bounds.size(), fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF((bounds.width() - drawn.width()) / 2, (bounds.height() - drawn.height()) / 2,
                             drawn.width(), drawn.height()),
                      image);
    return pixmap;
}

} // namespace

TileThumbnails::TileThumbnails(PhotoStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    m_clock.start();
    m_withdrawTimer.setInterval(static_cast<int>(kUnseenMilliseconds));
    connect(&m_withdrawTimer, &QTimer::timeout, this, &TileThumbnails::withdrawUnseen);
}

TileThumbnails::~TileThumbnails()
{
    for (auto& [key, entry] : m_entries) {
        if (entry.watcher) {
            entry.watcher->disconnect(this);
            // Cancelled because the destruction of a watcher leaves its future running.
            entry.watcher->future().cancel();
        }
    }
}

std::string TileThumbnails::identity(const PhotoAsset& photo) const
{
    // Fixed to the edited, grid-sized picture of the library's file. The cell's shape is left out,
    // so cells of different sizes share one entry for a photo, and entryFor compares the shape
    // separately.
    return thumbnailLoadIdentity(photo, false, false, std::nullopt, m_store.offline());
}

bool TileThumbnails::hasPicture(const PhotoAsset& photo) const
{
    // A plain lookup: unlike entryFor it creates no entry, starts no load and does not count as a
    // paint. The picture found may have another shape than the next cell wants.
    const auto found = m_entries.find(identity(photo));
    return found != m_entries.end() && !found->second.picture.isNull();
}

std::size_t TileThumbnails::pendingCount() const
{
    std::size_t pending = 0;
    for (const auto& [key, entry] : m_entries) {
        pending += entry.watcher ? 1 : 0;
    }
    return pending;
}

TileThumbnails::Entry& TileThumbnails::entryFor(const PhotoAsset& photo, const Shape& wanted)
{
    const std::string key = identity(photo);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        found = m_entries.emplace(key, Entry{}).first;
        // The new key goes to the front, so trim, which removes from the back, cannot take the
        // entry just made.
        m_recency.push_front(key);
        found->second.recency = m_recency.begin();
        found->second.wanted = wanted;
        load(key, found->second, photo);
        trim();
        found = m_entries.find(key);
    } else {
        // splice moves the node without invalidating the iterator kept in the entry.
        m_recency.splice(m_recency.begin(), m_recency, found->second.recency);
        Entry& entry = found->second;
        // Updated even while a request runs, so that the picture arrives in the latest shape. A
        // second request starts only for an existing picture of another shape. An entry without a
        // picture is not asked for again, and a failed load stays on the placeholder until the
        // identity changes or the entry is dropped.
        entry.wanted = wanted;
        if (!entry.picture.isNull() && !(entry.pictureShape == wanted) && !entry.watcher) {
            load(key, entry, photo);
        }
    }
    found->second.lastPainted = m_clock.elapsed();
    return found->second;
}

void TileThumbnails::load(const std::string& key, Entry& entry, const PhotoAsset& photo)
{
    // The rules of PhotoThumbnail: nothing to read for an original that is not available, in an
    // offline library or without a file.
    if (photo.state != AssetState::available || m_store.offline()) {
        return;
    }
    const std::optional<std::filesystem::path> file = m_store.fileURL(photo);
    if (!file) {
        return;
    }
    entry.watcher = std::make_unique<QFutureWatcher<QImage>>();
    // The handler keeps the key, not the entry, and looks it up again, since the entry may have
    // been removed in the meantime.
    connect(entry.watcher.get(), &QFutureWatcher<QImage>::finished, this, [this, key] {
        const auto found = m_entries.find(key);
        if (found == m_entries.end() || !found->second.watcher) {
            return;
        }
        Entry& arrived = found->second;
        const QFuture<QImage> future = arrived.watcher->future();
        // A load that brings nothing leaves an earlier picture in place.
        if (future.resultCount() > 0 && !future.result().isNull()) {
            const Shape& shape = arrived.wanted;
            arrived.picture =
                scaledPicture(future.result(), shape.size, shape.radius, shape.fit, shape.ratio);
            arrived.pictureShape = shape;
        }
        // The watcher is the sender of the signal being handled, so its deletion waits for the
        // event loop. Releasing it now already makes the entry count as finished when
        // pictureArrived is sent, which also happens after a load without a picture.
        arrived.watcher.release()->deleteLater();
        emit pictureArrived();
    });
    entry.watcher->setFuture(PhotoRenderer::shared().thumbnail(
        *file, photo.sha256, photo.personal.edits, photo.kind == "video", PhotoThumbnail::kGridPixels));
    // A running timer is not restarted: otherwise steady scrolling, with new requests all the
    // time, would keep putting off the next check.
    if (!m_withdrawTimer.isActive()) {
        m_withdrawTimer.start();
    }
}

void TileThumbnails::withdrawUnseen()
{
    const qint64 now = m_clock.elapsed();
    bool pending = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& entry = it->second;
        // The check runs every 400 ms, so a request can go unseen for nearly twice that. Last
        // painted at 10, it is kept at 400 (390 unseen) and withdrawn at 800 (790 unseen). A
        // waiting cell must be painted, or asked for through pictureKey, often enough to keep its
        // request.
        if (entry.watcher && now - entry.lastPainted > kUnseenMilliseconds) {
            // The renderer skips a request whose turn has not come yet.
            entry.watcher->disconnect(this);
            entry.watcher->future().cancel();
            // The list node goes first, while the entry that holds its iterator still exists. With
            // the whole entry gone, the next paint of the photo makes a new one and asks again.
            m_recency.erase(entry.recency);
            it = m_entries.erase(it);
            continue;
        }
        pending = pending || entry.watcher != nullptr;
        ++it;
    }
    // With nothing pending there is nothing to withdraw; the next load starts the timer again.
    if (!pending) {
        m_withdrawTimer.stop();
    }
}

void TileThumbnails::trim()
{
    while (m_entries.size() > kCapacity) {
        // A reference into the list, so the node may be popped only after the entry has been found
        // and erased. The lookup cannot fail, as both containers hold the same keys.
        const std::string& oldest = m_recency.back();
        const auto found = m_entries.find(oldest);
        if (found->second.watcher) {
            found->second.watcher->disconnect(this);
            found->second.watcher->future().cancel();
        }
        m_entries.erase(found);
        m_recency.pop_back();
    }
}

qint64 TileThumbnails::pictureKey(QSize size, double radius, const PhotoAsset& photo, bool fit, qreal ratio)
{
    const Entry& entry = entryFor(photo, Shape{size, radius, fit, ratio});
    // While a picture of another shape is being stretched the key stays the same, and it changes
    // once the rescaled pixmap replaces it.
    return entry.picture.isNull() ? 0 : entry.picture.cacheKey();
}

void TileThumbnails::paint(QPainter& painter, const QRect& rect, double radius, const PhotoAsset& photo,
                           bool fit, const QWidget* widget)
{
    // The ratio belongs to the shape, so a cell that moves to a screen with another ratio gets a
    // new picture in that screen's pixels.
    const Shape wanted{rect.size(), radius, fit, painter.device()->devicePixelRatioF()};
    const Entry& entry = entryFor(photo, wanted);
    if (!entry.picture.isNull()) {
        if (entry.pictureShape == wanted) {
            painter.drawPixmap(rect.topLeft(), entry.picture);
        } else {
            // Until the new shape arrives the old picture is stretched into the cell, its baked-in
            // corners included.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(rect, entry.picture);
            painter.restore();
        }
        return;
    }
    painter.save();
    design::drawRoundedRectPicture(painter, rect, radius, thumbnailGround());
    painter.setRenderHint(QPainter::Antialiasing);
    paintThumbnailPlaceholder(painter, rect, photo.state == AssetState::missing, false,
                              design::UlvaraPalette::inkMuted.resolve(widget));
    painter.restore();
}

} // namespace ulv
