#pragma once

// Thin lines of the hairline colour between parts of a screen: a horizontal one across the width it
// is given, and a short vertical one between toolbar controls. Main thread.

#include <QWidget>

namespace ulv::design {

// A line across the widget's width, `thickness` high, at `opacity`.
class Hairline : public QWidget
{
public:
    explicit Hairline(double thickness = 1, double opacity = 1, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_thickness;
    double m_opacity;
};

// A vertical line 1 pixel wide and `height` high.
class Divider : public QWidget
{
public:
    explicit Divider(int height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ulv::design
