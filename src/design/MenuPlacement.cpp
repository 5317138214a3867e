#include "design/MenuPlacement.h"

#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ulv::design {

namespace {

// Moves the menu, as it opens, to where menuPlaceFor puts it.
class MenuInsideWindow : public QObject
{
public:
    MenuInsideWindow(QWidget* button, QMenu* menu) : QObject(menu), m_button(button)
    {
        menu->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The Show event comes before the menu is put on the screen, at its final size: no jump is
        // seen.
        if (event->type() == QEvent::Show && m_button) {
            auto* menu = static_cast<QMenu*>(watched);
            menu->move(menuPlaceFor(*m_button, menu->size()));
        }
        return false;
    }

private:
    QPointer<QWidget> m_button;
};

} // namespace

QPoint menuPlace(const QRect& button, const QSize& menu, const QRect& window, const QRect& screen)
{
    QRect bounds = window.intersected(screen);
    if (bounds.width() < menu.width() || bounds.height() < menu.height()) {
        bounds = screen;
    }
    // Along one axis: `start`, moved back to end at the far edge, never before the near one.
    const auto inside = [](int start, int length, int first, int end) {
        return std::max(first, std::min(start, end - length));
    };
    const int boundsRight = bounds.left() + bounds.width();
    int x = button.left();
    if (x + menu.width() > boundsRight) {
        x = button.left() + button.width() - menu.width();
    }
    x = inside(x, menu.width(), bounds.left(), boundsRight);

    const int under = button.top() + button.height();
    const int boundsBottom = bounds.top() + bounds.height();
    int y = under;
    if (under + menu.height() > boundsBottom) {
        const int above = button.top() - menu.height();
        y = above >= bounds.top() ? above : inside(under, menu.height(), bounds.top(), boundsBottom);
    }
    return {x, y};
}

QPoint menuPlaceFor(const QWidget& button, const QSize& menu)
{
    const QRect buttonRect(button.mapToGlobal(QPoint(0, 0)), button.size());
    const QRect window = button.window()->geometry();
    const QScreen* screen = button.screen();
    // Without a screen the window alone bounds it.
    return menuPlace(buttonRect, menu, window, screen != nullptr ? screen->availableGeometry() : window);
}

void openMenuInsideWindow(QWidget* button, QMenu* menu)
{
    new MenuInsideWindow(button, menu);
}

} // namespace ulv::design
