// Buckets of every scale around anchors that matter (month ends, leap years, the first week of a
// year, a week across the year's end), the year range, marked ranges, stepping and the photos of
// buckets and years.

#include "TimelineTestSupport.h"

#include "timeline/TimeBuckets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace ulv {
namespace {

using test::at;
using test::captureTextOf;
using test::indexOf;

// Both ends are included: years(2024, 2026) holds 3 values. `last` must not be lower than `first`,
// since a negative length would turn into a huge size.
std::vector<int> years(int first, int last)
{
    std::vector<int> list(static_cast<std::size_t>(last - first + 1));
    std::iota(list.begin(), list.end(), first);
    return list;
}

// One row of the table below. Dates are kept as capture texts and compared in that form, and only
// the first and last bucket are spelled out; the test body checks that those between them join up.
struct BucketCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    TimeScale scale;
    const char* anchor;
    // For March 2026 the weeks run from Monday 23 February to Monday 6 April, 42 days and so 6
    // buckets. February 2021 begins on a Monday and has 28 days, which gives exactly 4.
    std::size_t count;
    const char* firstStart;
    const char* firstLabel;
    const char* lastStart;
    const char* lastLabel;
    // The end is exclusive: it is the first instant after the bucket, as 1 January 2027 is for
    // December 2026.
    const char* lastEnd;
};

// GoogleTest registers the instances under "Cases/Buckets", so they stay apart from the plain
// tests of the suite "Buckets" further down.
class Buckets : public ::testing::TestWithParam<BucketCase>
{};

TEST_P(Buckets, StartEndAndLabelAroundTheAnchor)
{
    const BucketCase& c = GetParam();
    // The years case expects one bucket for each of these three years. The cases anchored in 2021
    // lie outside the range and still expect their weeks, so the range must not limit that scale.
    const std::vector<int> range = years(2024, 2026);
    const std::vector<TimeBucket> buckets = timeBuckets(c.scale, at(c.anchor), range, DatedPhotoIndex());
    // This has to be an ASSERT: front() and back() below are undefined on an empty vector.
    ASSERT_EQ(buckets.size(), c.count);
    EXPECT_EQ(captureTextOf(buckets.front().start), c.firstStart);
    EXPECT_EQ(buckets.front().label, c.firstLabel);
    EXPECT_EQ(captureTextOf(buckets.back().start), c.lastStart);
    EXPECT_EQ(buckets.back().label, c.lastLabel);
    EXPECT_EQ(captureTextOf(buckets.back().end), c.lastEnd);
    // Each start must equal the end before it, which rules out gaps and overlaps in the whole
    // list, so a photo's time cannot fall between two buckets or into both.
    for (std::size_t i = 1; i < buckets.size(); ++i) {
        EXPECT_EQ(buckets[i].start, buckets[i - 1].end) << "bucket " << i << " follows the one before";
    }
}

// Week labels use the es_MX locale's own week rules (weeks from Sunday, the week of 1 January is
// the first), so around the new year they differ from the calendar's Monday weeks: the week from
// Monday 28 December 2020 is week 53 of 2020 for the calendar and "Semana 1" on its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, Buckets,
    ::testing::Values(
        BucketCase{"YearsOfTheRange", TimeScale::years, "2025:06:01 00:00:00", 3, "2024:01:01 00:00:00",
                   "2024", "2026:01:01 00:00:00", "2026", "2027:01:01 00:00:00"},
        BucketCase{"MonthsOfTheAnchorYear", TimeScale::months, "2026:07:15 08:00:00", 12,
                   "2026:01:01 00:00:00", "ene", "2026:12:01 00:00:00", "dic", "2027:01:01 00:00:00"},
        BucketCase{"WeeksOfMarch2026", TimeScale::weeks, "2026:03:15 00:00:00", 6, "2026:02:23 00:00:00",
                   "Semana 9", "2026:03:30 00:00:00", "Semana 14", "2026:04:06 00:00:00"},
        BucketCase{"WeeksOfFebruary2021", TimeScale::weeks, "2021:02:10 12:00:00", 4, "2021:02:01 00:00:00",
                   "Semana 6", "2021:02:22 00:00:00", "Semana 9", "2021:03:01 00:00:00"},
        BucketCase{"WeeksAcrossTheYearsEnd", TimeScale::weeks, "2021:01:01 09:00:00", 5,
                   "2020:12:28 00:00:00", "Semana 1", "2021:01:25 00:00:00", "Semana 5",
                   "2021:02:01 00:00:00"},
        BucketCase{"WeeksOfTheFirstMonthOf2026", TimeScale::weeks, "2026:01:31 23:59:59", 5,
                   "2025:12:29 00:00:00", "Semana 1", "2026:01:26 00:00:00", "Semana 5",
                   "2026:02:02 00:00:00"},
        BucketCase{"DaysOfALeapFebruary", TimeScale::days, "2024:02:29 23:00:00", 29, "2024:02:01 00:00:00",
                   "1 feb", "2024:02:29 00:00:00", "29 feb", "2024:03:01 00:00:00"},
        BucketCase{"DaysOfAPlainFebruary", TimeScale::days, "2025:02:01 00:00:00", 28, "2025:02:01 00:00:00",
                   "1 feb", "2025:02:28 00:00:00", "28 feb", "2025:03:01 00:00:00"},
        BucketCase{"DaysAtAMonthsEnd", TimeScale::days, "2026:03:31 23:59:59", 31, "2026:03:01 00:00:00",
                   "1 mar", "2026:03:31 00:00:00", "31 mar", "2026:04:01 00:00:00"},
        BucketCase{"HoursOfTheAnchorDay", TimeScale::hours, "2026:03:15 10:42:00", 24, "2026:03:15 00:00:00",
                   "00:00", "2026:03:15 23:00:00", "23:00", "2026:03:16 00:00:00"},
        BucketCase{"MinutesOfTheAnchorHour", TimeScale::minutes, "2026:03:15 10:42:31", 60,
                   "2026:03:15 10:00:00", "10:00", "2026:03:15 10:59:00", "10:59", "2026:03:15 11:00:00"},
        BucketCase{"MinutesAtTheLastHourOfAYear", TimeScale::minutes, "2025:12:31 23:30:00", 60,
                   "2025:12:31 23:00:00", "23:00", "2025:12:31 23:59:00", "23:59", "2026:01:01 00:00:00"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(Buckets, StoredScaleOutsideTheSixBehavesAsHours)
{
    const Date anchor = at("2026:03:15 10:42:00");
    const std::vector<TimeBucket> hours = timeBuckets(TimeScale::hours, anchor, years(2026, 2026), {});
    // One value lies above the known scales and one below them, so both directions of the fallback
    // are covered.
    for (const int stored : {9, -1}) {
        const std::vector<TimeBucket> buckets =
            timeBuckets(effectiveScale(stored), anchor, years(2026, 2026), {});
        // The list made directly with TimeScale::hours is the reference. Comparing the last end as
        // well as the label ties the result to the anchor's day, since "23:00" alone would fit any
        // day.
        ASSERT_EQ(buckets.size(), hours.size());
        EXPECT_EQ(buckets.back().label, "23:00");
        EXPECT_EQ(buckets.back().end, hours.back().end);
    }
}

TEST(Buckets, APhotoAtABucketsEndBelongsToTheNextBucket)
{
    // Each time here sits on or right beside an hour's edge. Bucket 9 takes 09:59:59, bucket 10
    // takes both photos of 10:00:00, since equal times are counted separately, and bucket 11 takes
    // 11:00:00, which is the exclusive end of bucket 10.
    const DatedPhotoIndex photos =
        indexOf({"2026:03:15 09:59:59", "2026:03:15 10:00:00", "2026:03:15 10:00:00", "2026:03:15 11:00:00",
                 "2026:03:16 00:00:00"});
    const std::vector<TimeBucket> buckets =
        timeBuckets(TimeScale::hours, at("2026:03:15 10:42:00"), years(2026, 2026), photos);
    // On this scale the index equals the hour of the day, so 24 buckets must exist before 23 is
    // used as an index.
    ASSERT_EQ(buckets.size(), 24u);
    EXPECT_EQ(buckets[9].count(), 1u);
    EXPECT_EQ(buckets[10].count(), 2u);
    EXPECT_EQ(buckets[11].count(), 1u);
    // What a bucket holds are references into the index it was built from, so they have to be
    // resolved through that same index.
    EXPECT_EQ(photos.photo(buckets[11].photos.front()).original.captureText, "2026:03:15 11:00:00");
    EXPECT_EQ(buckets[23].count(), 0u) << "midnight of the next day is outside the last hour";
}

TEST(Buckets, NoBucketForAnAnchorThatIsNotANumber)
{
    // NaN compares unequal to everything, itself included, so no period can contain it. The
    // expected answer is an empty list, not buckets with meaningless limits.
    EXPECT_TRUE(bucketStarts(TimeScale::days, Date{std::nan("")}, years(2026, 2026)).empty());
}

// ---- Year range -----------------------------------------------------------------------------

struct YearRangeCase
{
    const char* name;
    const char* anchor;
    // Without a value the test passes no profile at all, which is different from a profile whose
    // birthday lies outside the photos' years.
    std::optional<const char*> birthday;
    // May be empty or reach beyond the birthday and the anchor; its earliest year matters for the
    // start only when there is no profile.
    std::vector<std::string> photos;
    // Taken together, the rows expect the lower of the anchor's year and the birth year, or of the
    // anchor's year and the earliest photo's when there is no birthday.
    int first;
    // The rows expect the later of the anchor's year and the newest photo's. With the anchor in
    // 1975 and a photo of 1990 the range ends in 1990; a birth in 2030 does not extend a range
    // that ends in 2026.
    int last;
};

class YearRange : public ::testing::TestWithParam<YearRangeCase>
{};

TEST_P(YearRange, FromTheLifesFirstYearToTheLaterOfAnchorAndPhotos)
{
    const YearRangeCase& c = GetParam();
    std::optional<LifeProfile> profile;
    if (c.birthday) {
        profile = LifeProfile{at(*c.birthday)};
    }
    // The whole list is compared, not just its ends, so a year missing in the middle or out of
    // order fails too.
    EXPECT_EQ(yearRange(at(c.anchor), profile, indexOf(c.photos)), years(c.first, c.last));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YearRange,
    ::testing::Values(YearRangeCase{"NoProfileNoPhotos", "2026:06:01 00:00:00", std::nullopt, {}, 2026, 2026},
                      YearRangeCase{"BirthYearEvenWithOlderPhotos",
                                    "2026:06:01 00:00:00",
                                    "1980:05:04 00:00:00",
                                    {"1975:01:01 00:00:00", "1999:03:01 00:00:00", "2020:12:31 23:59:59"},
                                    1980,
                                    2026},
                      YearRangeCase{"NoProfileStartsAtTheEarliestPhoto",
                                    "2026:06:01 00:00:00",
                                    std::nullopt,
                                    {"2003:02:01 00:00:00", "2010:12:31 23:59:59"},
                                    2003,
                                    2026},
                      YearRangeCase{"PhotosAfterTheAnchorExtendIt",
                                    "2026:06:01 00:00:00",
                                    std::nullopt,
                                    {"2030:01:01 00:00:00"},
                                    2026,
                                    2030},
                      YearRangeCase{"AnchorBeforeTheBirthYear",
                                    "1975:03:01 00:00:00",
                                    "1980:05:04 00:00:00",
                                    {"1975:03:01 10:00:00", "1990:01:01 00:00:00"},
                                    1975,
                                    1990},
                      YearRangeCase{"BirthAfterAnchorAndEveryPhoto",
                                    "2026:06:01 00:00:00",
                                    "2030:01:01 00:00:00",
                                    {"2020:01:01 00:00:00"},
                                    2026,
                                    2026}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Joins the two functions: the range that yearRange returns is what timeBuckets turns into
// buckets. From 1980 to 2026, both included, there are 2026 - 1980 + 1 = 47 years.
TEST(YearRange, FortySevenYearBucketsFromABirthIn1980)
{
    const std::optional<LifeProfile> profile = LifeProfile{at("1980:05:04 00:00:00")};
    const DatedPhotoIndex photos = indexOf({"1977:06:01 00:00:00", "1981:06:01 00:00:00"});
    const Date anchor = at("2026:03:15 10:42:00");
    const std::vector<int> range = yearRange(anchor, profile, photos);
    const std::vector<TimeBucket> buckets = timeBuckets(TimeScale::years, anchor, range, photos);
    ASSERT_EQ(buckets.size(), 47u);
    EXPECT_EQ(buckets.front().label, "1980");
    // Index 1 is 1981, the year of the only photo taken after the birth.
    EXPECT_EQ(buckets[1].count(), 1u);
    // The sum over all buckets shows that the photo of 1977 was left out, not pushed into the
    // first bucket, and that the one of 1981 was counted once.
    std::size_t inBuckets = 0;
    for (const TimeBucket& bucket : buckets) {
        inBuckets += bucket.count();
    }
    EXPECT_EQ(inBuckets, 1u) << "the photo of 1977 belongs to no year";
}

// ---- Marked range -----------------------------------------------------------------------------

struct RangeCase
{
    // The start and end of a row are indices into the list of buckets, not dates, and they may
    // come in either order or lie outside the list.
    const char* name;
    std::optional<int> start;
    std::optional<int> end;
    // Empty when no range may result, which the rows expect as soon as either end is unmarked.
    std::optional<std::pair<const char*, const char*>> expected;
};

class MarkedRange : public ::testing::TestWithParam<RangeCase>
{};

TEST_P(MarkedRange, SpansFromTheLowerBucketsStartToTheLastSecondOfTheHigher)
{
    // The months of 2026 give 12 buckets, with January at index 0. Marks 2 and 5 therefore mean
    // March to June, and -4 and 40 are pulled in to 0 and 11, the whole year.
    const std::vector<TimeBucket> months =
        timeBuckets(TimeScale::months, at("2026:07:15 00:00:00"), years(2026, 2026), {});
    const std::optional<DateSpan> range = selectedRange(GetParam().start, GetParam().end, months);
    // Both sides must agree on having a value before going on, because the expected pair is
    // dereferenced below whenever a range came back.
    ASSERT_EQ(range.has_value(), GetParam().expected.has_value());
    if (range) {
        EXPECT_EQ(captureTextOf(range->start), GetParam().expected->first);
        // The range's end is inclusive, unlike a bucket's: June's bucket ends at 1 July 00:00:00,
        // while the range ends one second earlier, at 30 June 23:59:59.
        EXPECT_EQ(captureTextOf(range->end), GetParam().expected->second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkedRange,
    ::testing::Values(
        RangeCase{"ReversedEnds", 5, 2, std::pair{"2026:03:01 00:00:00", "2026:06:30 23:59:59"}},
        RangeCase{"InOrder", 2, 5, std::pair{"2026:03:01 00:00:00", "2026:06:30 23:59:59"}},
        RangeCase{"OneBucket", 1, 1, std::pair{"2026:02:01 00:00:00", "2026:02:28 23:59:59"}},
        RangeCase{"ClampedAtBothEnds", -4, 40, std::pair{"2026:01:01 00:00:00", "2026:12:31 23:59:59"}},
        RangeCase{"OnlyOneEndMarked", 3, std::nullopt, std::nullopt},
        RangeCase{"NothingMarked", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(MarkedRange, NoRangeWithoutBuckets)
{
    // Both ends are marked here, so the missing range comes from the empty list alone: there is no
    // bucket to clamp an index to.
    EXPECT_FALSE(selectedRange(0, 0, std::span<const TimeBucket>{}));
}

// ---- Stepping the selection -------------------------------------------------------------------

struct StepCase
{
    const char* name;
    TimeScale scale;
    const char* anchor;
    // Counts periods of the row's scale, with a negative number going back in time.
    int step;
    // The lower limit of the move. The upper end of the range is fixed at 2026 in the test body.
    int firstYear;
    // Empty when the step would land before the first year and so must give no date.
    std::optional<const char*> expected;
};

class Step : public ::testing::TestWithParam<StepCase>
{};

TEST_P(Step, MovesOnePeriodAndNeverBeforeTheFirstYear)
{
    const StepCase& c = GetParam();
    // The move starts from the period that holds the anchor, and the result is the start of the
    // new period. From Thursday 5 March 2026 one week on is Monday 9 March, not Thursday 12, and
    // from 00:00:30 one minute back is 23:59:00 of the day before.
    const std::optional<Date> start =
        steppedPeriodStart(c.scale, at(c.anchor), c.step, years(c.firstYear, 2026));
    // Only the lower limit refuses a step. An hour back from 00:10 on 1 January 2000 would start
    // in 1999 and gives nothing, while a year on from 2026 gives 2027, although the range ends in
    // 2026.
    ASSERT_EQ(start.has_value(), c.expected.has_value());
    if (start) {
        EXPECT_EQ(captureTextOf(*start), *c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Step,
                         ::testing::Values(StepCase{"DaysFromTheMonthsEnd", TimeScale::days,
                                                    "2026:03:31 15:00:00", 1, 2000, "2026:04:01 00:00:00"},
                                           StepCase{"WeeksToTheNextMonday", TimeScale::weeks,
                                                    "2026:03:05 15:00:00", 1, 2000, "2026:03:09 00:00:00"},
                                           StepCase{"MonthsBackAcrossTheYear", TimeScale::months,
                                                    "2026:01:20 00:00:00", -1, 2000, "2025:12:01 00:00:00"},
                                           StepCase{"MinutesBack", TimeScale::minutes, "2026:01:01 00:00:30",
                                                    -1, 2000, "2025:12:31 23:59:00"},
                                           StepCase{"YearsBackFromTheFirstYear", TimeScale::years,
                                                    "2000:06:01 00:00:00", -1, 2000, std::nullopt},
                                           StepCase{"HoursBackFromTheFirstInstant", TimeScale::hours,
                                                    "2000:01:01 00:10:00", -1, 2000, std::nullopt},
                                           StepCase{"YearsOnPastTheLastYear", TimeScale::years,
                                                    "2026:06:01 00:00:00", 1, 2000, "2027:01:01 00:00:00"},
                                           StepCase{"YearsOnFromTheFirstYear", TimeScale::years,
                                                    "2000:06:01 00:00:00", 1, 2000, "2001:01:01 00:00:00"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- Photos by year and Moments of a bucket ---------------------------------------------------

TEST(PhotosByCaptureYear, EachYearsPhotosInDateOrder)
{
    // The photos are given out of date order, and two of them are one second apart across the new
    // year, so both the sorting and the split between years are put to the test.
    const DatedPhotoIndex photos =
        indexOf({"1999:03:10 00:00:00", "2001:05:01 00:00:00", "1999:01:05 00:00:00", "1999:12:31 23:59:59",
                 "2000:01:01 00:00:00"});
    const auto byYear = photosByCaptureYear(photos);
    // Five photos fall into three years as 3, 1 and 1. Years without photos get no entry, so the
    // size also shows that no empty ones were added.
    ASSERT_EQ(byYear.size(), 3u);
    ASSERT_EQ(byYear.at(1999).size(), 3u);
    // The photo of 5 January was given after that of 10 March, so finding it first shows that the
    // order within a year comes from the dates and not from the input.
    EXPECT_EQ(photos.photo(byYear.at(1999).front()).original.captureText, "1999:01:05 00:00:00");
    EXPECT_EQ(photos.photo(byYear.at(1999).back()).original.captureText, "1999:12:31 23:59:59");
    EXPECT_EQ(byYear.at(2000).size(), 1u);
    EXPECT_EQ(byYear.at(2001).size(), 1u);
    EXPECT_TRUE(photosByCaptureYear(DatedPhotoIndex()).empty());
}

TEST(FirstMoment, OnlyMomentsThatBeginInsideTheBucketInCatalogOrder)
{
    // Sets just the fields this test depends on; everything else in the story keeps its default.
    auto story = [](StoryKind kind, std::optional<Date> start, const char* title) {
        Story made;
        made.kind = kind;
        made.start = start;
        made.title = title;
        return made;
    };
    const Date march = at("2026:03:01 00:00:00");
    const Date april = at("2026:04:01 00:00:00");
    // The Moment of 20 March stands before that of 2 March, so picking by list order and picking
    // by date give different answers.
    const std::vector<Story> stories = {
        story(StoryKind::event, at("2026:03:05 00:00:00"), "evento"),
        story(StoryKind::moment, std::nullopt, "sin fecha"),
        story(StoryKind::moment, april, "en el final"),
        story(StoryKind::moment, at("2026:03:20 00:00:00"), "segundo"),
        story(StoryKind::moment, at("2026:03:02 00:00:00"), "tercero"),
    };
    // The event is passed over for its kind, the second story for having no date and the third for
    // starting exactly at the exclusive end. "segundo" is the first in the list that remains,
    // although "tercero" begins earlier.
    const Story* found = firstMomentStarting(stories, march, april);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title, "segundo");
    // The same instant that was outside as March's end is inside as April's start, so neighbouring
    // buckets never share a Moment or lose one.
    const Story* next = firstMomentStarting(stories, april, at("2026:05:01 00:00:00"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->title, "en el final") << "a Moment at a bucket's end belongs to the next bucket";
    // No story begins in February, and those of March lie past its end, so the answer is a null
    // pointer that callers have to check.
    EXPECT_EQ(firstMomentStarting(stories, at("2026:02:01 00:00:00"), march), nullptr);
}

} // namespace
} // namespace ulv
