// Where a button's menu opens: under the button, ending at its right edge where it would pass the
// window's, above it where there is no room under it, and inside the screen where the window cannot
// hold it.
#include "design/MenuPlacement.h"

#include <gtest/gtest.h>

#include <string>

namespace ulv::design {
namespace {

// A 1400 x 1000 screen; the main window's usual place on it unless a case says otherwise.
const QRect kScreen(0, 0, 1400, 1000);
const QRect kWindow(40, 30, 1320, 880);

struct PlaceCase
{
    const char* name;
    QRect button;
    QSize menu;
    QPoint expected;
    QRect window = kWindow;
};

class MenuPlaceTest : public ::testing::TestWithParam<PlaceCase>
{};

TEST_P(MenuPlaceTest, OpensInsideTheWindow)
{
    const PlaceCase& c = GetParam();
    const QPoint place = menuPlace(c.button, c.menu, c.window, kScreen);
    EXPECT_EQ(place.x(), c.expected.x());
    EXPECT_EQ(place.y(), c.expected.y());
}

INSTANTIATE_TEST_SUITE_P(
    Places, MenuPlaceTest,
    ::testing::Values(
        // Room on the right: from the button's left edge, right under it.
        PlaceCase{"UnderTheButtonFromItsLeftEdge", {600, 80, 28, 32}, {200, 150}, {600, 112}},
        // The toolbar's last button, 14 points from the window's right edge (1360).
        PlaceCase{"EndingAtTheButtonsRightEdgeAtTheWindowsEdge", {1318, 40, 28, 32}, {240, 200}, {1106, 72}},
        // Wider than the window left of the button's right edge: at the window's left edge.
        PlaceCase{"AtTheWindowsLeftEdgeWhenWiderThanTheRoom",
                  {250, 40, 28, 32},
                  {280, 200},
                  {40, 72},
                  {40, 30, 300, 880}},
        // The window reaches past the screen's right edge: the part on the screen holds the menu.
        PlaceCase{"InsideThePartOfTheWindowOnTheScreen",
                  {1850, 40, 28, 32},
                  {200, 150},
                  {1200, 72},
                  {600, 30, 1320, 880}},
        // No room under the button: above it.
        PlaceCase{"AboveTheButtonWithoutRoomUnderIt", {600, 860, 28, 32}, {200, 150}, {600, 710}},
        // Room neither under nor above: as low as the window lets it be.
        PlaceCase{"AsLowAsItFitsWithoutRoomAboveOrUnder",
                  {600, 100, 28, 32},
                  {200, 250},
                  {600, 80},
                  {40, 30, 1320, 300}},
        // A window smaller than the menu cannot hold it: the screen does.
        PlaceCase{"InsideTheScreenWhenTheWindowCannotHoldIt",
                  {100, 40, 28, 32},
                  {200, 150},
                  {100, 72},
                  {40, 30, 150, 100}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ulv::design
