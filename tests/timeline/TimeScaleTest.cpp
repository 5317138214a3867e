// The six scales: the stored value's effective scale, titles, precisions, zoom steps and pinch.

#include "timeline/TimeScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ulv {
namespace {

// One row pairs a raw integer, as it may sit in the saved state, with the scale the program must
// work with. Nothing restricts the integer to a valid scale.
struct StoredScaleCase
{
    int stored;
    TimeScale effective;
};

class StoredScale : public ::testing::TestWithParam<StoredScaleCase>
{};

// Two readings of the same integer are compared here. effectiveScale always answers with a scale
// and falls back to hours, while timeScaleFromRaw gives no value for an unknown number, so a
// caller can tell a real 4 from a fallback. For 9 the first gives hours and the second is empty.
TEST_P(StoredScale, OutsideZeroToFiveCountsAsHours)
{
    EXPECT_EQ(effectiveScale(GetParam().stored), GetParam().effective);
    // The known range is written out as 0 to 5 and not taken from the enumeration, so adding a
    // scale means changing this line as well as the rows below.
    const bool known = GetParam().stored >= 0 && GetParam().stored <= 5;
    EXPECT_EQ(timeScaleFromRaw(GetParam().stored).has_value(), known);
}

// The rows cover all six valid numbers, then values just outside on both sides (6 and -1), and the
// smallest int, which must reach the fallback too.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredScale,
    ::testing::Values(StoredScaleCase{0, TimeScale::years}, StoredScaleCase{1, TimeScale::months},
                      StoredScaleCase{2, TimeScale::weeks}, StoredScaleCase{3, TimeScale::days},
                      StoredScaleCase{4, TimeScale::hours}, StoredScaleCase{5, TimeScale::minutes},
                      StoredScaleCase{6, TimeScale::hours}, StoredScaleCase{9, TimeScale::hours},
                      StoredScaleCase{-1, TimeScale::hours},
                      StoredScaleCase{std::numeric_limits<int>::min(), TimeScale::hours}));

// One row holds the whole expected description of a scale. For the outermost scales, coarser or
// finer is the scale itself, because zooming stops there and does not wrap round.
struct ScaleRow
{
    TimeScale scale;
    const char* title;
    const char* format;
    DropPrecision precision;
    CalendarUnit unit;
    TimeScale coarser;
    TimeScale finer;
};

class ScaleTable : public ::testing::TestWithParam<ScaleRow>
{};

TEST_P(ScaleTable, NamesPrecisionAndNeighbours)
{
    const ScaleRow& row = GetParam();
    EXPECT_EQ(title(row.scale), row.title);
    EXPECT_EQ(labelFormat(row.scale), row.format);
    EXPECT_EQ(precision(row.scale), row.precision);
    EXPECT_EQ(unit(row.scale), row.unit);
    EXPECT_EQ(coarser(row.scale), row.coarser);
    EXPECT_EQ(finer(row.scale), row.finer);
    // The raw value doubles as the index into kAllTimeScales, so the order of that array and the
    // numbers of the enumeration must change together. Days, for example, has raw value 3 and must
    // be the fourth entry.
    EXPECT_EQ(kAllTimeScales[static_cast<std::size_t>(rawValue(row.scale))], row.scale);
}

// Hours and minutes share the label format HH:mm, so a label alone does not identify its scale;
// precision and unit tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleTable,
    ::testing::Values(ScaleRow{TimeScale::years, "Años", "yyyy", DropPrecision::year, CalendarUnit::year,
                               TimeScale::years, TimeScale::months},
                      ScaleRow{TimeScale::months, "Meses", "MMM", DropPrecision::month, CalendarUnit::month,
                               TimeScale::years, TimeScale::weeks},
                      ScaleRow{TimeScale::weeks, "Semanas", "'Semana' w", DropPrecision::week,
                               CalendarUnit::weekOfYear, TimeScale::months, TimeScale::days},
                      ScaleRow{TimeScale::days, "Días", "d MMM", DropPrecision::day, CalendarUnit::day,
                               TimeScale::weeks, TimeScale::hours},
                      ScaleRow{TimeScale::hours, "Horas", "HH:mm", DropPrecision::hour, CalendarUnit::hour,
                               TimeScale::days, TimeScale::minutes},
                      ScaleRow{TimeScale::minutes, "Minutos", "HH:mm", DropPrecision::minute,
                               CalendarUnit::minute, TimeScale::hours, TimeScale::minutes}));

// A row gives the starting scale, the factor of the gesture and the scale expected after it.
struct PinchCase
{
    TimeScale from;
    double magnification;
    TimeScale to;
};

class Pinch : public ::testing::TestWithParam<PinchCase>
{};

// Both thresholds belong to the zooming side: exactly 1.2 steps finer and exactly 0.8 steps
// coarser, while 1.19 and 0.81 change nothing.
TEST_P(Pinch, ChangesOneStepOnlyPastTheThresholds)
{
    EXPECT_EQ(pinchedScale(GetParam().from, GetParam().magnification), GetParam().to)
        << "magnification " << GetParam().magnification;
}

INSTANTIATE_TEST_SUITE_P(Cases, Pinch,
                         ::testing::Values(PinchCase{TimeScale::days, 1.19, TimeScale::days},
                                           PinchCase{TimeScale::days, 0.81, TimeScale::days},
                                           PinchCase{TimeScale::days, 1.2, TimeScale::hours},
                                           PinchCase{TimeScale::days, 0.8, TimeScale::weeks},
                                           PinchCase{TimeScale::hours, 1.25, TimeScale::minutes},
                                           PinchCase{TimeScale::days, 5.0, TimeScale::hours},
                                           PinchCase{TimeScale::minutes, 1.2, TimeScale::minutes},
                                           PinchCase{TimeScale::years, 0.8, TimeScale::years},
                                           PinchCase{TimeScale::days, 0.0, TimeScale::days},
                                           PinchCase{TimeScale::days, -2.0, TimeScale::days},
                                           PinchCase{TimeScale::days, std::nan(""), TimeScale::days},
                                           PinchCase{TimeScale::days, std::numeric_limits<double>::infinity(),
                                                     TimeScale::days}));

} // namespace
} // namespace ulv
