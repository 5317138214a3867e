/*
 * Keeps one entry per load identity in a map, with a recency list beside it that orders the
 * entries by their latest ask. paint() and pictureKey() come in through paintedEntry(), image()
 * directly through entryFor(); each may start a load, whose watcher later calls arrive() to store
 * the result and announce it. Entries leave through drop(), called by retain(), withdrawUnseen()
 * and trim(), which keeps map, list and running request in step. A watcher in an entry means its
 * load is still running, and the timer runs only while there may be such loads.
 */
#include "photoviews/CellThumbnails.h"

#include "design/Shapes.h"
#include "design/UlvaraPalette.h"
#include "photoviews/PhotoThumbnail.h"
#include "photoviews/ThumbnailPlaceholder.h"
#include "store/PhotoStore.h"

#include <QFutureWatcher>
#include <QPainter>

#include <utility>

namespace ulv {
namespace {

// A painted cell's request not painted for this long while other cells were belongs to a cell that
// scrolled away.
constexpr qint64 kUnseenMilliseconds = 400;

// Draws in logical units, since the pixmap carries the device ratio. For a 300x200 image in a
// 100x100 cell, filling scales it to 150x100 and draws it from x = -25, the clip cutting both
// sides; with fit it becomes about 100x67, drawn from y = 16.7, and the ground shows above and
// below.
QPixmap scaledPicture(const QImage& image, QSize size, double radius, bool fit, qreal ratio)
{
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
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

CellThumbnails::CellThumbnails(const PhotoStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    m_steady.start();
    m_clock = [this] { return m_steady.elapsed(); };
    m_withdrawTimer.setInterval(static_cast<int>(kUnseenMilliseconds));
    connect(&m_withdrawTimer, &QTimer::timeout, this, &CellThumbnails::withdrawUnseen);
}

CellThumbnails::~CellThumbnails()
{
    // Disconnected first, so that no late finish reaches a half-destroyed object; the cancel then
    // spares the renderer work nobody waits for.
    for (auto& [key, entry] : m_entries) {
        if (entry.watcher) {
            entry.watcher->disconnect(this);
            entry.watcher->future().cancel();
        }
    }
}

std::string CellThumbnails::identity(const PhotoAsset& photo,
                                     const std::optional<std::filesystem::path>& sourceURL) const
{
    // The offline state is part of the identity, so a photo asked for before and after it changes
    // can have two entries.
    return thumbnailLoadIdentity(photo, false, false, sourceURL, m_store.offline());
}

bool CellThumbnails::hasPicture(const PhotoAsset& photo,
                                const std::optional<std::filesystem::path>& sourceURL) const
{
    const auto found = m_entries.find(identity(photo, sourceURL));
    return found != m_entries.end() && !found->second.picture.isNull();
}

std::size_t CellThumbnails::pendingCount() const
{
    std::size_t pending = 0;
    for (const auto& [key, entry] : m_entries) {
        pending += entry.watcher ? 1 : 0;
    }
    return pending;
}

// Finds or creates the entry and makes it the most recent. The returned reference outlives later
// insertions, because the map's nodes don't move, but not a drop() of this entry.
CellThumbnails::Entry& CellThumbnails::entryFor(const PhotoAsset& photo,
                                                const std::optional<std::filesystem::path>& sourceURL)
{
    const std::string key = identity(photo, sourceURL);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        found = m_entries.emplace(key, Entry{}).first;
        m_recency.push_front(key);
        found->second.recency = m_recency.begin();
        found->second.photo = photo.id;
    } else {
        // Splicing moves the list node itself, so the iterator stored in the entry stays valid.
        m_recency.splice(m_recency.begin(), m_recency, found->second.recency);
    }
    m_lastAsked = m_clock();
    found->second.lastAsked = m_lastAsked;
    return found->second;
}

// Loads on the first ask, or when a picture exists in another shape and no load is running. An
// entry whose load gave no picture is not asked for again by later paints as long as it stays.
CellThumbnails::Entry& CellThumbnails::paintedEntry(const PhotoAsset& photo, const Shape& wanted,
                                                    const std::optional<std::filesystem::path>& sourceURL)
{
    Entry& entry = entryFor(photo, sourceURL);
    const bool first = !entry.wanted && !entry.keepsImage;
    const bool resized = !entry.picture.isNull() && !(entry.pictureShape == wanted);
    // Set before the load and also while one runs: arrive() scales to the latest shape. A cell
    // that grows from 120 to 160 during its load gets 160 without a second request.
    entry.wanted = wanted;
    if (first || (resized && !entry.watcher)) {
        load(*entry.recency, entry, photo, sourceURL);
        trim();
    }
    return entry;
}

QImage CellThumbnails::image(const PhotoAsset& photo, const std::optional<std::filesystem::path>& sourceURL)
{
    Entry& entry = entryFor(photo, sourceURL);
    if (!entry.keepsImage) {
        entry.keepsImage = true;
        // A running load started by a paint will now fill the image too. One that has already
        // finished kept only the scaled picture, so the image has to be requested again.
        if (!entry.watcher) {
            load(*entry.recency, entry, photo, sourceURL);
        }
        trim();
    }
    return entry.image;
}

// Expects an entry without a running watcher. When there is nothing to request, the entry stays
// without one and doesn't count as pending.
void CellThumbnails::load(const std::string& key, Entry& entry, const PhotoAsset& photo,
                          const std::optional<std::filesystem::path>& sourceURL)
{
    std::optional<QFuture<QImage>> request = requestThumbnail(m_store, photo, false, false, sourceURL);
    if (!request) {
        return;
    }
    entry.watcher = std::make_unique<QFutureWatcher<QImage>>();
    // Connected before setFuture so that an already finished future is not missed. The lambda
    // holds a copy of the key rather than the entry, which may be dropped before the signal comes.
    connect(entry.watcher.get(), &QFutureWatcher<QImage>::finished, this, [this, key] { arrive(key); });
    entry.watcher->setFuture(*request);
    if (!m_withdrawTimer.isActive()) {
        m_withdrawTimer.start();
    }
}

void CellThumbnails::arrive(const std::string& key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end() || !found->second.watcher) {
        return;
    }
    Entry& arrived = found->second;
    const QFuture<QImage> future = arrived.watcher->future();
    // A cancelled or failed render can end without a result, and result() must not be called then.
    if (future.resultCount() > 0) {
        const QImage result = future.result();
        if (arrived.keepsImage) {
            arrived.image = result;
        }
        if (arrived.wanted && !result.isNull()) {
            const Shape& shape = *arrived.wanted;
            arrived.picture = scaledPicture(result, shape.size, shape.radius, shape.fit, shape.ratio);
            arrived.pictureShape = shape;
        }
    }
    // Not deleted inside its own signal.
    arrived.watcher.release()->deleteLater();
    // Sent even when no picture came, and last of all: a slot may repaint at once and change the
    // entries, so nothing here touches the entry afterwards.
    emit pictureArrived();
}

void CellThumbnails::drop(std::unordered_map<std::string, Entry>::iterator entry)
{
    if (entry->second.watcher) {
        // The renderer skips a request whose turn has not come yet.
        entry->second.watcher->disconnect(this);
        entry->second.watcher->future().cancel();
    }
    // The list node goes first, as its iterator is stored in the entry that the next line
    // destroys.
    m_recency.erase(entry->second.recency);
    m_entries.erase(entry);
}

// Only entries still loading are dropped; finished pictures of hidden photos stay until trim()
// needs their place.
void CellThumbnails::retain(const std::unordered_set<Uuid>& shown)
{
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        const auto next = std::next(entry);
        if (entry->second.watcher && !shown.contains(entry->second.photo)) {
            drop(entry);
        }
        entry = next;
    }
}

void CellThumbnails::withdrawUnseen()
{
    // Measured against the latest paint, not the clock: a screen that stands still paints nothing.
    bool pending = false;
    bool withdrawn = false;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        const auto next = std::next(entry);
        const Entry& cell = entry->second;
        // With the latest ask at 1500, a cell last asked for at 1000 is withdrawn (500 > 400), one
        // asked for at 1100 is not. Entries without a wanted shape serve image() only and are left
        // to retain().
        if (cell.watcher && cell.wanted && m_lastAsked - cell.lastAsked > kUnseenMilliseconds) {
            drop(entry);
            withdrawn = true;
        } else {
            pending = pending || cell.watcher != nullptr;
        }
        entry = next;
    }
    if (!pending) {
        m_withdrawTimer.stop();
    }
    // Emitted after the loop, because a direct repaint could insert entries and invalidate its
    // iterators.
    if (withdrawn) {
        // A repaint of part of the grid (a hovered cell) may have left cells on screen unasked: the
        // whole grid paints again and those ask anew.
        emit pictureArrived();
    }
}

// Ask times already stored are not converted, so the clock has to be set before the first ask.
void CellThumbnails::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

// Loading entries count too. The entry just asked for is at the front of the list and so survives,
// which lets callers go on using their reference.
void CellThumbnails::trim()
{
    while (m_entries.size() > kCapacity) {
        drop(m_entries.find(m_recency.back()));
    }
}

qint64 CellThumbnails::pictureKey(QSize size, double radius, const PhotoAsset& photo, bool fit, qreal ratio,
                                  const std::optional<std::filesystem::path>& sourceURL)
{
    const Entry& entry = paintedEntry(photo, Shape{size, radius, fit, ratio}, sourceURL);
    // While a resized picture loads this is still the old picture's key, matching the stretched
    // one that paint() draws.
    return entry.picture.isNull() ? 0 : entry.picture.cacheKey();
}

void CellThumbnails::paint(QPainter& painter, const QRect& rect, double radius, const PhotoAsset& photo,
                           bool fit, const QWidget* widget,
                           const std::optional<std::filesystem::path>& sourceURL)
{
    const Shape wanted{rect.size(), radius, fit, painter.device()->devicePixelRatioF()};
    const Entry& entry = paintedEntry(photo, wanted, sourceURL);
    if (!entry.picture.isNull()) {
        if (entry.pictureShape == wanted) {
            painter.drawPixmap(rect.topLeft(), entry.picture);
        } else {
            // Any difference in shape leads here, even if only the radius or the device ratio
            // changed. The saved state keeps the smoothing hint from leaking into the caller's
            // painter.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(rect, entry.picture);
            painter.restore();
        }
        return;
    }
    // Every placeholder of a grid looks alike: its strokes are drawn once and copied.
    const bool missing = photo.state == AssetState::missing;
    const QColor color = design::UlvaraPalette::inkMuted.resolve(widget);
    // The ink colour is in the key, so a change of palette draws a new placeholder instead of
    // reusing the old one.
    design::drawKeptPicture(
        painter, rect, QStringLiteral("placeholder|%1|%2|%3").arg(radius).arg(missing).arg(color.rgba()),
        [&](QPainter& target, const QRectF& bounds) {
            design::drawRoundedRectPicture(target, bounds.toRect(), radius, thumbnailGround());
            target.setRenderHint(QPainter::Antialiasing);
            paintThumbnailPlaceholder(target, bounds.toRect(), missing, false, color);
        });
}

} // namespace ulv

#include "moc_CellThumbnails.cpp"
