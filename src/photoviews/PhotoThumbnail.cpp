/*
 * Loads the thumbnail of one photo in the background and paints it, or a placeholder, into a
 * widget. Most setters, the show event and the store's offline signal lead to reloadIfChanged,
 * which compares the current load identity with that of the last started load and calls startLoad
 * when they differ. startLoad asks requestThumbnail for a render, and its watcher later fills
 * m_image and schedules a repaint. At most one watcher exists at a time, and m_loadedIdentity must
 * describe the load it belongs to. The free functions do the deciding and the drawing without a
 * widget, so other views can follow the same rules.
 */
#include "photoviews/PhotoThumbnail.h"

#include "media/PhotoRenderer.h"
#include "photoviews/ThumbnailPlaceholder.h"
#include "platform/OnDemandReaders.h"
#include "store/PhotoStore.h"

#include <QPainter>

#include <cstdio>

namespace ulv {

std::string thumbnailLoadIdentity(const PhotoAsset& photo, bool showOriginal, bool large,
                                  const std::optional<std::filesystem::path>& sourceURL, bool offline)
{
    const Adjustments& e = photo.personal.edits;
    // %a writes every double exactly, so any change of any edit changes the text.
    char edits[512];
    // The buffer is large enough: eight %a texts of at most 24 characters, an integer of at most
    // 20, one digit and nine commas make 222 characters. An exposure of 0.5, for example, becomes
    // 0x1p-1.
    std::snprintf(edits, sizeof edits, "%lld,%a,%a,%a,%a,%a,%a,%a,%a,%d",
                  static_cast<long long>(e.quarterTurns), e.exposure, e.contrast, e.saturation, e.warmth,
                  e.highlights, e.shadows, e.sharpness, e.noise, e.cropSquare ? 1 : 0);
    std::string text = photo.id.toString() + "|" + photo.sha256 + "|" + edits;
    // The match is added only when there is one, so a photo without a match differs from one whose
    // match holds only zeros. The semicolons keep the gain list apart from the bias list.
    if (e.colorMatch) {
        text += ";match";
        for (const auto* list : {&e.colorMatch->gain, &e.colorMatch->bias}) {
            text += ";";
            for (double value : *list) {
                char number[40];
                std::snprintf(number, sizeof number, "%a,", value);
                text += number;
            }
        }
    }
    text += std::string("|") + (showOriginal ? "true" : "false") + "|" + (large ? "true" : "false") + "|" +
            rawText(photo.state) + "|" + (sourceURL ? sourceURL->string() : std::string()) + "|" +
            (offline ? "offline" : "online");
    return text;
}

PhotoThumbnail::PhotoThumbnail(PhotoStore& store, PhotoAsset photo, bool fit, bool large, bool showOriginal,
                               std::optional<std::filesystem::path> sourceURL, QWidget* parent)
    : QWidget(parent), m_store(store), m_photo(std::move(photo)), m_fit(fit), m_large(large),
      m_showOriginal(showOriginal), m_sourceURL(std::move(sourceURL))
{
    setObjectName("photoThumbnail");
    setAccessibleName(QString::fromStdString(m_photo.displayName()));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Going offline changes the last part of the identity, so a visible thumbnail without a source
    // file drops its picture for the placeholder, and loads again when the library is back.
    connect(&m_store, &PhotoStore::offlineChanged, this, &PhotoThumbnail::reloadIfChanged);
}

PhotoThumbnail::~PhotoThumbnail()
{
    // Destroying a watcher does not cancel its future, so a render still waiting for its turn
    // would run for nobody.
    dropLoad();
}

void PhotoThumbnail::setPhoto(PhotoAsset photo)
{
    m_photo = std::move(photo);
    setAccessibleName(QString::fromStdString(m_photo.displayName()));
    // No repaint is asked for here: of the photo, painting uses only the state besides the
    // picture, and a new state changes the identity.
    reloadIfChanged();
}

void PhotoThumbnail::setShowOriginal(bool showOriginal)
{
    m_showOriginal = showOriginal;
    reloadIfChanged();
}

void PhotoThumbnail::setFit(bool fit)
{
    m_fit = fit;
    // The fit is not part of the identity. The loaded image holds the whole picture and is fitted
    // or cut while painting, so a repaint is enough.
    update();
}

void PhotoThumbnail::setSourceURL(std::optional<std::filesystem::path> sourceURL)
{
    m_sourceURL = std::move(sourceURL);
    reloadIfChanged();
}

void PhotoThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up with changes made while hidden, which reloadIfChanged ignored.
    reloadIfChanged();
}

void PhotoThumbnail::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Off screen: the running load is dropped, and the next appearance loads again (from the cache).
    if (m_watcher) {
        dropLoad();
        // Without this the next show would find an unchanged identity and stay on the placeholder.
        // A finished load has no watcher, so its picture and identity survive hiding and need no
        // new load.
        m_loadedIdentity.clear();
    }
}

void PhotoThumbnail::reloadIfChanged()
{
    if (!isVisible()) {
        return;
    }
    // The identity is recorded when a load starts, not when it ends. Repeated calls during a load
    // therefore do not restart it, and a load that failed is not tried again until something in
    // the identity changes.
    if (thumbnailLoadIdentity(m_photo, m_showOriginal, m_large, m_sourceURL, m_store.offline()) !=
        m_loadedIdentity) {
        startLoad();
    }
}

void PhotoThumbnail::dropLoad()
{
    if (m_watcher) {
        // Disconnecting comes first, so that the cancelled load can no longer reach the finished
        // handler, which uses m_watcher without checking it.
        m_watcher->disconnect(this);
        // A request that has not had its turn yet is skipped by the renderer.
        m_watcher->future().cancel();
        m_watcher.reset();
    }
}

void PhotoThumbnail::startLoad()
{
    dropLoad();
    m_loadedIdentity =
        thumbnailLoadIdentity(m_photo, m_showOriginal, m_large, m_sourceURL, m_store.offline());
    // The old picture goes at once, since it may show another photo or other edits. update() only
    // schedules the paint, so a caption found further down is still in time for it.
    m_image = QImage();
    m_missingReader.clear();
    update();

    std::optional<QFuture<QImage>> request =
        requestThumbnail(m_store, m_photo, m_large, m_showOriginal, m_sourceURL);
    if (!request) {
        // An available photo that gets no request, as in an offline library, keeps the usual
        // caption. Only in these two states can a missing reader be the reason.
        if (m_photo.state == AssetState::damaged || m_photo.state == AssetState::unsupported) {
            findMissingReader();
        }
        // Here the signal is sent before the setter or show event that caused the load has
        // returned; after a render it comes later, from the event loop.
        emit loadFinished();
        return;
    }
    m_watcher = std::make_unique<QFutureWatcher<QImage>>();
    connect(m_watcher.get(), &QFutureWatcher<QImage>::finished, this, [this] {
        const QFuture<QImage> future = m_watcher->future();
        // A future that ended without a result has nothing to fetch, and m_image then stays null,
        // as startLoad left it. A null image as result counts as a failure in the same way.
        if (future.resultCount() > 0) {
            m_image = future.result();
        }
        m_watcher.reset();
        if (m_image.isNull()) {
            findMissingReader();
        }
        update();
        emit loadFinished();
    });
    // Set only after connecting, so that the finished signal of a render that is already done is
    // not missed.
    m_watcher->setFuture(*request);
}

void PhotoThumbnail::findMissingReader()
{
    // Only a large view has a caption. Its decoding has tried the library already, unless the catalog
    // had marked the photo unreadable: then this loads it, once, as opening the photo would.
    if (!m_large) {
        return;
    }
    const std::filesystem::path file = m_sourceURL.value_or(std::filesystem::path(m_photo.relativePath));
    // Without a text the caption stays empty, as startLoad left it, and the placeholder shows its
    // usual one.
    if (const std::optional<std::string> text = missingReaderText(file, m_photo.kind == "video")) {
        m_missingReader = QString::fromStdString(*text);
    }
}

void PhotoThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintThumbnail(painter, rect(), m_image, m_photo, m_fit, m_large, thumbnailPlaceholderColor(this),
                   m_missingReader);
}

std::optional<QFuture<QImage>> requestThumbnail(const PhotoStore& store, const PhotoAsset& photo, bool large,
                                                bool showOriginal,
                                                const std::optional<std::filesystem::path>& sourceURL)
{
    // A source file lifts the offline rule but not the state rule: a damaged photo gets no request
    // even when its file is given.
    if (photo.state != AssetState::available || (store.offline() && !sourceURL)) {
        return std::nullopt;
    }
    const std::optional<std::filesystem::path> file = sourceURL ? sourceURL : store.fileURL(photo);
    if (!file) {
        return std::nullopt;
    }
    // Default adjustments stand for the unedited picture.
    const Adjustments edits = showOriginal ? Adjustments{} : photo.personal.edits;
    return PhotoRenderer::shared().thumbnail(*file, photo.sha256, edits, photo.kind == "video",
                                             large ? PhotoThumbnail::kLargePixels
                                                   : PhotoThumbnail::kGridPixels);
}

void paintThumbnail(QPainter& painter, const QRect& rect, const QImage& image, const PhotoAsset& photo,
                    bool fit, bool large, const QColor& placeholderColor, const QString& caption)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, thumbnailGround());
    if (image.isNull()) {
        paintThumbnailPlaceholder(painter, rect, photo.state == AssetState::missing, large, placeholderColor,
                                  caption);
        painter.restore();
        return;
    }
    QSizeF drawn = image.size();
    // A 600 x 400 image in a 200 x 200 rectangle becomes 200 x 133.3 with fit, leaving bands of
    // 33.3 above and below. Without fit it becomes 300 x 200 and starts 50 to the left of the
    // rectangle, so 50 are cut on either side.
    drawn.scale(rect.size(), fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    const QRectF target(rect.x() + (rect.width() - drawn.width()) / 2,
                        rect.y() + (rect.height() - drawn.height()) / 2, drawn.width(), drawn.height());
    // Intersecting keeps a clip the caller has set, where replacing it would let the picture paint
    // outside it.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawImage(target, image);
    painter.restore();
}

} // namespace ulv

#include "moc_PhotoThumbnail.cpp"
