#pragma once

// The brand mark: a gradient tile with the aperture icon beside "ULV Fotos" and "ULVARA OS". Compact
// in the sidebar, full on the launch gate. Main thread.

#include <QWidget>

namespace ulv::design {

struct BrandMetrics
{
    int symbolSide;
    double tileSide;
    double tileRadius;
    double nameSize;
};
BrandMetrics brandMetrics(bool compact);

class UlvaraBrand : public QWidget
{
public:
    explicit UlvaraBrand(bool compact, QWidget* parent = nullptr);

    bool compact() const { return m_compact; }
    // Room kept around the tile for its shadow; containers may take it off their own padding.
    QMargins shadowMargins() const;
    // The tile inside the widget.
    QRectF tileRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_compact;
};

} // namespace ulv::design
