#pragma once

// A text label in a named colour, always plain text (file names, titles and error texts are shown as
// they are, never read as markup). It follows the window's appearance. With an elide mode it stays on
// one line and cuts the text with an ellipsis. Main thread.

#include "design/UlvaraPalette.h"

#include <QLabel>

namespace ulv::design {

class UlvaraLabel : public QLabel
{
public:
    UlvaraLabel(const QString& text, const QFont& font, const DynamicColor& color = UlvaraPalette::ink,
                QWidget* parent = nullptr);

    void setColor(const DynamicColor& color, double opacity = 1.0);
    // One line cut with an ellipsis at `mode` (Qt::ElideNone: the label's own layout, wrapping if asked).
    void setElideMode(Qt::TextElideMode mode);
    // The colour the text is drawn in now.
    QColor resolvedColor() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor m_color;
    double m_opacity = 1.0;
    Qt::TextElideMode m_elide = Qt::ElideNone;
};

} // namespace ulv::design
