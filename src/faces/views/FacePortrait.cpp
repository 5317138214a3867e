/*
 * Reads face crops from disk and draws them filled and rounded, directly or through a two-level
 * cache. The cache keeps the decoded crop by file and, on top of it, the finished picture by file,
 * size and radius. The widget holds its one image itself and shares only the reading and drawing.
 */
#include "faces/views/FacePortrait.h"

#include "design/Symbols.h"
#include "design/UlvaraPalette.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace ulv::faces {

namespace {

constexpr int kPlaceholderSymbolSide = 34;

QImage readCrop(const std::filesystem::path& file)
{
    // The orientation stored in the file is applied, and a failed read comes back as a null image.
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

void paintFacePortrait(QPainter& painter, const QRectF& rect, const QImage* image, double radius,
                       const QWidget* widget)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    // Intersecting keeps the clip the caller had set.
    painter.setClipPath(clip, Qt::IntersectClip);
    if (image && !image->isNull()) {
        // A 100 × 200 crop in a 165 × 165 frame scales to 165 × 330; centred, it loses 82.5 at the
        // top and at the bottom.
        const QSizeF filled = QSizeF(image->size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(rect.center().x() - filled.width() / 2,
                                 rect.center().y() - filled.height() / 2, filled.width(), filled.height()),
                          *image);
    } else {
        QColor fill = design::UlvaraPalette::inkMuted.resolve(widget);
        fill.setAlphaF(0.08f);
        painter.fillRect(rect, fill);
        design::drawSymbol(painter, "person.crop.circle", rect, kPlaceholderSymbolSide,
                           design::UlvaraPalette::inkMuted.resolve(widget));
    }
    painter.restore();
}

const QImage* FacePortraitCache::image(const std::filesystem::path& file)
{
    const QString key = QString::fromStdString(file.string());
    if (QImage* kept = m_images.object(key)) {
        return kept->isNull() ? nullptr : kept;
    }
    auto* read = new QImage(readCrop(file));
    const int cost = std::max(1, static_cast<int>(read->sizeInBytes() / 1024));
    const bool found = !read->isNull();
    m_images.insert(key, read, cost);
    // The cache deletes an image that costs more than its whole limit, so the pointer is looked up
    // again instead of returned from the read. A returned pointer lasts only until a later insert
    // pushes it out.
    return found ? m_images.object(key) : nullptr;
}

const QImage* FacePortraitCache::filled(const std::filesystem::path& file, QSize size, double radius)
{
    const QString key = QString::fromStdString(file.string()) +
                        QStringLiteral("@%1x%2r%3").arg(size.width()).arg(size.height()).arg(radius);
    if (QImage* kept = m_filled.object(key)) {
        return kept;
    }
    const QImage* crop = image(file);
    // Nothing is stored here for a missing crop; the first cache already remembers it.
    if (!crop || size.isEmpty()) {
        return nullptr;
    }
    auto* rounded = new QImage(size, QImage::Format_ARGB32_Premultiplied);
    rounded->fill(Qt::transparent);
    QPainter painter(rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    painter.setClipPath(clip);
    const QSizeF fill = QSizeF(crop->size()).scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF((size.width() - fill.width()) / 2, (size.height() - fill.height()) / 2,
                             fill.width(), fill.height()),
                      *crop);
    // Ended before the insert, which may delete the image the painter draws on.
    painter.end();
    m_filled.insert(key, rounded, std::max(1, static_cast<int>(rounded->sizeInBytes() / 1024)));
    return m_filled.object(key);
}

FacePortrait::FacePortrait(std::filesystem::path file, double radius, QWidget* parent)
    : QWidget(parent), m_radius(radius)
{
    setFile(std::move(file));
}

void FacePortrait::setFile(std::filesystem::path file)
{
    m_file = std::move(file);
    m_image = m_file.empty() ? QImage() : readCrop(m_file);
    update();
}

void FacePortrait::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFacePortrait(painter, QRectF(rect()), hasImage() ? &m_image : nullptr, m_radius, this);
}

} // namespace ulv::faces
