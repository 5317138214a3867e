/*
 * Paints a push button entirely by itself, leaving clicks, focus and keyboard handling to
 * QPushButton. The pressed and released signals drive an animation that moves one press progress
 * between 0 and 1; each step asks for a repaint, and buttonLook turns the progress into opacity,
 * scale and fill. The body's rectangle, which leaves out the shadow's room, is shared by painting
 * and hit testing. Setters that can change the size also notify the layout.
 */
#include "design/UlvaraButton.h"

#include "design/Accessibility.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ulv::design {

namespace {

constexpr double kRadius = 11.0;
constexpr double kVerticalPadding = 8.0;
constexpr double kMinimumHeight = 32.0;
constexpr double kLabelSpacing = 6.0;
constexpr double kStrokeWidth = 0.7;
constexpr double kShadowRadius = 9.0;
constexpr double kShadowOffsetY = 3.0;
constexpr double kShadowOpacity = 0.18;
constexpr int kPressMilliseconds = 150;

} // namespace

// A pure function of its arguments. At half press an enabled secondary button has opacity 0.9,
// scale 0.99 and fill 0.7 + 0.125 = 0.825.
ButtonLook buttonLook(UlvaraButtonStyle style, bool enabled, double pressProgress, bool reduceMotion)
{
    // A disabled button ignores the progress, so one disabled in the middle of a press does not
    // stay shrunk.
    const double t = enabled ? std::clamp(pressProgress, 0.0, 1.0) : 0.0;
    ButtonLook look{};
    look.horizontalPadding = style.compact ? 9.0 : 13.0;
    look.opacity = enabled ? 1.0 - 0.2 * t : 0.38;
    look.scale = reduceMotion ? 1.0 : 1.0 - 0.02 * t;
    look.fillOpacity = style.primary ? 1.0 : 0.7 + 0.25 * t;
    return look;
}

UlvaraButton::UlvaraButton(const QString& text, UlvaraButtonStyle style, QWidget* parent)
    : QPushButton(text, parent), m_style(style), m_labelFont(uiFont(12, QFont::DemiBold)),
      m_pressAnimation(new QVariantAnimation(this))
{
    m_pressAnimation->setDuration(kPressMilliseconds);
    m_pressAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation is the sole writer of the progress unless motion is reduced, when animatePress
    // sets it directly.
    connect(m_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_pressProgress = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animatePress(true); });
    // Qt also emits released when the pointer is dragged off a held button, so the look recovers
    // there as well.
    connect(this, &QAbstractButton::released, this, [this] { animatePress(false); });
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void UlvaraButton::setButtonStyle(UlvaraButtonStyle style)
{
    m_style = style;
    // Compact changes the padding and primary adds shadow margins, so the size hint may differ.
    updateGeometry();
    update();
}

void UlvaraButton::setSymbol(std::optional<std::string> symbol, int side)
{
    m_symbol = std::move(symbol);
    // The side is kept even without a symbol, but then counts neither in the size nor in the
    // painting.
    m_symbolSide = side;
    updateGeometry();
    update();
}

void UlvaraButton::setContentAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    // Alignment only moves the label inside the body, so the layout need not be told.
    update();
}

void UlvaraButton::setLabelFont(const QFont& font)
{
    m_labelFont = font;
    updateGeometry();
    update();
}

void UlvaraButton::animatePress(bool pressed)
{
    const double target = pressed ? 1.0 : 0.0;
    // Stopped first so that no running step overwrites the progress, then restarted from where it
    // stands: a release at 0.6 runs from 0.6 to 0, without a jump to 1.
    m_pressAnimation->stop();
    // The dimming still happens with reduced motion, but at once.
    if (accessibility().reduceMotion) {
        m_pressProgress = target;
        update();
        return;
    }
    m_pressAnimation->setStartValue(m_pressProgress);
    m_pressAnimation->setEndValue(target);
    m_pressAnimation->start();
}

QMargins UlvaraButton::shadowMargins() const
{
    // The shadow falls 3 pixels down and blurs 9 around the button: keep room for most of it.
    return m_style.primary ? QMargins(6, 6, 6, 6) : QMargins();
}

QRectF UlvaraButton::buttonRect() const
{
    return QRectF(rect().marginsRemoved(shadowMargins()));
}

QSize UlvaraButton::sizeHint() const
{
    const QFontMetricsF metrics(m_labelFont);
    // Padding depends on the compact flag alone, so the state passed here does not matter and the
    // hint stays the same through a press.
    const double padding = buttonLook(m_style, true, 0, false).horizontalPadding;
    double contentWidth = text().isEmpty() ? 0.0 : metrics.horizontalAdvance(text());
    // The font's height counts even for an icon-only button, so it is as high as one with text
    // unless the icon is taller.
    double contentHeight = metrics.height();
    if (m_symbol) {
        contentWidth += m_symbolSide + (text().isEmpty() ? 0.0 : kLabelSpacing);
        contentHeight = std::max(contentHeight, static_cast<double>(m_symbolSide));
    }
    const double width = std::ceil(contentWidth + 2 * padding);
    // A content height of 15 gives 15 + 16 = 31, raised to 32; the primary variant's margins then
    // make the widget 44 high.
    const double height = std::max(kMinimumHeight, std::ceil(contentHeight + 2 * kVerticalPadding));
    const QMargins margins = shadowMargins();
    return {static_cast<int>(width) + margins.left() + margins.right(),
            static_cast<int>(height) + margins.top() + margins.bottom()};
}

QSize UlvaraButton::minimumSizeHint() const
{
    return sizeHint();
}

// Clicks on the shadow's room around a primary button do not press it.
bool UlvaraButton::hitButton(const QPoint& position) const
{
    return buttonRect().contains(position);
}

void UlvaraButton::paintEvent(QPaintEvent* /*event*/)
{
    const AccessibilitySettings settings = accessibility();
    const ButtonLook look = buttonLook(m_style, isEnabled(), m_pressProgress, settings.reduceMotion);
    const QRectF body = buttonRect();

    // The button is drawn whole (shadow, fill, stroke, label) and then dimmed as one layer, so a dimmed
    // fill does not let its own shadow show through.
    QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    // The image has physical pixels; with the ratio set, painting uses the widget's logical
    // coordinates and stays sharp on dense screens.
    layer.setDevicePixelRatio(devicePixelRatioF());
    // A new QImage has undefined contents, so it must be cleared before anything is blended onto
    // it.
    layer.fill(Qt::transparent);
    // The painter on the layer ends inside this call, before the layer is drawn onto the widget.
    paintButton(layer, look, body);
    QPainter widgetPainter(this);
    widgetPainter.setOpacity(look.opacity);
    widgetPainter.drawImage(QPointF(0, 0), layer);
}

void UlvaraButton::paintButton(QImage& layer, const ButtonLook& look, const QRectF& body)
{
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.scale != 1.0) {
        // Moves the origin to the body's centre and back, so the button shrinks evenly: a body 100
        // pixels wide at 0.98 loses 1 pixel on each side. Shadow and label scale with it.
        painter.translate(body.center());
        painter.scale(look.scale, look.scale);
        painter.translate(-body.center());
    }

    if (m_style.primary) {
        const QColor shadowColor = UlvaraPalette::accent.resolve(this, kShadowOpacity);
        const QImage shadow =
            roundedRectShadow(body.size(), kRadius, shadowColor, kShadowRadius, devicePixelRatioF());
        const double margin = shadowMargin(kShadowRadius);
        painter.drawImage(body.topLeft() + QPointF(-margin, kShadowOffsetY - margin), shadow);
        fillRoundedRect(painter, body, kRadius, UlvaraPalette::brandGradient(body));
        strokeRoundedRectInside(painter, body, kRadius, withOpacity(Qt::white, 0.18), kStrokeWidth);
    } else {
        fillRoundedRect(painter, body, kRadius, UlvaraPalette::surface.resolve(this, look.fillOpacity));
        strokeRoundedRectInside(painter, body, kRadius, withOpacity(UlvaraPalette::hairline(this), 0.7),
                                kStrokeWidth);
    }

    const QColor foreground = m_style.primary ? QColor(Qt::white) : UlvaraPalette::ink.resolve(this);
    const QFontMetricsF metrics(m_labelFont);
    const QRectF content =
        body.adjusted(look.horizontalPadding, kVerticalPadding, -look.horizontalPadding, -kVerticalPadding);
    const double textWidth = text().isEmpty() ? 0.0 : metrics.horizontalAdvance(text());
    const double symbolWidth = m_symbol ? m_symbolSide + (text().isEmpty() ? 0.0 : kLabelSpacing) : 0.0;
    // Capped at the content width, so a label that is too long starts at the left padding. Without
    // the cap, a 100 pixel label centred in 80 would start 10 pixels too far left.
    const double labelWidth = std::min(content.width(), textWidth + symbolWidth);
    double x = content.left();
    if (m_alignment & Qt::AlignHCenter) {
        x = content.center().x() - labelWidth / 2.0;
    } else if (m_alignment & Qt::AlignRight) {
        x = content.right() - labelWidth;
    }
    if (m_symbol) {
        drawSymbol(painter, *m_symbol, QRectF(x, content.top(), m_symbolSide, content.height()), m_symbolSide,
                   foreground);
        x += symbolWidth;
    }
    if (!text().isEmpty()) {
        painter.setFont(m_labelFont);
        painter.setPen(foreground);
        // The width is kept from going negative when the icon alone fills a narrow button.
        const QRectF textRect(x, content.top(), std::max(0.0, content.right() - x), content.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(text(), Qt::ElideRight, textRect.width()));
    }
}

} // namespace ulv::design

#include "moc_UlvaraButton.cpp"
