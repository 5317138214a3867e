/*
 * Draws a landscape from fixed fractions of its size and wears it down into an old print, keeping
 * the strokes that cover the damage. agedPicture works on its own copy: it changes the tones pixel
 * by pixel first and paints the scratches last, so the scratches are neither faded nor grained.
 * Each scratch and its stroke come from the same points, which keeps the two matched whatever the
 * picture's size. writeJpeg then puts a picture on disk, and nothing is remembered between calls.
 */
#include "RestorationTestSupport.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <random>

namespace ulv::test {

// Shapes are painted from back to front, each covering what lies behind it, so their order
// matters.
QImage landscapePicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width;
    const double h = height;
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(1, QColor(230, 200, 160));
    // A new QImage holds undefined pixels; this fill covers them all, and below 60 % of the height
    // the gradient keeps its last colour.
    painter.fillRect(picture.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 230, 170));
    painter.drawEllipse(QPointF(w * 0.78, h * 0.22), h * 0.08, h * 0.08);
    QPainterPath far;
    far.moveTo(0, h * 0.55);
    far.cubicTo(w * 0.3, h * 0.38, w * 0.6, h * 0.62, w, h * 0.45);
    far.lineTo(w, h);
    far.lineTo(0, h);
    painter.setBrush(QColor(90, 120, 90));
    painter.drawPath(far);
    QPainterPath near;
    near.moveTo(0, h * 0.75);
    near.cubicTo(w * 0.4, h * 0.6, w * 0.7, h * 0.85, w, h * 0.7);
    near.lineTo(w, h);
    near.lineTo(0, h);
    QLinearGradient grass(0, h * 0.6, 0, h);
    grass.setColorAt(0, QColor(120, 150, 70));
    grass.setColorAt(1, QColor(60, 90, 40));
    painter.setBrush(grass);
    painter.drawPath(near);
    // A house with a roof and a window, and a tree beside it.
    painter.setBrush(QColor(200, 180, 150));
    painter.drawRect(QRectF(w * 0.22, h * 0.52, w * 0.16, h * 0.16));
    painter.setBrush(QColor(140, 60, 50));
    painter.drawPolygon(
        QPolygonF{QPointF(w * 0.2, h * 0.53), QPointF(w * 0.3, h * 0.42), QPointF(w * 0.4, h * 0.53)});
    painter.setBrush(QColor(60, 70, 90));
    painter.drawRect(QRectF(w * 0.27, h * 0.57, w * 0.04, h * 0.05));
    painter.setBrush(QColor(90, 60, 40));
    painter.drawRect(QRectF(w * 0.58, h * 0.5, w * 0.02, h * 0.16));
    painter.setBrush(QColor(50, 100, 50));
    painter.drawEllipse(QPointF(w * 0.59, h * 0.46), w * 0.07, h * 0.09);
    return picture;
}

AgedPicture agedPicture(const QImage& clean, unsigned seed)
{
    AgedPicture aged;
    aged.picture = clean.convertToFormat(QImage::Format_RGB32);
    const int width = aged.picture.width();
    const int height = aged.picture.height();
    // Grain is drawn once per pixel in row order, so the same seed and size repeat the same
    // pattern.
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0.0, 7.0);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(aged.picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Grain, and the edges of the print darkened as an old scan shows them.
            const double u = 2.0 * x / width - 1.0;
            const double v = 2.0 * y / height - 1.0;
            const double vignette = 1.0 - 0.18 * (u * u + v * v);
            // One value serves all three channels, so the grain is grey. A corner, where u and v
            // are -1, has a vignette of 0.64 and loses 14.4 levels.
            const double noise = grain(random) - 40 * (1 - vignette);
            // Faded: the tones pressed between a lifted black and a dulled white, tinted warm.
            const auto fade = [&](int value, double tint) {
                // With no noise, white becomes 206, 195, 170 and black 55 in each channel.
                return std::clamp(static_cast<int>(55 + value * 0.55 * tint + noise), 0, 255);
            };
            row[x] = qRgb(fade(qRed(row[x]), 1.08), fade(qGreen(row[x]), 1.0), fade(qBlue(row[x]), 0.82));
        }
    }
    // Three light scratches, each covered by a stroke twice as wide.
    const std::vector<std::vector<BrushPoint>> paths = {
        {{0.12, 0.85}, {0.3, 0.6}, {0.42, 0.35}},
        {{0.55, 0.9}, {0.62, 0.55}},
        {{0.7, 0.3}, {0.9, 0.22}},
    };
    QPainter painter(&aged.picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const double lineWidth = std::max(1.5, std::min(width, height) * 0.004);
    painter.setPen(QPen(QColor(240, 236, 225), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const auto& points : paths) {
        // Brush points count y from the bottom and the painter from the top: 0.85 in a height of
        // 1000 is row 150.
        QPainterPath path(QPointF(points[0].x * width, (1 - points[0].y) * height));
        for (std::size_t i = 1; i < points.size(); ++i) {
            path.lineTo(points[i].x * width, (1 - points[i].y) * height);
        }
        painter.drawPath(path);
        HealingStroke stroke;
        stroke.points = points;
        // The radius is a fraction of the shorter side: at 1500 x 1000 the line is 4 pixels wide
        // and the radius 0.006, or 6 pixels.
        stroke.radius = lineWidth * 1.5 / std::min(width, height);
        aged.scratches.push_back(stroke);
    }
    return aged;
}

void writeJpeg(const std::filesystem::path& file, const QImage& picture)
{
    // QImage::save does not create missing folders.
    std::filesystem::create_directories(file.parent_path());
    picture.save(QString::fromStdString(file.string()), "JPG", 95);
}

} // namespace ulv::test
