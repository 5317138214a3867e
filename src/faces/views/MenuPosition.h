#pragma once

// Where the People screen's button menus open. Any thread.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ulv::faces {

// Where a button's menu opens, in global coordinates: under the button from its left edge (above it
// when there is no room under it), moved left as far as it must to stay inside the window; inside
// the screen alone when the window cannot hold it. Qt keeps a menu inside the screen only, so the
// menus of buttons at the window's right edge opened past it.
QPoint menuPosition(const QRect& button, const QSize& menu, const QRect& window, const QRect& screen);

} // namespace ulv::faces
