/*
 * Turns bundled SVG files into tinted pixmaps. The other drawing functions go through
 * symbolPixmap(), which renders a symbol once for each combination of path, side, colour and pixel
 * ratio and then answers from a shared cache.
 */
#include "design/Symbols.h"

#include <QCache>
#include <QFile>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>

#include <cmath>

namespace ulv::design {

namespace {

QString resourcePath(std::string_view name)
{
    return QStringLiteral(":/ulv/icons/%1.svg")
        .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace

bool hasSymbol(std::string_view name)
{
    return QFile::exists(resourcePath(name));
}

QPixmap symbolPixmap(std::string_view name, int side, const QColor& color, qreal devicePixelRatio)
{
    // Each entry has the default cost of 1, so at most 256 pixmaps stay; the least recently used
    // go first.
    static QCache<QString, QPixmap> cache(256);
    const QString path = resourcePath(name);
    const QString key =
        QStringLiteral("%1/%2/%3/%4").arg(path).arg(side).arg(color.rgba(), 0, 16).arg(devicePixelRatio);
    if (const QPixmap* cached = cache.object(key)) {
        return *cached;
    }
    QSvgRenderer renderer(path);
    // Failures return before the insert, so they are not cached and a later call tries the file
    // again.
    if (!renderer.isValid() || side <= 0) {
        return {};
    }
    // Rounded up so a fractional ratio loses no edge: 15 at 1.25 is 18.75, giving 19 pixels.
    const int pixels = static_cast<int>(std::ceil(side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // The icons are single-coloured shapes: keep their coverage, take the caller's colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    // The painter's scope has ended by here, so the image is complete before it is converted.
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, new QPixmap(pixmap));
    return pixmap;
}

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& rect, int side, const QColor& color)
{
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = symbolPixmap(name, side, color, ratio);
    if (pixmap.isNull()) {
        return;
    }
    const QPointF topLeft(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0);
    // The target is in logical units and the source in the pixmap's own pixels, so a side of 16 at
    // ratio 2 copies 32 by 32.
    painter.drawPixmap(QRectF(topLeft, QSizeF(side, side)), pixmap, QRectF(pixmap.rect()));
}

QIcon symbolIcon(std::string_view name, const QColor& color, int side)
{
    QIcon icon;
    // QIcon ignores empty pixmaps, so an unknown name yields a null icon.
    icon.addPixmap(symbolPixmap(name, side, color, 1.0));
    icon.addPixmap(symbolPixmap(name, side, color, 2.0));
    return icon;
}

} // namespace ulv::design
