/*
 * Draws the small controls of the library screens with QPainter and folds several rebuild requests
 * into one. The symbol view and the symbol button share one painting routine, which chooses a
 * drawn shape or an icon by name. Colours are resolved against the widget while painting, so a
 * repaint is enough to show a new appearance. Setters and hover handlers change a member and then
 * ask for that repaint; the picker also signals its new index. Its painting and mouse handling use
 * the same segment rectangles, so a press lands on what is drawn.
 */
#include "library/views/LibraryWidgets.h"

#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "library/views/LibraryPainting.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace ulv {

void scheduleRebuildOnce(QObject* owner, bool& pending, std::function<void()> rebuild)
{
    if (pending) {
        return;
    }
    pending = true;
    // The owner is the timer's context, so the queued call is dropped if the owner dies first; the
    // flag is held by reference and must live as long. After a direct rebuild and a new request
    // two calls are queued: the first rebuilds and clears the flag, the second finds it false.
    QTimer::singleShot(0, owner, [&pending, rebuild = std::move(rebuild)] {
        if (pending) {
            rebuild();
        }
    });
}

using namespace design;

void paintNamedSymbol(QPainter& painter, const std::string& symbol, const QRectF& box, int side,
                      const QColor& color)
{
    // The square is centred whatever the box's shape: a 28 x 24 box at 0,0 with side 14 gives 7,5
    // to 21,19.
    const QRectF square(box.center().x() - side / 2.0, box.center().y() - side / 2.0, side, side);
    if (symbol == "heart.fill") {
        paintHeartSymbol(painter, square, color);
    } else if (symbol == "checkmark.circle.fill") {
        paintCheckCircleSymbol(painter, square, color);
    } else if (symbol == "circle") {
        paintCircleSymbol(painter, square, color);
    } else if (symbol == "ellipsis") {
        paintEllipsisSymbol(painter, square, color);
    } else if (symbol == "arrow.up.right") {
        paintArrowUpRightSymbol(painter, square, color);
    } else {
        drawSymbol(painter, symbol, box, side, color);
    }
}

SymbolView::SymbolView(std::string symbol, int side, const DynamicColor& color, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_side(side), m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(std::string symbol)
{
    m_symbol = std::move(symbol);
    // The size hint depends on the side alone, so a new symbol needs no new layout.
    update();
}

QSize SymbolView::sizeHint() const
{
    return {m_side, m_side};
}

void SymbolView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paintNamedSymbol(painter, m_symbol, QRectF(rect()), m_side, m_color.resolve(this));
}

Hairline::Hairline(double thickness, double opacity, QWidget* parent)
    : QWidget(parent), m_thickness(thickness), m_opacity(opacity)
{
    // The widget takes whole pixels and at least one, while the paint keeps the exact thickness:
    // 0.5 gives a widget 1 high with a half-pixel strip at its top.
    setFixedHeight(std::max(1, static_cast<int>(std::ceil(thickness))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), m_thickness),
                     withOpacity(UlvaraPalette::hairline(this), m_opacity));
}

Divider::Divider(int height, QWidget* parent) : QWidget(parent)
{
    setFixedSize(1, height);
}

void Divider::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), UlvaraPalette::hairline(this));
}

SymbolButton::SymbolButton(std::string symbol, QSize size, int side, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_size(size), m_side(side)
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SymbolButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const DynamicColor& color = m_hovered && isEnabled() ? UlvaraPalette::accent : UlvaraPalette::inkMuted;
    painter.setOpacity(isEnabled() ? 1.0 : 0.38);
    paintNamedSymbol(painter, m_symbol, QRectF(rect()), m_side, color.resolve(this));
}

void SymbolButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void SymbolButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

LinkButton::LinkButton(const QString& text, const QFont& font, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(2, 4);
}

void LinkButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    QFont font = this->font();
    font.setUnderline(m_hovered);
    painter.setFont(font);
    painter.setPen(UlvaraPalette::accent.resolve(this));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void LinkButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void LinkButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

SegmentedPicker::SegmentedPicker(std::vector<QString> titles, int width, QWidget* parent)
    : QWidget(parent), m_titles(std::move(titles)), m_width(width)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

QSize SegmentedPicker::sizeHint() const
{
    return {m_width, 24};
}

void SegmentedPicker::setCurrent(int index)
{
    // An unchanged or out-of-range index ends here without a signal, so a listener that sets the
    // same index again causes no loop.
    if (index == m_current || index < 0 || index >= static_cast<int>(m_titles.size())) {
        return;
    }
    m_current = index;
    update();
    emit currentChanged(index);
}

QRect SegmentedPicker::segmentRect(int index) const
{
    const int count = static_cast<int>(m_titles.size());
    // Both edges come from one formula, so a segment ends where the next begins and rounding
    // leaves no gap: a width of 204 with 3 titles gives edges 2, 68, 135 and 202. There must be at
    // least one title, since the count is the divisor.
    const int left = (width() - 4) * index / count + 2;
    const int right = (width() - 4) * (index + 1) / count + 2;
    return {left, 2, right - left, height() - 4};
}

void SegmentedPicker::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = UlvaraPalette::ink.resolve(this);
    fillRoundedRect(painter, QRectF(rect()), 7, withOpacity(ink, 0.07));
    painter.setFont(uiFont(12, QFont::Medium));
    for (int index = 0; index < static_cast<int>(m_titles.size()); ++index) {
        const QRect segment = segmentRect(index);
        if (index == m_current) {
            // The shadow goes first, moved out by its margin and 1 pixel down, so that the
            // segment's fill covers its middle.
            const QImage shadow = roundedRectShadow(segment.size(), 5, QColor(0, 0, 0, 40), 3);
            painter.drawImage(segment.topLeft() - QPoint(shadowMargin(3), shadowMargin(3)) + QPoint(0, 1),
                              shadow);
            fillRoundedRect(painter, QRectF(segment), 5, UlvaraPalette::surface.resolve(this));
        } else if (index > 0 && index - 1 != m_current) {
            // A separator stands at a segment's left edge only when neither neighbour is chosen:
            // with 4 segments and index 1 chosen, just index 3 gets one.
            painter.fillRect(QRectF(segment.left() - 0.5, segment.top() + 5, 1, segment.height() - 10),
                             withOpacity(ink, 0.15));
        }
        painter.setPen(index == m_current ? ink : withOpacity(ink, 0.75));
        painter.drawText(segment, Qt::AlignCenter, m_titles[static_cast<std::size_t>(index)]);
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event)
{
    for (int index = 0; index < static_cast<int>(m_titles.size()); ++index) {
        // A press in the 2-pixel border hits no segment and changes nothing.
        if (segmentRect(index).contains(event->position().toPoint())) {
            setCurrent(index);
            return;
        }
    }
}

} // namespace ulv
