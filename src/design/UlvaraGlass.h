#pragma once

// The glass panel: a rounded translucent panel behind any content (the sidebar column, the search
// field, the sign-in card). Without system glass on this platform it is always the fallback look: the
// surface colour at partial opacity with a light stroke; with reduced transparency an opaque surface
// with a hairline stroke. Main thread.

#include <QWidget>

namespace ulv::design {

// The opacity of the surface colour that stands in for the thin system material.
inline constexpr double kGlassFillOpacity = 0.62;

// Paints the panel into `rect` for content shown in `widget` (its appearance).
void paintGlass(QPainter& painter, const QRectF& rect, double radius, const QWidget* widget);

// A container that draws the glass panel behind its children; its layout is the caller's.
class UlvaraGlass : public QWidget
{
public:
    explicit UlvaraGlass(double radius, QWidget* parent = nullptr);

    double radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
};

} // namespace ulv::design
