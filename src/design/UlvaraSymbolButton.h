#pragma once

// A plain (borderless) button that shows only a symbol in a named colour (from the icon set or a drawn
// one), such as the clear button of a search field. Drawn at 0.38 while disabled. Main thread.

#include "design/UlvaraPalette.h"

#include <QAbstractButton>

#include <string>

namespace ulv::design {

// How the button answers the pointer: dimmed while pressed, or drawn in the accent colour while
// hovered (the quieter buttons of the library's toolbars).
enum class SymbolButtonFeedback
{
    dimWhilePressed,
    accentWhileHovered
};

class UlvaraSymbolButton : public QAbstractButton
{
public:
    UlvaraSymbolButton(std::string symbol, int side, const DynamicColor& color, QSize frame,
                       QWidget* parent = nullptr,
                       SymbolButtonFeedback feedback = SymbolButtonFeedback::dimWhilePressed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    int m_side;
    DynamicColor m_color;
    QSize m_frame;
    SymbolButtonFeedback m_feedback;
};

} // namespace ulv::design
