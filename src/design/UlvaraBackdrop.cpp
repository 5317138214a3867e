/*
 * Paints a canvas colour with soft glows, computing the blur as a formula instead of filtering an
 * image. Each glow is a disc whose blurred brightness is sampled along its radius and kept as
 * gradient stops. paintBackdrop() combines those stops with the colour and opacity, and the widget
 * keeps the finished picture in a pixmap until its pixel size, ratio or appearance changes.
 */
#include "design/UlvaraBackdrop.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <numbers>
#include <vector>

namespace ulv::design {

namespace {

// The blur radius is taken as twice the Gaussian's standard deviation.
double sigmaOf(double blurRadius)
{
    return blurRadius / 2.0;
}

// How much of a circle of radius `rho`, centred `d` from the disc's centre, lies inside a disc of
// radius `r`.
double arcInside(double rho, double d, double r)
{
    if (rho <= r - d) {
        return 1.0;
    }
    if (rho >= r + d || rho <= d - r) {
        return 0.0;
    }
    // The law of cosines gives half the angle of the arc inside. With rho, d and r all 10, c is
    // 0.5, the half-angle 60 degrees and the result one third. The tests above have already dealt
    // with d = 0, so nothing is divided by zero.
    const double c = (rho * rho + d * d - r * r) / (2.0 * rho * d);
    return std::acos(std::clamp(c, -1.0, 1.0)) / std::numbers::pi;
}

// The brightness of a uniformly filled disc of radius `r` after a Gaussian blur of `sigma`, at
// distance `d` from its centre (1 deep inside a large disc).
double blurredDisc(double d, double r, double sigma)
{
    // Sums rings around the sampled point, each weighted by the Gaussian's mass at that distance
    // and by its share inside the disc. Stopping at 4 sigma leaves out about 0.03 % of the mass.
    // `sigma` must be above zero.
    const int steps = 240;
    const double reach = 4.0 * sigma;
    const double step = reach / steps;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i) {
        const double rho = (i + 0.5) * step;
        sum += rho / (sigma * sigma) * std::exp(-rho * rho / (2.0 * sigma * sigma)) * arcInside(rho, d, r) *
               step;
    }
    return sum;
}

// The glow's brightness profile as gradient stops from the centre (0) to the end of the blur (1).
const std::vector<std::pair<double, double>>& glowProfile(const BackdropGlow& glow)
{
    static std::vector<std::vector<std::pair<double, double>>> profiles(kBackdropGlows.size());
    // The index is the element's offset in the array, so `glow` must be a reference into
    // kBackdropGlows, never a copy.
    const auto index = static_cast<std::size_t>(&glow - kBackdropGlows.data());
    auto& profile = profiles[index];
    if (profile.empty()) {
        const double r = glow.diameter / 2.0;
        const double sigma = sigmaOf(glow.blurRadius);
        // paintBackdrop() uses the same extent for its gradient radius; change both together, or
        // the stops land at the wrong distances. A diameter of 400 with a blur of 100 gives 200 +
        // 3 * 50 = 350.
        const double extent = r + 3.0 * sigma;
        const int stops = 48;
        for (int i = 0; i <= stops; ++i) {
            const double t = static_cast<double>(i) / stops;
            // The last stop is forced to zero so the ellipse ends without a visible rim.
            profile.emplace_back(t, i == stops ? 0.0 : blurredDisc(t * extent, r, sigma));
        }
    }
    return profile;
}

} // namespace

std::array<QPointF, 3> backdropGlowCenters(QSizeF size)
{
    std::array<QPointF, 3> centers;
    for (std::size_t i = 0; i < kBackdropGlows.size(); ++i) {
        centers[i] =
            QPointF(kBackdropGlows[i].centerX * size.width(), kBackdropGlows[i].centerY * size.height());
    }
    return centers;
}

void paintBackdrop(QPainter& painter, const QRectF& rect, std::optional<Appearance> appearance)
{
    painter.fillRect(rect, UlvaraPalette::canvas.resolve(appearance));
    const auto centers = backdropGlowCenters(rect.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < kBackdropGlows.size(); ++i) {
        const BackdropGlow& glow = kBackdropGlows[i];
        // The centres are relative to the rectangle's size, so its corner is added here.
        const QPointF center = rect.topLeft() + centers[i];
        const double extent = glow.diameter / 2.0 + 3.0 * sigmaOf(glow.blurRadius);
        QRadialGradient gradient(center, extent);
        const QColor color = glow.color->resolve(appearance);
        for (const auto& [position, brightness] : glowProfile(glow)) {
            gradient.setColorAt(position, withOpacity(color, glow.opacity * brightness));
        }
        painter.setBrush(gradient);
        painter.drawEllipse(center, extent, extent);
    }
    painter.restore();
}

UlvaraBackdrop::UlvaraBackdrop(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // paintEvent() covers the whole damaged area, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
}

void UlvaraBackdrop::paintEvent(QPaintEvent* event)
{
    const std::optional<Appearance> appearance = appearanceOf(this);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_cache.isNull() || m_cache.size() != pixels || m_cache.devicePixelRatioF() != ratio ||
        m_cachedAppearance != appearance) {
        m_cache = QPixmap(pixels);
        // Set before painting, so the painter works in the widget's logical coordinates.
        m_cache.setDevicePixelRatio(ratio);
        QPainter cachePainter(&m_cache);
        paintBackdrop(cachePainter, QRectF(rect()), appearance);
        m_cachedAppearance = appearance;
    }
    QPainter painter(this);
    const QRect damaged = event->rect();
    // Only the damaged part is copied. The source is in device pixels: at ratio 2, a rectangle at
    // (10, 20) is read from (20, 40).
    painter.drawPixmap(damaged, m_cache,
                       QRectF(QPointF(damaged.topLeft()) * ratio, QSizeF(damaged.size()) * ratio));
}

} // namespace ulv::design
