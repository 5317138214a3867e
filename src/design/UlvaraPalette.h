#pragma once

// The program's named colours. Each dynamic colour has a light and a dark value; a widget draws with
// the value of the appearance it is shown in, which the window (or a sheet's parent window) sets with
// applyAppearance. Switching the appearance repaints every widget below the window with the other
// values. Main thread for everything that touches widgets; the colour values themselves are constants.

#include <QColor>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>
#include <QRgb>

#include <optional>

class QWidget;

namespace ulv::design {

enum class Appearance
{
    light,
    dark,
};

// One colour with a value for each appearance (24-bit RGB, opaque).
struct DynamicColor
{
    QRgb light;
    QRgb dark;

    // The value for an appearance; no appearance (nothing matched) gives the light value.
    QColor resolve(std::optional<Appearance> appearance) const;
    // The value for the appearance `widget` is shown in (see appearanceOf).
    QColor resolve(const QWidget* widget) const;
    // The value at an opacity between 0 and 1.
    QColor resolve(const QWidget* widget, double opacity) const;
};

namespace UlvaraPalette {

inline constexpr DynamicColor canvas{0xF7F7FC, 0x15111E};
inline constexpr DynamicColor panel{0xF1EFF8, 0x20192C};
inline constexpr DynamicColor surface{0xFFFFFF, 0x2A2238};
inline constexpr DynamicColor accent{0xB13291, 0xF391D6};
inline constexpr DynamicColor violet{0x7A48BB, 0xC398F1};
inline constexpr DynamicColor violetLabel{0x7A48BB, 0xC398F1};
inline constexpr DynamicColor ink{0x241C36, 0xF3EEF9};
inline constexpr DynamicColor inkMuted{0x706880, 0xB3A7C7};

// The text colour of the appearance (black on light, white on dark) at opacity 0.1: 1-pixel strokes
// and dividers.
QColor hairline(std::optional<Appearance> appearance);
QColor hairline(const QWidget* widget);

// The light accent and violet, from the top-left to the bottom-right corner of `rect`; the same in
// both appearances.
QLinearGradient brandGradient(const QRectF& rect);
inline constexpr QRgb kBrandGradientStart = 0xB13291;
inline constexpr QRgb kBrandGradientEnd = 0x7A48BB;

} // namespace UlvaraPalette

// The desktop's orange, for warnings: an offline library, a failure under a form.
inline constexpr DynamicColor systemOrange{0xFF9500, 0xFF9F0A};

// The appearance a widget is shown in: the one set by applyAppearance on it or on the nearest
// ancestor (across windows: a sheet follows its parent window); nothing when none was set.
std::optional<Appearance> appearanceOf(const QWidget* widget);

// Shows `root` and everything below it in `appearance`: records it for appearanceOf, and gives the
// standard widgets (text fields, menus, scroll bars) a palette made of the named colours. Widgets
// below repaint.
void applyAppearance(QWidget* root, Appearance appearance);
QPalette standardPalette(Appearance appearance);

// The colour with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

} // namespace ulv::design
