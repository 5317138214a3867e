#pragma once

// A panel of the surface colour with rounded corners, optionally edged with a hairline: the cards
// of sheets and overlays and the frame around an editor. It paints only itself; its children are
// laid out by the caller. Main thread.

#include <QWidget>

namespace ulv::design {

class SurfacePanel : public QWidget
{
public:
    enum class Edge
    {
        none,
        hairline
    };

    explicit SurfacePanel(double radius, QWidget* parent = nullptr, Edge edge = Edge::none);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    Edge m_edge;
};

} // namespace ulv::design
