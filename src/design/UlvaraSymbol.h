#pragma once

// An icon as a widget: a symbol (from the icon set or a drawn one, see paintNamedSymbol) drawn in a
// named colour, centred in a fixed frame. It follows the window's appearance. Main thread.

#include "design/UlvaraPalette.h"

#include <QWidget>

#include <string>

namespace ulv::design {

class UlvaraSymbol : public QWidget
{
public:
    // `side`: the icon's size in pixels; `frame`: the widget's size (the icon is centred in it).
    UlvaraSymbol(std::string name, int side, const DynamicColor& color, QSize frame,
                 QWidget* parent = nullptr);

    const std::string& name() const { return m_name; }
    void setName(std::string name);
    void setColor(const DynamicColor& color, double opacity = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_name;
    int m_side;
    DynamicColor m_color;
    double m_opacity = 1.0;
};

} // namespace ulv::design
