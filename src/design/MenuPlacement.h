#pragma once

// Where a button's menu opens. Qt keeps a menu inside the screen only, so the menu of a button at
// the window's right edge opened past the window whenever the screen had room. The arithmetic is
// pure (any thread); the widget helpers run on the main thread.

#include <QPoint>
#include <QRect>
#include <QSize>

class QMenu;
class QWidget;

namespace ulv::design {

// Where a menu of `menu`'s size opens for `button`, in global coordinates: under the button from its
// left edge, or ending at the button's right edge when it would pass the window's right edge, as a
// menu at the right of a toolbar does; above the button when there is no room under it. It stays
// inside the part of the window on the screen, or inside the screen alone when that part cannot
// hold it.
QPoint menuPlace(const QRect& button, const QSize& menu, const QRect& window, const QRect& screen);

// menuPlace for a button as it is shown now, inside its window and its screen.
QPoint menuPlaceFor(const QWidget& button, const QSize& menu);

// Moves `menu` to menuPlaceFor(button) each time it is shown, before it appears: for a menu that Qt
// opens itself, such as a tool button's.
void openMenuInsideWindow(QWidget* button, QMenu* menu);

} // namespace ulv::design
