// The timeline's texts: card counts and names, header titles, breadcrumbs and badge, the age at a
// date and the life strip's caption, pinned to Debian's ICU for es_MX.

#include "TimelineTestSupport.h"

#include "timeline/TimelineTexts.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;

// One photo count with the texts it must give; the accessible name is always taken for a month
// card, so only the count varies.
struct CountCase
{
    std::size_t count;
    const char* countText;
    // Empty where no badge may appear, which is the case for 0 and 1 photos.
    std::optional<const char*> badge;
    const char* accessibleName; // of a month card of March 2026
};

class CardCount : public ::testing::TestWithParam<CountCase>
{};

TEST_P(CardCount, TextsForNoneOneAndMany)
{
    const CountCase& c = GetParam();
    EXPECT_EQ(photoCountText(c.count), c.countText);
    const std::optional<std::string> badge = morePhotosBadge(c.count);
    // Must be an ASSERT: with a badge on one side only, the comparison below would read an empty
    // optional.
    ASSERT_EQ(badge.has_value(), c.badge.has_value());
    if (badge) {
        EXPECT_EQ(*badge, *c.badge);
    }
    EXPECT_EQ(cardAccessibleName(at("2026:03:01 00:00:00"), DropPrecision::month, c.count), c.accessibleName);
}

// The badge is the count less one: 2 gives "+1" and 12000 gives "+11999". 0 must give none, since
// an unsigned 0 - 1 would wrap to a huge number. Only 1 takes the singular, and large counts carry
// no thousands separator. The card text says "Sin fotos" for 0 while the accessible name spells
// out "0 fotografías".
INSTANTIATE_TEST_SUITE_P(
    Cases, CardCount,
    ::testing::Values(CountCase{0, "Sin fotos", std::nullopt, "Seleccionar marzo 2026, 0 fotografías"},
                      CountCase{1, "1 fotografía", std::nullopt, "Seleccionar marzo 2026, 1 fotografía"},
                      CountCase{2, "2 fotografías", "+1", "Seleccionar marzo 2026, 2 fotografías"},
                      CountCase{5, "5 fotografías", "+4", "Seleccionar marzo 2026, 5 fotografías"},
                      CountCase{12000, "12000 fotografías", "+11999",
                                "Seleccionar marzo 2026, 12000 fotografías"}));

TEST(CardTexts, AccessibleNameTakesThePeriodTitleOfThePrecision)
{
    EXPECT_EQ(cardAccessibleName(at("2026:01:01 00:00:00"), DropPrecision::year, 0),
              "Seleccionar 2026, 0 fotografías");
    // 2 March 2026 is a Monday. The title names the week's last day, 2 + 6 = 8 March, not the
    // Monday after it.
    EXPECT_EQ(cardAccessibleName(at("2026:03:02 00:00:00"), DropPrecision::week, 3),
              "Seleccionar Semana del 2 mar al 8 mar 2026, 3 fotografías");
    EXPECT_EQ(cardAccessibleName(at("2026:03:15 10:00:00"), DropPrecision::hour, 1),
              "Seleccionar 15 mar 2026 · 10:00, 1 fotografía");
}

// The identifier is also the card's object name, so its format matters to whoever looks a card up
// by name.
TEST(CardTexts, IdentifierCountsWholeSecondsSince1970)
{
    // 1 March 2026 is 20513 days after 1 January 1970, and 20513 × 86400 = 1772323200.
    EXPECT_EQ(periodIdentifier(at("2026:03:01 00:00:00")), "timeline-period-1772323200");
    EXPECT_EQ(periodIdentifier(at("1970:01:01 00:00:00")), "timeline-period-0");
    // One hour before 1970 is -3600; the double hyphen is the separator followed by the minus
    // sign.
    EXPECT_EQ(periodIdentifier(at("1969:12:31 23:00:00")), "timeline-period--3600");
}

struct TitleCase
{
    TimeScale scale;
    const char* title;
};

class HeaderTitle : public ::testing::TestWithParam<TitleCase>
{};

TEST_P(HeaderTitle, NamesTheAnchorsStretchOfTime)
{
    EXPECT_EQ(headerTitle(GetParam().scale, at("2026:03:15 10:42:00")), GetParam().title);
}

// One anchor, 15 March 2026 10:42, serves for all scales. The title names the stretch around the
// cards, not the card's own period: months are titled by their year, weeks and days by their
// month, hours and minutes by their day. The years scale has no such stretch and shows a fixed
// phrase.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderTitle,
                         ::testing::Values(TitleCase{TimeScale::years, "Cada etapa, una historia."},
                                           TitleCase{TimeScale::months, "2026"},
                                           TitleCase{TimeScale::weeks, "marzo 2026"},
                                           TitleCase{TimeScale::days, "marzo 2026"},
                                           TitleCase{TimeScale::hours, "15 de marzo de 2026"},
                                           TitleCase{TimeScale::minutes, "15 de marzo de 2026"}));

// The day is written without a leading zero ("5") but the time with one ("07:08"). The last crumb
// shows the minutes although its period is the whole hour.
TEST(Header, BreadcrumbsLeadOneScaleFinerThanTheirPeriod)
{
    const std::array<Breadcrumb, 4> crumbs = breadcrumbs(at("2026:09:05 07:08:09"));
    EXPECT_EQ(crumbs[0].text, "2026");
    EXPECT_EQ(crumbs[1].text, "septiembre");
    EXPECT_EQ(crumbs[2].text, "5");
    EXPECT_EQ(crumbs[3].text, "07:08");
    // The period each crumb selects and the scale it opens. The month crumb goes straight to days,
    // passing over weeks.
    const std::array<std::pair<DropPrecision, TimeScale>, 4> expected = {{
        {DropPrecision::year, TimeScale::months},
        {DropPrecision::month, TimeScale::days},
        {DropPrecision::day, TimeScale::hours},
        {DropPrecision::hour, TimeScale::minutes},
    }};
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        EXPECT_EQ(crumbs[i].precision, expected[i].first) << i;
        EXPECT_EQ(crumbs[i].scale, expected[i].second) << i;
    }
}

TEST(Header, BadgeShowsTheRangeBeforeTheAgeAndNothingWithoutEither)
{
    const Date anchor = at("2026:03:15 10:42:00");
    const LifeProfile profile{at("1980:05:04 00:00:00")};
    const DateSpan range{at("2026:03:01 00:00:00"), at("2026:06:30 23:59:59")};
    // The flag is false for a marked range and true for an age. With both available the range
    // wins, and the profile makes no difference to it.
    EXPECT_EQ(headerBadge(range, profile, anchor), (HeaderBadge{"1 mar \u2014 30 jun", false}));
    EXPECT_EQ(headerBadge(std::nullopt, profile, anchor), (HeaderBadge{"45 años · 10 meses", true}));
    EXPECT_EQ(headerBadge(range, std::nullopt, anchor), (HeaderBadge{"1 mar \u2014 30 jun", false}));
    EXPECT_FALSE(headerBadge(std::nullopt, std::nullopt, anchor));
}

// A birthday, a later or earlier instant, and the age text expected between them.
struct AgeCase
{
    const char* birthday;
    const char* date;
    const char* age;
};

class Age : public ::testing::TestWithParam<AgeCase>
{};

TEST_P(Age, WholeYearsAndMonthsSinceTheBirthday)
{
    EXPECT_EQ(ageDescription(LifeProfile{at(GetParam().birthday)}, at(GetParam().date)), GetParam().age);
}

// Only completed years and months count. From 4 May 1980 to 15 March 2026, the 45th birthday was 4
// May 2025 and ten more months end on 4 March 2026; the eleventh would end on 4 April. One second
// before a birthday still gives "11 meses", and one second before birth gives the text for dates
// before it. Zero months are left out, but zero years are written.
INSTANTIATE_TEST_SUITE_P(
    Cases, Age,
    ::testing::Values(AgeCase{"1980:05:04 00:00:00", "1980:05:03 23:59:59", "Antes de tu nacimiento"},
                      AgeCase{"1980:05:04 00:00:00", "1980:05:04 00:00:00", "0 años"},
                      AgeCase{"1980:05:04 00:00:00", "1980:06:04 00:00:00", "0 años · 1 mes"},
                      AgeCase{"1980:05:04 00:00:00", "1981:05:03 23:59:59", "0 años · 11 meses"},
                      AgeCase{"1980:05:04 00:00:00", "1981:05:04 00:00:00", "1 año"},
                      AgeCase{"1980:05:04 00:00:00", "1981:06:04 08:00:00", "1 año · 1 mes"},
                      AgeCase{"1980:05:04 00:00:00", "2026:03:15 10:42:00", "45 años · 10 meses"},
                      AgeCase{"1980:05:04 00:00:00", "2026:05:04 00:00:00", "46 años"},
                      // A birthday on 29 February comes on 28 February in other years.
                      AgeCase{"2000:02:29 00:00:00", "2001:02:28 00:00:00", "1 año"},
                      AgeCase{"2000:02:29 00:00:00", "2001:02:27 23:59:59", "0 años · 11 meses"},
                      // Month ends: 31 January plus one month is the last day of February.
                      AgeCase{"2001:01:31 00:00:00", "2001:02:28 00:00:00", "0 años · 1 mes"},
                      AgeCase{"2001:01:31 00:00:00", "2001:03:30 00:00:00", "0 años · 1 mes"},
                      AgeCase{"2001:01:31 00:00:00", "2001:03:31 00:00:00", "0 años · 2 meses"}));

TEST(LifeStripTexts, SinceTheBirthYearOnlyWithAProfile)
{
    EXPECT_EQ(lifeSinceText(LifeProfile{at("1980:05:04 00:00:00")}), "Desde 1980");
    EXPECT_FALSE(lifeSinceText(std::nullopt));
}

// The identifier ends in the scale's position from coarse to fine, 0 for years up to 5 for
// minutes.
TEST(ScaleTexts, HelpAndIdentifierOfEachScale)
{
    EXPECT_EQ(scaleHelpText(TimeScale::years), "Cambiar a años");
    EXPECT_EQ(scaleHelpText(TimeScale::days), "Cambiar a días");
    EXPECT_EQ(scaleHelpText(TimeScale::minutes), "Cambiar a minutos");
    EXPECT_EQ(scaleIdentifier(TimeScale::years), "timeline-scale-0");
    EXPECT_EQ(scaleIdentifier(TimeScale::minutes), "timeline-scale-5");
}

} // namespace
} // namespace ulv
