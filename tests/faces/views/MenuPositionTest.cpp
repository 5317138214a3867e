// Where a button's menu opens: inside the window as well as the screen.

#include "faces/views/MenuPosition.h"

#include <gtest/gtest.h>

#include <string>

namespace ulv::faces {
namespace {

// A menu of 200 x 150 under a button of 80 x 30, in a window of 1000 x 700 at 100, 50 on a screen
// of 1920 x 1080.
struct MenuPlace
{
    const char* name;
    QPoint button;
    QRect window;
    QPoint expected;
};

class MenuPosition : public ::testing::TestWithParam<MenuPlace>
{};

TEST_P(MenuPosition, StaysInsideTheWindowAndTheScreen)
{
    const MenuPlace& c = GetParam();
    EXPECT_EQ(
        menuPosition(QRect(c.button, QSize(80, 30)), QSize(200, 150), c.window, QRect(0, 0, 1920, 1080)),
        c.expected);
}

constexpr QRect kWindow(100, 50, 1000, 700);

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuPosition,
    ::testing::Values(
        // Room under the button: from its left edge, as Qt opens it.
        MenuPlace{"UnderTheButton", {300, 100}, kWindow, {300, 130}},
        // At the window's right edge (ends at 1100): moved left to end there.
        MenuPlace{"AtTheRightEdge", {1010, 100}, kWindow, {900, 130}},
        // No room under it (the window ends at 750): above the button.
        MenuPlace{"AtTheBottom", {300, 700}, kWindow, {300, 550}},
        // No room under it nor above: as low as the window allows.
        MenuPlace{"NoRoomAboveNorUnder", {300, 150}, QRect(100, 50, 1000, 260), {300, 160}},
        // A window past the screen's right edge: the screen's edge bounds the menu.
        MenuPlace{"WindowPastTheScreen", {1800, 100}, QRect(1000, 50, 1000, 700), {1720, 130}},
        // A window too narrow for the menu: inside the screen only.
        MenuPlace{"NarrowWindow", {150, 100}, QRect(100, 50, 150, 700), {150, 130}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace ulv::faces
