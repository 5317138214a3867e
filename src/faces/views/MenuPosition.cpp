#include "faces/views/MenuPosition.h"

#include <algorithm>

namespace ulv::faces {

QPoint menuPosition(const QRect& button, const QSize& menu, const QRect& window, const QRect& screen)
{
    QRect bounds = window.intersected(screen);
    if (bounds.width() < menu.width() || bounds.height() < menu.height()) {
        bounds = screen;
    }
    // Along one axis: from `start`, moved back to end at the far edge, never before the near one.
    const auto inside = [](int start, int length, int first, int end) {
        return std::max(first, std::min(start, end - length));
    };
    const int x = inside(button.left(), menu.width(), bounds.left(), bounds.left() + bounds.width());
    const int under = button.top() + button.height();
    const int bottom = bounds.top() + bounds.height();
    int y = under;
    if (under + menu.height() > bottom) {
        y = button.top() - menu.height() >= bounds.top() ? button.top() - menu.height()
                                                         : inside(under, menu.height(), bounds.top(), bottom);
    }
    return {x, y};
}

} // namespace ulv::faces
