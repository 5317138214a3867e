/*
 * Builds rounded rectangle paths with smooth corners, fills and strokes them, and makes blurred
 * shadow images from them. The path function is the base: the fill and stroke helpers draw its
 * result, and the shadow fills it into a transparent image that is then blurred. Pictures and
 * shadows are kept in static caches under text keys, so a repeated look is copied instead of
 * painted again. Those caches are shared by every caller and have no lock, so their users must
 * stay on one thread.
 */
#include "design/Shapes.h"

#include <QBrush>
#include <QCache>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace ulv::design {

namespace {

// How far the corner curve reaches along each edge, in radii (the usual reconstruction of smooth
// corners with three cubic segments per corner).
constexpr double kCornerReach = 1.52866483;

// One corner drawn from the end of the previous edge to the start of the next, in a frame where the
// corner point is the origin, `u` points back along the incoming edge and `v` along the outgoing
// edge; the points are given in radii as (along u, along v).
void addCorner(QPainterPath& path, QPointF corner, QPointF u, QPointF v, double r)
{
    // Because each point is built from `u` and `v`, one set of numbers serves the four corners;
    // the caller turns the frame instead.
    const auto at = [&](double a, double b) { return corner + u * (a * r) + v * (b * r); };
    // Draws the straight edge from where the previous corner ended; its length is zero when the
    // two corners meet.
    path.lineTo(at(kCornerReach, 0));
    path.cubicTo(at(1.08849323, 0), at(0.86840689, 0), at(0.66993427, 0.06549600));
    path.cubicTo(at(0.37318519, 0.18306213), at(0.18306213, 0.37318519), at(0.06549600, 0.66993427));
    path.cubicTo(at(0, 0.86840689), at(0, 1.08849323), at(0, kCornerReach));
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    // Two corners share each side, so the reach of both must fit in the shorter one. In a 100 by
    // 40 rectangle a radius of 20 is cut to 20 / 1.52866483, about 13.1, and the curves meet at
    // the middle of the short sides. A negative radius or an empty rectangle gives 0, a plain
    // rectangle.
    const double r =
        std::max(0.0, std::min(radius, std::min(rect.width(), rect.height()) / 2.0 / kCornerReach));
    if (r <= 0.0) {
        path.addRect(rect);
        return path;
    }
    const QPointF right(1, 0);
    const QPointF down(0, 1);
    // Starts where the top left corner will end, then goes clockwise, so the last corner arrives
    // back at this point.
    path.moveTo(rect.left() + kCornerReach * r, rect.top());
    addCorner(path, rect.topRight(), -right, down, r);
    addCorner(path, rect.bottomRight(), -down, -right, r);
    addCorner(path, rect.bottomLeft(), right, -down, r);
    addCorner(path, rect.topLeft(), down, right, r);
    path.closeSubpath();
    return path;
}

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush)
{
    painter.fillPath(continuousRoundedRect(rect, radius), brush);
}

void strokeRoundedRectInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color,
                             double lineWidth)
{
    if (color.alpha() == 0 || lineWidth <= 0) {
        return;
    }
    // The pen is centred on the path, so moving the path in by half the width keeps the line
    // within `rect`: a 2 pixel line follows the path 1 pixel in and covers pixels 0 to 2. The
    // radius shrinks by the same amount, to keep the outer edge near the corner a fill of `rect`
    // has.
    const double inset = lineWidth / 2.0;
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset));
    painter.restore();
}

// `paint` must draw relative to the rectangle it is given, which starts at 0, 0 for a picture but
// at `rect` when painting directly. `key` must name everything else that changes the look; only
// the size and the pixel ratio are added here.
void drawKeptPicture(QPainter& painter, const QRect& rect, const QString& key,
                     const std::function<void(QPainter&, const QRectF&)>& paint)
{
    const auto direct = [&] {
        painter.save();
        paint(painter, rect);
        painter.restore();
    };
    // A kept picture is copied pixel for pixel, so scaling, rotation or a fractional offset would
    // blur it; these cases paint directly.
    const QTransform& transform = painter.worldTransform();
    if (rect.isEmpty() || transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::round(transform.dx()) || transform.dy() != std::round(transform.dy())) {
        direct();
        return;
    }
    // A grid's tiles have a few looks; a picture of a large tile takes some 160 KiB.
    static QCache<QString, QPixmap> pictures(8 * 1024);
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QString fullKey = key + QLatin1Char('|') + QString::number(rect.width()) + QLatin1Char('x') +
                            QString::number(rect.height()) + QLatin1Char('@') + QString::number(ratio);
    const QPixmap* picture = pictures.object(fullKey);
    if (picture == nullptr) {
        auto made = std::make_unique<QPixmap>(rect.size() * ratio);
        made->setDevicePixelRatio(ratio);
        made->fill(Qt::transparent);
        {
            QPainter shape(made.get());
            paint(shape, QRectF(QPointF(0, 0), QSizeF(rect.size())));
        }
        // In KiB at four bytes a pixel: 200 by 200 pixels cost 156. At least 1, so that tiny
        // pictures also count towards the limit.
        const int cost = std::max(1, static_cast<int>(qint64(made->width()) * made->height() * 4 / 1024));
        picture = made.get();
        // The cache takes ownership even when it refuses the picture, which it then deletes.
        // `picture` dangles in that case and must not be drawn.
        if (!pictures.insert(fullKey, made.release(), cost)) {
            // Larger than the whole cache: drawn directly.
            direct();
            return;
        }
    }
    painter.drawPixmap(rect.topLeft(), *picture);
}

void drawRoundedRectPicture(QPainter& painter, const QRect& rect, double radius, const QColor& fill,
                            const QColor& line, double lineWidth)
{
    // An invalid line colour puts zeros for both colour and width, so calls without a line share
    // one picture whatever width they pass.
    const QString key = QStringLiteral("rounded|%1|%2|%3|%4")
                            .arg(radius)
                            .arg(fill.rgba())
                            .arg(line.isValid() ? line.rgba() : 0)
                            .arg(line.isValid() ? lineWidth : 0);
    drawKeptPicture(painter, rect, key, [&](QPainter& target, const QRectF& bounds) {
        target.setRenderHint(QPainter::Antialiasing);
        if (fill.alpha() > 0) {
            fillRoundedRect(target, bounds, radius, fill);
        }
        if (line.isValid()) {
            strokeRoundedRectInside(target, bounds, radius, line, lineWidth);
        }
    });
}

// Blurring uses a sigma of half the blur radius, so this leaves three sigmas and a spare pixel on
// each side: a radius of 10 gives 16.
int shadowMargin(double blurRadius)
{
    return static_cast<int>(std::ceil(blurRadius * 1.5)) + 1;
}

void gaussianBlur(QImage& image, double sigma)
{
    if (sigma <= 0.0 || image.isNull()) {
        return;
    }
    // Premultiplied, so transparent pixels add no colour of their own to the averages.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box blurs of these widths approximate the Gaussian (W. Jarosz, "Fast image convolutions").
    const int boxes = 3;
    // Box widths must be odd to have a centre pixel. For sigma 5 the ideal is about 10.05, so
    // `lower` is 9 and `upper` 11; `m` is 1.5, rounded to two passes of 9 and one of 11.
    const double ideal = std::sqrt(12.0 * sigma * sigma / boxes + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - boxes * lower * lower - 4.0 * boxes * lower - 3.0 * boxes) /
                     (-4.0 * lower - 4.0);
    const int lowerCount = static_cast<int>(std::lround(m));

    const int width = image.width();
    const int height = image.height();
    std::vector<std::array<int, 4>> line(static_cast<std::size_t>(std::max(width, height)));
    // Works from a copy of the line, since the results overwrite the pixels that later windows
    // still need. Positions beyond the ends count as transparent.
    const auto blurLine = [&](auto pixelAt, int length, int radius) {
        for (int i = 0; i < length; ++i) {
            const QRgb p = *pixelAt(i);
            line[static_cast<std::size_t>(i)] = {qAlpha(p), qRed(p), qGreen(p), qBlue(p)};
        }
        std::array<int, 4> sum{};
        const int window = 2 * radius + 1;
        const auto sample = [&](int i) -> const std::array<int, 4>& {
            static const std::array<int, 4> zero{};
            return (i < 0 || i >= length) ? zero : line[static_cast<std::size_t>(i)];
        };
        for (int i = -radius; i <= radius; ++i) {
            for (int c = 0; c < 4; ++c) {
                sum[static_cast<std::size_t>(c)] += sample(i)[static_cast<std::size_t>(c)];
            }
        }
        for (int i = 0; i < length; ++i) {
            *pixelAt(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            for (int c = 0; c < 4; ++c) {
                const auto k = static_cast<std::size_t>(c);
                // Slides the window one pixel on, so the cost per pixel doesn't grow with the
                // radius. With radius 4, going from pixel 0 to 1 adds pixel 5 and drops pixel -4.
                sum[k] += sample(i + radius + 1)[k] - sample(i - radius)[k];
            }
        }
    };
    for (int pass = 0; pass < boxes; ++pass) {
        const int radius = ((pass < lowerCount ? lower : upper) - 1) / 2;
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            blurLine([row](int i) { return row + i; }, width, radius);
        }
        for (int x = 0; x < width; ++x) {
            blurLine([&image, x](int i) { return reinterpret_cast<QRgb*>(image.scanLine(i)) + x; }, height,
                     radius);
        }
    }
}

// The image is larger than `size` by shadowMargin on each side, so the shape begins that far in
// from its top left.
QImage roundedRectShadow(QSizeF size, double radius, const QColor& color, double blurRadius,
                         qreal devicePixelRatio)
{
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(color.rgba(), 0, 16)
                            .arg(blurRadius)
                            .arg(devicePixelRatio);
    if (const QImage* cached = cache.object(key)) {
        return *cached;
    }
    const int margin = shadowMargin(blurRadius);
    const QSize pixels(
        (QSizeF(size.width() + 2 * margin, size.height() + 2 * margin) * devicePixelRatio).toSize());
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        fillRoundedRect(painter, QRectF(QPointF(margin, margin), size), radius, color);
    }
    // The image is in device pixels, so sigma is scaled as well.
    gaussianBlur(image, blurRadius / 2.0 * devicePixelRatio);
    // Set only after painting: a painter on an image that already has the ratio would apply it on
    // top of the scale above.
    image.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, new QImage(image));
    return image;
}

} // namespace ulv::design
