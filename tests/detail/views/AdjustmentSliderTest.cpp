// The edit panel's sliders map positions to values so that each one can bring a photo back to
// exactly unedited, and every position keeps its place on the way there and back.

#include "detail/PhotoDetailModel.h"

#include <gtest/gtest.h>

#include <string>

namespace ulv {
namespace {

// The parameter is an index into adjustmentSliders(), so each test runs once per slider.
class AdjustmentSliderSteps : public ::testing::TestWithParam<std::size_t>
{
protected:
    const AdjustmentSlider& slider() const { return adjustmentSliders()[GetParam()]; }
    // The unedited value is read from a default Adjustments through the slider's member pointer,
    // so it follows a changed default.
    double neutral() const { return Adjustments{}.*slider().field; }
};

TEST_P(AdjustmentSliderSteps, ReturnExactlyToTheUneditedValue)
{
    const int position = adjustmentSliderPosition(slider(), neutral());
    // Compared without a tolerance: a value off by one rounding would still count as an edit.
    EXPECT_EQ(adjustmentSliderValue(slider(), position), neutral());
    Adjustments adjustments;
    adjustments.*slider().field = adjustmentSliderValue(slider(), position);
    EXPECT_TRUE(adjustments.isIdentity());
}

TEST_P(AdjustmentSliderSteps, EveryPositionKeepsItsPlace)
{
    EXPECT_EQ(adjustmentSliderValue(slider(), 0), slider().lower);
    EXPECT_EQ(adjustmentSliderValue(slider(), kAdjustmentSliderSteps), slider().upper);
    double previous = slider().lower;
    for (int position = 0; position <= kAdjustmentSliderSteps; ++position) {
        const double value = adjustmentSliderValue(slider(), position);
        // Value and position must be exact inverses at all steps, both ends included.
        ASSERT_EQ(adjustmentSliderPosition(slider(), value), position) << value;
        if (position > 0) {
            // Position 0 has no predecessor; previous holds the lower end there.
            ASSERT_GT(value, previous) << position;
        }
        previous = value;
    }
}

// The range stops before 8, so a ninth slider needs a larger bound here to be tested.
INSTANTIATE_TEST_SUITE_P(EachSlider, AdjustmentSliderSteps, ::testing::Range<std::size_t>(0, 8),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             std::string name;
                             for (const char c : std::string(adjustmentSliders()[param.param].label)) {
                                 // Test names take ASCII letters, so the accented one in
                                 // "Saturación" is dropped: "Saturacin".
                                 if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                                     name += c;
                                 }
                             }
                             return name;
                         });

} // namespace
} // namespace ulv
