#pragma once

// A determinate linear progress bar: a rounded track with an accent fill for a value from 0 to 1.
// Main thread.

#include <QWidget>

namespace ulv::design {

class UlvaraProgressBar : public QWidget
{
public:
    explicit UlvaraProgressBar(int width, QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Clamped to 0...1.
    void setValue(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
};

} // namespace ulv::design
