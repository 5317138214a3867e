#pragma once

// The program's icons, asked for by symbol name ("magnifyingglass", "photo.on.rectangle"): Breeze
// icons bundled with the program (resources/icons, one SVG per name), drawn in the colour the
// caller gives. Main thread.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <string_view>

class QPainter;
class QRectF;

namespace ulv::design {

// True when an icon of that name is bundled.
bool hasSymbol(std::string_view name);

// The icon drawn `side` pixels square in `color` (transparent elsewhere), for a display of
// `devicePixelRatio`. An unknown name gives an empty pixmap. Cached.
QPixmap symbolPixmap(std::string_view name, int side, const QColor& color, qreal devicePixelRatio = 1.0);

// Draws the icon centred in `rect`, `side` pixels square, in `color`.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& rect, int side, const QColor& color);

// An icon for standard widgets (menu items, actions) in `color`.
QIcon symbolIcon(std::string_view name, const QColor& color, int side = 16);

} // namespace ulv::design
