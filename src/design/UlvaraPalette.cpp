/*
 * Resolves named colours for a light or dark appearance and applies that appearance to a widget
 * tree. The choice is stored as a dynamic property on a root widget, and lookups climb from a
 * widget through its parents until they find it. Standard controls get their colours from a
 * matching QPalette, while widgets that paint themselves resolve theirs at each paint. Applying an
 * appearance therefore sets the property, the palette and a repaint together.
 */
#include "design/UlvaraPalette.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace ulv::design {

namespace {

constexpr const char* kAppearanceProperty = "ulvAppearance";

} // namespace

// An absent appearance does not equal dark, so it gives the light colour. The result is opaque,
// since fromRgb ignores alpha.
QColor DynamicColor::resolve(std::optional<Appearance> appearance) const
{
    return QColor::fromRgb(appearance == Appearance::dark ? dark : light);
}

QColor DynamicColor::resolve(const QWidget* widget) const
{
    return resolve(appearanceOf(widget));
}

QColor DynamicColor::resolve(const QWidget* widget, double opacity) const
{
    return withOpacity(resolve(widget), opacity);
}

QColor withOpacity(QColor color, double opacity)
{
    // Multiplies the alpha the colour already has: 0.5 applied to a colour at 0.5 gives 0.25. The
    // clamp keeps opacities outside 0 to 1 from giving an invalid alpha.
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

namespace UlvaraPalette {

QColor hairline(std::optional<Appearance> appearance)
{
    return withOpacity(appearance == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black), 0.1);
}

QColor hairline(const QWidget* widget)
{
    return hairline(appearanceOf(widget));
}

QLinearGradient brandGradient(const QRectF& rect)
{
    // The gradient runs corner to corner in the painter's coordinates, so it must be built from
    // the rectangle it will fill.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, QColor::fromRgb(kBrandGradientStart));
    gradient.setColorAt(1.0, QColor::fromRgb(kBrandGradientEnd));
    return gradient;
}

} // namespace UlvaraPalette

std::optional<Appearance> appearanceOf(const QWidget* widget)
{
    // The nearest widget with the property wins, the widget itself first. Parents are followed
    // across window borders, so a sheet finds the appearance of the window that owns it. A null
    // widget ends with no appearance.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(kAppearanceProperty);
        if (value.isValid()) {
            return value.toInt() == static_cast<int>(Appearance::dark) ? Appearance::dark : Appearance::light;
        }
    }
    return std::nullopt;
}

QPalette standardPalette(Appearance appearance)
{
    using namespace UlvaraPalette;
    const auto c = [appearance](const DynamicColor& color) { return color.resolve(appearance); };
    QPalette palette;
    // All three groups get the same colours first, so an inactive window looks like an active one;
    // the disabled exceptions below must come after this loop or it would overwrite them.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, c(canvas));
        palette.setColor(group, QPalette::WindowText, c(ink));
        palette.setColor(group, QPalette::Base, c(surface));
        palette.setColor(group, QPalette::AlternateBase, c(panel));
        palette.setColor(group, QPalette::Text, c(ink));
        palette.setColor(group, QPalette::Button, c(panel));
        palette.setColor(group, QPalette::ButtonText, c(ink));
        palette.setColor(group, QPalette::Highlight, c(accent));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, c(inkMuted));
        palette.setColor(group, QPalette::ToolTipBase, c(surface));
        palette.setColor(group, QPalette::ToolTipText, c(ink));
        palette.setColor(group, QPalette::Link, c(accent));
        palette.setColor(group, QPalette::Light, c(surface));
        palette.setColor(group, QPalette::Midlight, c(panel));
        palette.setColor(group, QPalette::Mid, c(inkMuted));
        palette.setColor(group, QPalette::Dark, c(inkMuted));
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 60));
        palette.setColor(group, QPalette::BrightText, Qt::white);
    }
    const QColor disabledText = withOpacity(c(ink), 0.38);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    // What the style fills with the highlight (a slider's groove up to its handle) says "can be moved"
    // while enabled only.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(c(inkMuted), 0.38));
    return palette;
}

void applyAppearance(QWidget* root, Appearance appearance)
{
    // Stored before the palette changes, so that whatever repaints or resolves a colour in
    // response already finds the new value.
    root->setProperty(kAppearanceProperty, static_cast<int>(appearance));
    // Sheets and popups are windows of their own; they take the palette from their parent window.
    root->setAttribute(Qt::WA_WindowPropagation, true);
    root->setPalette(standardPalette(appearance));
    // Widgets that paint with the named colours ignore palette changes that leave their own palette
    // unchanged, so everything below repaints explicitly.
    root->update();
    // The search is recursive, so it reaches nested widgets and child windows too, not just direct
    // children.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        child->update();
    }
}

} // namespace ulv::design
