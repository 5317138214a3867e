/*
 * Draws the inbox's filter chips and symbol tiles and opens the restore confirmation. A chip
 * measures itself in sizeHint() and draws itself in paintEvent() with the same font, paddings and
 * digit width, so the two must change together. Its setters ask for a new layout and a repaint
 * when a value really changes. The confirmation hands its answer to a callback instead of
 * returning it.
 */
#include "inbox/views/InboxPieces.h"

#include "design/Confirmation.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Typography.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ulv {

using namespace design;

namespace {

constexpr double kChipHorizontalPadding = 10;
constexpr double kChipVerticalPadding = 6;
constexpr double kChipCountGap = 6;

// Digits in cells of one width, so a count does not jiggle as it changes.
double digitCell(const QFont& font)
{
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    }
    return widest;
}

// Draws with the painter's current font and uses `font` just to measure the cells, so the caller
// must set the same font on the painter first. Of `rect`, the left edge, top and height count; its
// width does not limit the number.
void drawMonospacedNumber(QPainter& painter, const QRectF& rect, const QString& number, const QFont& font)
{
    const double cell = digitCell(font);
    double x = rect.left();
    for (const QChar digit : number) {
        painter.drawText(QRectF(x, rect.top(), cell, rect.height()), Qt::AlignCenter, QString(digit));
        x += cell;
    }
}

} // namespace

// The title is painted from m_title, so calling setText() later would not change what the chip
// shows. The fixed size policy holds the chip at its sizeHint().
FilterChip::FilterChip(const QString& title, QWidget* parent) : QAbstractButton(parent), m_title(title)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Hides QWidget::font(): the weight follows m_current, and a font set on the widget from outside
// has no effect on measuring or painting.
QFont FilterChip::font() const
{
    return uiFont(10, m_current ? QFont::DemiBold : QFont::Medium);
}

void FilterChip::setCount(long long count)
{
    if (count != m_count) {
        m_count = count;
        // The width depends on the number of digits: going from 9 to 10 adds a cell. Going from 12
        // to 13 keeps the size, which is why a repaint is requested as well.
        updateGeometry();
        update();
    }
}

void FilterChip::setCurrent(bool current)
{
    if (current != m_current) {
        m_current = current;
        // The semibold title can be wider than the medium one, so the layout must measure the chip
        // again.
        updateGeometry();
        update();
    }
}

// For a title 40 wide, digit cells of 6 and a count of 125, the width is 40 + 6 + 3 * 6 + 2 * 10 =
// 84. Rounding up keeps the chip from being narrower than its content.
QSize FilterChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double width = metrics.horizontalAdvance(m_title) + kChipCountGap +
                         digitCell(font()) * QString::number(m_count).size() + 2 * kChipHorizontalPadding;
    return {static_cast<int>(std::ceil(width)),
            static_cast<int>(std::ceil(metrics.height() + 2 * kChipVerticalPadding))};
}

void FilterChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DynamicColor& tint = m_current ? UlvaraPalette::accent : UlvaraPalette::inkMuted;
    const QRectF body(rect());
    // A radius of half the height makes the ends full semicircles at whatever height the font
    // gives.
    fillRoundedRect(painter, body, body.height() / 2, tint.resolve(this, m_current ? 0.075 : 0.035));
    const QFont titleFont = font();
    painter.setFont(titleFont);
    painter.setPen(tint.resolve(this));
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(m_title);
    // The extra unit of width leaves room for rounding, so the last letter is not cut.
    painter.drawText(QRectF(kChipHorizontalPadding, 0, titleWidth + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_title);
    painter.setPen(tint.resolve(this, 0.75));
    // The rectangle reaches past the chip's right edge, which does no harm because the digits are
    // placed from its left edge.
    drawMonospacedNumber(painter,
                         QRectF(kChipHorizontalPadding + titleWidth + kChipCountGap, 0, width(), height()),
                         QString::number(m_count), titleFont);
}

// Keeps the `symbol` pointer, not a copy of the text, so the string must live as long as the tile;
// a literal does.
SymbolTile::SymbolTile(const char* symbol, int side, int symbolSide, double radius, double opacity,
                       QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_symbolSide(symbolSide), m_radius(radius), m_opacity(opacity)
{
    setFixedSize(side, side);
}

void SymbolTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(painter, QRectF(rect()), m_radius, UlvaraPalette::accent.resolve(this, m_opacity));
    drawSymbol(painter, m_symbol, QRectF(rect()), m_symbolSide, UlvaraPalette::accent.resolve(this));
}

// The position in the button list ties everything together: the names, the cancel and default
// buttons and the answer tested below all use 0 for "Cancelar" and 1 for "Restaurar". Reordering
// the buttons means changing all of them.
void confirmRestore(QWidget* parent, const QString& title, const QString& message, const QString& name,
                    std::function<void()> confirmed)
{
    design::Confirmation confirmation;
    confirmation.title = title;
    confirmation.message = message;
    confirmation.buttons = {QStringLiteral("Cancelar"), QStringLiteral("Restaurar")};
    confirmation.buttonNames = {QStringLiteral("confirmation-cancel"),
                                QStringLiteral("confirmation-confirm")};
    confirmation.cancelButton = 0;
    confirmation.defaultButton = 1;
    confirmation.objectName = name;
    // The callback is moved into the handler, because the answer can arrive after this function
    // has returned. It must not be empty, since calling an empty std::function throws.
    design::openConfirmation(parent, confirmation, design::ConfirmationLook::messageBox,
                             [confirmed = std::move(confirmed)](int answer) {
                                 if (answer == 1) {
                                     confirmed();
                                 }
                             });
}

} // namespace ulv
