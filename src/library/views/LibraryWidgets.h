#pragma once

// Small widgets of the library screens: a symbol in a named colour, a hairline, a borderless
// symbol button, the segmented grouping picker and a tappable row. Each follows the window's light
// or dark appearance. Main thread.

#include "design/UlvaraPalette.h"

#include <QAbstractButton>
#include <QObject>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace ulv {

// Runs `rebuild` on the next turn of the event loop unless a run is already pending, so that the
// store's signals of one turn make one rebuild. `pending` is the owner's flag: set here, cleared
// by the rebuild itself (a rebuild made directly in between makes the queued one do nothing).
void scheduleRebuildOnce(QObject* owner, bool& pending, std::function<void()> rebuild);

// A symbol of the icon set (or a drawn one: "heart.fill", "checkmark.circle.fill", "circle",
// "ellipsis", "arrow.up.right") centred in the widget.
class SymbolView : public QWidget
{
public:
    SymbolView(std::string symbol, int side, const design::DynamicColor& color, QWidget* parent = nullptr);
    void setSymbol(std::string symbol);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    int m_side;
    design::DynamicColor m_color;
};

// Paints a symbol by name, the drawn ones included.
void paintNamedSymbol(QPainter& painter, const std::string& symbol, const QRectF& box, int side,
                      const QColor& color);

// A line across the widget's width: the hairline colour at an opacity.
class Hairline : public QWidget
{
public:
    Hairline(double thickness, double opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_thickness;
    double m_opacity;
};

// A vertical line of the hairline colour, 1 pixel wide.
class Divider : public QWidget
{
public:
    explicit Divider(int height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A borderless button showing one symbol in the muted colour (the accent while hovered), drawn at
// 0.38 when disabled.
class SymbolButton : public QAbstractButton
{
public:
    SymbolButton(std::string symbol, QSize size, int side, QWidget* parent = nullptr);
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::string m_symbol;
    QSize m_size;
    int m_side;
    bool m_hovered = false;
};

// A plain text button in the accent colour, underlined while hovered.
class LinkButton : public QAbstractButton
{
public:
    LinkButton(const QString& text, const QFont& font, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};

// A row of segments of equal width, one of them chosen; a click chooses another.
class SegmentedPicker : public QWidget
{
    Q_OBJECT

public:
    SegmentedPicker(std::vector<QString> titles, int width, QWidget* parent = nullptr);
    int current() const { return m_current; }
    void setCurrent(int index);
    QSize sizeHint() const override;
    // The segment's rectangle (tests click it).
    QRect segmentRect(int index) const;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<QString> m_titles;
    int m_width;
    int m_current = 0;
};

} // namespace ulv
