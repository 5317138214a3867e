// A wheel turned over a slider of a scrolling panel scrolls the panel, unless the slider has the
// focus: then it moves the slider, as everywhere else.
#include "design/ScrollingPanel.h"
#include "support/Wheel.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace ulv::design {
namespace {

struct WheelCase
{
    const char* what;
    // The condition to set up; the two flags after it are the expected outcome.
    bool sliderFocused;
    bool sliderMoves;
    bool panelScrolls;
};

class ScrollingPanelWheel : public testing::TestWithParam<WheelCase>
{};

TEST_P(ScrollingPanelWheel, GoesToTheFocusedSliderElseToThePanel)
{
    QScrollArea panel;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    // The middle of the range, so a wheel step in either direction can change the value without
    // being stopped at an end.
    slider->setValue(50);
    column->addWidget(slider);
    // Far taller than the 400-pixel panel, which gives the vertical bar a range to scroll through.
    column->addSpacing(2000);
    panel.setWidget(content);
    panel.setWidgetResizable(true);
    panel.resize(300, 400);
    scrollWheelPassesSliders(panel);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // StrongFocus takes focus by click and Tab but not by the wheel.
    EXPECT_EQ(slider->focusPolicy(), Qt::StrongFocus) << "the wheel gives it no focus";
    panel.activateWindow();
    if (GetParam().sliderFocused) {
        slider->setFocus();
        // Focus arrives only once the window is active, which can take a few turns of the event
        // loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
    } else {
        // Activating the window may have given the slider the focus, as it can take it.
        slider->clearFocus();
    }

    test::turnWheelDown(*slider);
    // Both effects are checked after one turn, so a wheel that moves the slider and also scrolls
    // the panel fails.
    EXPECT_EQ(slider->value() != 50, GetParam().sliderMoves) << GetParam().what;
    EXPECT_EQ(panel.verticalScrollBar()->value() > 0, GetParam().panelScrolls) << GetParam().what;
}

void PrintTo(const WheelCase& value, std::ostream* out)
{
    *out << value.what;
}

INSTANTIATE_TEST_SUITE_P(Focus, ScrollingPanelWheel,
                         testing::Values(WheelCase{"a slider the user did not pick", false, false, true},
                                         WheelCase{"a slider with the focus", true, true, false}));

} // namespace
} // namespace ulv::design
