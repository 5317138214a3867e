/*
 * Pins down, in two tables, how a raw metadata value becomes a capture-date candidate and when a
 * list of candidates counts as contradictory. Each row holds an input and its expected result, and
 * one parameterized test per table runs over the rows. The helpers full, dateOnly and at build
 * candidates so that a row shows only what matters to it. Values are normalized to "YYYY:MM:DD
 * HH:MM:SS", with the offset kept apart.
 */
#include "catalog/CaptureCandidates.h"

#include <gtest/gtest.h>

#include <ostream>

namespace ulv {
namespace {

// GoogleTest appends this to the test name, so names must be unique within a table and hold only
// letters, digits and underscores.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

constexpr std::string_view kSource = "XMP · fecha original";

// The offsetTag is an offset supplied apart from the value. An empty expected means that no
// candidate may be made. The views point at string literals, so they outlive the table.
struct CandidateCase
{
    const char* name;
    std::optional<std::string_view> value;
    std::optional<std::string_view> offsetTag;
    std::optional<CaptureDateCandidate> expected;
};

// Lets GoogleTest show the row's name in its messages instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CandidateCase& c)
{
    return out << c.name;
}

CaptureDateCandidate full(const char* text, std::optional<std::string> offset)
{
    return {text, std::string(kSource), std::move(offset), false};
}

// The text still has a time, midnight; only the final true says that this time carries no meaning.
CaptureDateCandidate dateOnly(const char* text, std::optional<std::string> offset = std::nullopt)
{
    return {text, std::string(kSource), std::move(offset), true};
}

class MakeCaptureCandidate : public testing::TestWithParam<CandidateCase>
{};

TEST_P(MakeCaptureCandidate, Reads)
{
    const CandidateCase& c = GetParam();
    EXPECT_EQ(makeCaptureCandidate(c.value, kSource, c.offsetTag), c.expected);
}

// An offset inside the value beats the tag: "-03:00" wins over "+01:00". It must have a colon and
// an ASCII sign, so "+0200" is ignored and the tag applies, which is itself taken unchecked, even
// as "+5". A bare day such as "20230714" becomes midnight of 2023:07:14, marked as date only.
// Impossible dates, hour 24 and missing zeros give nothing, and a tag without a value gives
// nothing either.
INSTANTIATE_TEST_SUITE_P(
    Values, MakeCaptureCandidate,
    testing::Values(
        CandidateCase{"UtcMarkerWinsOverTag", "2023-07-14T18:05:09Z", "-05:00",
                      full("2023:07:14 18:05:09", "+00:00")},
        CandidateCase{"ShortUtcMarker", "2023:07:14 18:05:09Z", std::nullopt,
                      full("2023:07:14 18:05:09", "+00:00")},
        CandidateCase{"TrailingOffset", "2023:07:14 18:05:09+02:00", std::nullopt,
                      full("2023:07:14 18:05:09", "+02:00")},
        CandidateCase{"IsoWithNegativeOffset", "2023-07-14T18:05:09-03:00", "+01:00",
                      full("2023:07:14 18:05:09", "-03:00")},
        CandidateCase{"OffsetWithoutColonKeepsTag", "2023:07:14 18:05:09+0200", "+01:00",
                      full("2023:07:14 18:05:09", "+01:00")},
        CandidateCase{"FractionKeepsTag", "2023:07:14 18:05:09.123456", "+01:00",
                      full("2023:07:14 18:05:09", "+01:00")},
        CandidateCase{"FractionWithoutTag", "2023:07:14 18:05:09.123456", std::nullopt,
                      full("2023:07:14 18:05:09", std::nullopt)},
        CandidateCase{"UnicodeMinusIsNoOffset", "2023:07:14 18:05:09\u221202:00", "+03:00",
                      full("2023:07:14 18:05:09", "+03:00")},
        CandidateCase{"TagTakenAsItIs", "2023:07:14 18:05:09", "+5", full("2023:07:14 18:05:09", "+5")},
        CandidateCase{"IsoDay", "2023-07-14", std::nullopt, dateOnly("2023:07:14 00:00:00")},
        CandidateCase{"ColonDay", "2023:07:14", "+02:00", dateOnly("2023:07:14 00:00:00", "+02:00")},
        CandidateCase{"EightDigits", "20230714", std::nullopt, dateOnly("2023:07:14 00:00:00")},
        CandidateCase{"FullwidthDigitsAreNotCanonical", "２０２３０７１４", std::nullopt, std::nullopt},
        CandidateCase{"TimeAloneIsNoDate", "18:05:09", std::nullopt, std::nullopt},
        CandidateCase{"MissingLeadingZero", "2023:7:14 18:05:09", std::nullopt, std::nullopt},
        CandidateCase{"ThirtiethOfFebruary", "2023:02:30 10:00:00", std::nullopt, std::nullopt},
        CandidateCase{"Hour24", "2023:07:14 24:00:00", std::nullopt, std::nullopt},
        CandidateCase{"TrimmedUnicodeWhiteSpace", "\u00A0 2023:07:14 18:05:09\n\u3000", std::nullopt,
                      full("2023:07:14 18:05:09", std::nullopt)},
        CandidateCase{"TextAfterTheTimeIsDropped", "2023:07:14 18:05:09 (cámara)", std::nullopt,
                      full("2023:07:14 18:05:09", std::nullopt)},
        CandidateCase{"Empty", "", "+02:00", std::nullopt},
        CandidateCase{"Blank", " \t\r\n", std::nullopt, std::nullopt},
        CandidateCase{"Absent", std::nullopt, "+02:00", std::nullopt}),
    caseName<CandidateCase>);

// The order of the candidates matters, because the first one is the reference for the others.
struct ConflictCase
{
    const char* name;
    std::vector<CaptureDateCandidate> candidates;
    bool conflict;
};

std::ostream& operator<<(std::ostream& out, const ConflictCase& c)
{
    return out << c.name;
}

// The source is the same for all candidates, so a conflict can only come from the text or the
// date-only mark.
CaptureDateCandidate at(const char* text, bool isDateOnly = false,
                        std::optional<std::string> offset = std::nullopt)
{
    return {text, "EXIF · DateTimeOriginal", std::move(offset), isDateOnly};
}

class HasDateConflict : public testing::TestWithParam<ConflictCase>
{};

TEST_P(HasDateConflict, Decides)
{
    EXPECT_EQ(hasDateConflict(GetParam().candidates), GetParam().conflict);
}

// Later candidates are compared with the first only. Offsets play no part, and if either side is
// date only, just the day counts: midnight as a date-only reference agrees with both 08:00 and
// 20:00 of that day, though these differ from each other. An unreadable reference means no
// conflict, while an unreadable later entry is skipped and the search goes on, so 18:05:11 after
// "not a date" still conflicts with 18:05:09.
INSTANTIATE_TEST_SUITE_P(
    Lists, HasDateConflict,
    testing::Values(
        ConflictCase{"Empty", {}, false}, ConflictCase{"Single", {at("2023:07:14 18:05:09")}, false},
        ConflictCase{"SameInstant", {at("2023:07:14 18:05:09"), at("2023:07:14 18:05:09")}, false},
        ConflictCase{"DifferentOffsetsOnly",
                     {at("2023:07:14 18:05:09", false, "+02:00"), at("2023:07:14 18:05:09", false, "-05:00")},
                     false},
        ConflictCase{"OneSecondApart", {at("2023:07:14 18:05:09"), at("2023:07:14 18:05:10")}, true},
        ConflictCase{"DateOnlySameDay", {at("2023:07:14 18:05:09"), at("2023:07:14 00:00:00", true)}, false},
        ConflictCase{"DateOnlyNextDay", {at("2023:07:14 18:05:09"), at("2023:07:15 00:00:00", true)}, true},
        ConflictCase{
            "DateOnlyReference", {at("2023:07:14 00:00:00", true), at("2023:07:14 23:59:59")}, false},
        ConflictCase{
            "DateOnlyReferenceOtherDay", {at("2023:07:14 00:00:00", true), at("2023:07:13 23:59:59")}, true},
        ConflictCase{"UnparsableReference", {at("2023:02:30 10:00:00"), at("2020:01:01 00:00:00")}, false},
        ConflictCase{"UnparsableOthersSkipped", {at("2023:07:14 18:05:09"), at("not a date")}, false},
        ConflictCase{"ConflictAfterAgreement",
                     {at("2023:07:14 18:05:09"), at("2023:07:14 18:05:09"), at("not a date"),
                      at("2023:07:14 18:05:11")},
                     true},
        ConflictCase{"LaterCandidatesAreNotComparedWithEachOther",
                     {at("2023:07:14 00:00:00", true), at("2023:07:14 08:00:00"), at("2023:07:14 20:00:00")},
                     false}),
    caseName<ConflictCase>);

} // namespace
} // namespace ulv
