#pragma once

// The decorative background behind the main window and several sheets: the canvas colour with three
// large blurred glows of the accent and violet colours. It takes no clicks and is not announced to
// assistive technology. Main thread.

#include "design/UlvaraPalette.h"

#include <QPixmap>
#include <QWidget>

#include <array>
#include <optional>

namespace ulv::design {

// One glow: a disc of `diameter` pixels in `color` at `opacity`, blurred with `blurRadius`, centred
// at the given fractions of the backdrop's width and height.
struct BackdropGlow
{
    const DynamicColor* color;
    double opacity;
    double diameter;
    double blurRadius;
    double centerX; // fraction of the width
    double centerY; // fraction of the height
};

inline constexpr std::array<BackdropGlow, 3> kBackdropGlows = {{
    {&UlvaraPalette::accent, 0.085, 500, 120, 0.12, 0.16},
    {&UlvaraPalette::violet, 0.12, 620, 140, 0.8, 0.3},
    {&UlvaraPalette::accent, 0.05, 340, 95, 0.68, 0.95},
}};

// The centres of the three glows in a backdrop of `size` (positions scale with the size; diameters
// and blur do not).
std::array<QPointF, 3> backdropGlowCenters(QSizeF size);

// Paints the backdrop into `rect` in `appearance`.
void paintBackdrop(QPainter& painter, const QRectF& rect, std::optional<Appearance> appearance);

class UlvaraBackdrop : public QWidget
{
public:
    explicit UlvaraBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The glows are drawn once for each size and appearance; a paint copies the damaged part.
    QPixmap m_cache;
    std::optional<Appearance> m_cachedAppearance;
};

} // namespace ulv::design
