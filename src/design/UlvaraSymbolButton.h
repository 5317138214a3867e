#pragma once

// A plain (borderless) button that shows only a symbol in a named colour, such as the clear button of
// a search field. Main thread.

#include "design/UlvaraPalette.h"

#include <QAbstractButton>

#include <string>

namespace ulv::design {

class UlvaraSymbolButton : public QAbstractButton
{
public:
    UlvaraSymbolButton(std::string symbol, int side, const DynamicColor& color, QSize frame,
                       QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    int m_side;
    DynamicColor m_color;
    QSize m_frame;
};

} // namespace ulv::design
