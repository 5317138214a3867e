// The strip's arithmetic: card and preview heights, the bucket under a position, card styles.

#include "timeline/TimelineLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ulv {
namespace {

// The card height is computed from the strip, and both the compact flag and the preview height
// from the card, so each row follows one chain of values.
struct HeightCase
{
    int strip;
    int card;
    bool compact;
    int preview;
};

class CardHeights : public ::testing::TestWithParam<HeightCase>
{};

// The expected card height is checked first, since the two later results are computed from it and
// would be wrong along with it.
TEST_P(CardHeights, FollowTheStripWithFloorsAndCaps)
{
    const int card = cardHeight(GetParam().strip);
    EXPECT_EQ(card, GetParam().card);
    EXPECT_EQ(isCompactCard(card), GetParam().compact);
    EXPECT_EQ(previewHeight(card), GetParam().preview);
}

// The card is 20 lower than the strip with a floor of 140: 180 gives 160, while 100 and 120 both
// give 140. Cards are compact up to 204 and full from 205, where the preview falls from 110 to 79.
// The preview never goes below 60 in these rows, and in full cards it stops growing at 128.
INSTANTIATE_TEST_SUITE_P(Cases, CardHeights,
                         ::testing::Values(HeightCase{100, 140, true, 60}, HeightCase{120, 140, true, 60},
                                           HeightCase{180, 160, true, 66}, HeightCase{200, 180, true, 86},
                                           HeightCase{224, 204, true, 110}, HeightCase{225, 205, false, 79},
                                           HeightCase{320, 300, false, 128},
                                           HeightCase{600, 580, false, 128}));

// The position is measured from the start of the first column, and the count is the number of
// cards in the row.
struct IndexCase
{
    double x;
    std::size_t count;
    int index;
};

class IndexAt : public ::testing::TestWithParam<IndexCase>
{};

TEST_P(IndexAt, WholeColumnsClampedToTheList)
{
    EXPECT_EQ(bucketIndexAt(GetParam().x, GetParam().count), GetParam().index) << GetParam().x;
}

// Columns are 192 wide: 191.9 is still column 0, 192 is column 1, and 500 / 192 = 2.6 gives 2.
// Positions before the strip give 0 and those beyond it the last index, so 5000 gives 11 of 12. An
// empty list and NaN also give 0, so a caller must check that there is a card before using the
// index.
INSTANTIATE_TEST_SUITE_P(Cases, IndexAt,
                         ::testing::Values(IndexCase{10, 12, 0}, IndexCase{500, 12, 2},
                                           IndexCase{191.9, 12, 0}, IndexCase{192, 12, 1},
                                           IndexCase{5000, 12, 11}, IndexCase{-300, 12, 0},
                                           IndexCase{-1, 12, 0}, IndexCase{400, 0, 0},
                                           IndexCase{std::nan(""), 12, 0}));

// The four flags are independent inputs, and several can be true at once.
struct StyleCase
{
    const char* name;
    bool selected;
    bool inRange;
    bool hovered;
    bool hasPhotos;
    CardStyle style;
};

class CardStyles : public ::testing::TestWithParam<StyleCase>
{};

// The order of precedence is selected, in range, hovered, with photos, empty.
TEST_P(CardStyles, FirstRuleThatAppliesWins)
{
    const StyleCase& c = GetParam();
    EXPECT_EQ(cardStyle(c.selected, c.inRange, c.hovered, c.hasPhotos), c.style);
}

// Selected cards and cards in the range share this fill; they differ in the second tint's opacity
// and in the last number, 2 against 0.7.
constexpr Tint kAccentFill{PaletteRole::accent, 0.045};

// The first rows set lower-ranking flags as well, so they fail if the order of the checks changes
// and not only if a style does.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardStyles,
    ::testing::Values(StyleCase{"SelectedIgnoresRangeAndHover", true, true, true, true,
                                CardStyle{kAccentFill, {PaletteRole::accent, 1.0}, 2}},
                      StyleCase{"RangeIgnoresHover", false, true, true, false,
                                CardStyle{kAccentFill, {PaletteRole::accent, 0.35}, 0.7}},
                      StyleCase{"Hovered", false, false, true, true,
                                CardStyle{{PaletteRole::surface, 0.82}, {PaletteRole::inkMuted, 0.38}, 0.7}},
                      StyleCase{"WithPhotos", false, false, false, true,
                                CardStyle{{PaletteRole::surface, 0.82}, {PaletteRole::hairline, 0.6}, 0.7}},
                      StyleCase{"Empty", false, false, false, false,
                                CardStyle{{PaletteRole::surface, 0.35}, {PaletteRole::hairline, 0.35}, 0.7}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
} // namespace ulv
