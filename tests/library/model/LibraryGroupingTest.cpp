// Sections of the photo grid: grouping, titles, headers and the jump to the timeline.

#include "LibraryModelSupport.h"

#include "library/LibraryGrouping.h"
#include "store/TimelinePeriod.h"

#include <gtest/gtest.h>

#include <utility>

namespace ulv {
namespace {

using test::at;
using test::photoAt;

// Photos in the visible order: newest first, then the undated (absent and unparsable texts).
std::vector<PhotoAsset> mixedPhotos()
{
    // Month 13 is what makes the text of f.jpg unparsable, so it must land with e.jpg, which has
    // no text. The two photos at 23:30 on the last day of a month would change section if a time
    // zone shift crept into the grouping.
    return {photoAt("a.jpg", "2024:03:15 10:00:00"),
            photoAt("b.jpg", "2024:03:02 09:00:00"),
            photoAt("c.jpg", "2024:01:31 23:30:00"),
            photoAt("d.jpg", "2023:12:31 23:30:00"),
            photoAt("e.jpg"),
            photoAt("f.jpg", "2023:13:01 10:00:00")};
}

// The pointers refer to the caller's vector, which must outlive them and must not grow meanwhile.
// The tests therefore keep their photos in a named local and never pass a temporary.
std::vector<const PhotoAsset*> pointers(const std::vector<PhotoAsset>& photos)
{
    std::vector<const PhotoAsset*> list;
    for (const PhotoAsset& photo : photos) {
        list.push_back(&photo);
    }
    return list;
}

// Each section as its title and its photos' paths.
using Outline = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Flattens the grouping into plain values that gtest can compare and print. The grouping passed
// here must be the one given to groupPhotos, because sectionTitle reads the section's key
// according to it.
Outline outline(const GroupedPhotos& grouped, LibraryGrouping grouping)
{
    Outline result;
    for (const PhotoSection& section : grouped.sections) {
        std::vector<std::string> paths;
        for (const PhotoAsset* photo : grouped.photosOf(section)) {
            paths.push_back(photo->relativePath);
        }
        result.emplace_back(sectionTitle(section.key, grouping), paths);
    }
    return result;
}

std::string groupingName(LibraryGrouping grouping)
{
    // Indexed by the enumerator's value, so the order here must match LibraryGrouping: all is 0,
    // years 1, months 2 and days 3. A new enumerator needs its name here, or the index runs past
    // the end. The words also become test names, so they must stay plain.
    const char* names[] = {"all", "years", "months", "days"};
    return names[static_cast<int>(grouping)];
}

struct GroupingCase
{
    LibraryGrouping grouping;
    // Sections in display order, each with its photos in order; a change in either order fails the
    // comparison.
    Outline expected;
};

class GroupingLevels : public ::testing::TestWithParam<GroupingCase>
{};

TEST_P(GroupingLevels, GroupsDatedAndUndatedPhotos)
{
    // Must stay alive until the comparison is done, since outline reads the paths through pointers
    // into this vector.
    const std::vector<PhotoAsset> photos = mixedPhotos();
    const GroupedPhotos grouped = groupPhotos(pointers(photos), GetParam().grouping);
    EXPECT_EQ(outline(grouped, GetParam().grouping), GetParam().expected);
}

// With all, the six photos share one section and the undated are not set apart. At the other
// levels e.jpg and f.jpg form a last section of their own. By months, a.jpg and b.jpg share March,
// while by days the 15th and the 2nd split them.
INSTANTIATE_TEST_SUITE_P(
    EachLevel, GroupingLevels,
    ::testing::Values(GroupingCase{LibraryGrouping::all,
                                   {{"Fotografías", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}}}},
                      // A photo at 23:30 on 31 December belongs to that year and day, not the next.
                      GroupingCase{LibraryGrouping::years,
                                   {{"2024", {"a.jpg", "b.jpg", "c.jpg"}},
                                    {"2023", {"d.jpg"}},
                                    {"Sin fecha de captura", {"e.jpg", "f.jpg"}}}},
                      GroupingCase{LibraryGrouping::months,
                                   {{"Marzo de 2024", {"a.jpg", "b.jpg"}},
                                    {"Enero de 2024", {"c.jpg"}},
                                    {"Diciembre de 2023", {"d.jpg"}},
                                    {"Sin fecha de captura", {"e.jpg", "f.jpg"}}}},
                      GroupingCase{LibraryGrouping::days,
                                   {{"15 de marzo de 2024", {"a.jpg"}},
                                    {"2 de marzo de 2024", {"b.jpg"}},
                                    {"31 de enero de 2024", {"c.jpg"}},
                                    {"31 de diciembre de 2023", {"d.jpg"}},
                                    {"Sin fecha de captura", {"e.jpg", "f.jpg"}}}}),
    [](const ::testing::TestParamInfo<GroupingCase>& param) { return groupingName(param.param.grouping); });

// The undated photo comes first in the input and January before March, so the section order cannot
// come from the input. Inside January the input order holds: jan-1 stays before jan-20 although it
// is older, which shows that photos are not sorted again within a section.
TEST(LibraryGrouping, InputOutOfOrderStillGivesLatestSectionFirstAndKeepsOrderInside)
{
    const std::vector<PhotoAsset> photos = {
        photoAt("undated.jpg"), photoAt("jan-1.jpg", "2024:01:01 08:00:00"),
        photoAt("mar.jpg", "2024:03:01 08:00:00"), photoAt("jan-20.jpg", "2024:01:20 08:00:00")};
    const GroupedPhotos grouped = groupPhotos(pointers(photos), LibraryGrouping::months);
    EXPECT_EQ(outline(grouped, LibraryGrouping::months),
              (Outline{{"Marzo de 2024", {"mar.jpg"}},
                       {"Enero de 2024", {"jan-1.jpg", "jan-20.jpg"}},
                       {"Sin fecha de captura", {"undated.jpg"}}}));
}

// Even the undated section is left out when it would be empty.
TEST(LibraryGrouping, NoPhotosGiveNoSections)
{
    EXPECT_TRUE(groupPhotos({}, LibraryGrouping::months).sections.empty());
}

TEST(LibraryGrouping, HeaderIsAButtonOnlyForADatedSectionOutsideAll)
{
    const std::vector<PhotoAsset> photos = mixedPhotos();
    const GroupedPhotos months = groupPhotos(pointers(photos), LibraryGrouping::months);

    // March comes first because it is the latest month; its photos are a.jpg and b.jpg.
    const SectionHeader march = sectionHeader(months, months.sections[0], LibraryGrouping::months);
    // ASSERT rather than EXPECT, as the next line dereferences the optional.
    ASSERT_TRUE(march.jumpDate);
    EXPECT_EQ(*march.jumpDate, at("2024:03:15 10:00:00")) << "the section's newest photo, not its key";
    EXPECT_EQ(march.accessibilityLabel, "Marzo de 2024, 2 fotografías. Ver en Tiempo");

    // January holds only c.jpg, which checks the singular noun in the label.
    const SectionHeader january = sectionHeader(months, months.sections[1], LibraryGrouping::months);
    EXPECT_EQ(january.accessibilityLabel, "Enero de 2024, 1 fotografía. Ver en Tiempo");

    // The undated section is the last one. Without a date there is nothing to jump to, so the
    // label also drops "Ver en Tiempo".
    const SectionHeader undated = sectionHeader(months, months.sections.back(), LibraryGrouping::months);
    EXPECT_FALSE(undated.jumpDate);
    EXPECT_EQ(undated.accessibilityLabel, "Sin fecha de captura, 2 fotografías");

    const GroupedPhotos all = groupPhotos(pointers(photos), LibraryGrouping::all);
    const SectionHeader only = sectionHeader(all, all.sections[0], LibraryGrouping::all);
    // Four of the six photos are dated, yet the single section of all offers no jump. Its count
    // includes the undated ones.
    EXPECT_FALSE(only.jumpDate);
    EXPECT_EQ(only.count, 6);
}

// Fixes both the order of kAllLibraryGroupings and the title of each entry.
TEST(LibraryGrouping, PickerTitlesInOrder)
{
    std::vector<std::string_view> titles;
    for (const LibraryGrouping grouping : kAllLibraryGroupings) {
        titles.push_back(title(grouping));
    }
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Todo", "Años", "Meses", "Días"}));
}

struct JumpCase
{
    LibraryGrouping grouping;
    // The timeline scale expected after the jump. It is 0 for years, 1 for months and 3 for days,
    // so it cannot be computed from the enumerator's value by a fixed offset.
    int scale;
    // The precision of the selected period, which must agree with the grouping: a month section
    // selects a whole month.
    DropPrecision precision;
};

class SectionJump : public ::testing::TestWithParam<JumpCase>
{};

TEST_P(SectionJump, SelectsThePeriodOfTheNewestPhotoAtTheGroupingsScale)
{
    Catalog catalog;
    catalog.assets = {photoAt("a.jpg", "2024:03:15 10:00:00")};
    test::StoreWithCatalog store(catalog);
    // The story, selection and filter get values other than the expected ones before the jump.
    // Without this the checks at the end would pass even if selectPeriod reset nothing.
    store->setStoryID(Uuid::random());
    store->setSelected({catalog.assets[0].id});
    store->setFilter(PhotoFilter::raw);

    const Date date = at("2024:03:15 10:00:00");
    // The date is the one a header offers as its jumpDate, so this is the step that follows a
    // click on a section title.
    selectPeriod(*store, GetParam().grouping, date);

    EXPECT_EQ(store->destination(), Destination::time);
    EXPECT_EQ(store->timelineScale(), GetParam().scale);
    ASSERT_TRUE(store->timelinePeriod());
    // The expected period is built from the same date and the row's precision, so the two compare
    // equal only if both match.
    EXPECT_EQ(*store->timelinePeriod(), TimelinePeriod(date, GetParam().precision));
    // The anchor keeps the photo's exact instant, not the start of its period.
    EXPECT_EQ(store->timeAnchor(), date);
    EXPECT_FALSE(store->inboxMode());
    EXPECT_FALSE(store->storyID());
    EXPECT_TRUE(store->selected().empty());
    EXPECT_EQ(store->filter(), PhotoFilter::all);
}

// There is no row for all, because its header has no jumpDate and so never leads here.
INSTANTIATE_TEST_SUITE_P(EachDatedGrouping, SectionJump,
                         ::testing::Values(JumpCase{LibraryGrouping::years, 0, DropPrecision::year},
                                           JumpCase{LibraryGrouping::months, 1, DropPrecision::month},
                                           JumpCase{LibraryGrouping::days, 3, DropPrecision::day}),
                         [](const ::testing::TestParamInfo<JumpCase>& param) {
                             return groupingName(param.param.grouping);
                         });

TEST(LibraryGrouping, EmptyStateTextsFollowTheQueryAsTyped)
{
    // Only a query of length zero counts as no search. The text is not trimmed, so one space
    // already gives the texts for a search without matches.
    EXPECT_EQ(emptyPhotosTexts("").title, "Aquí empieza tu historia");
    EXPECT_EQ(emptyPhotosTexts(" ").title, "Sin coincidencias") << "spaces count as a search";
    EXPECT_EQ(emptyPhotosTexts("playa").hint,
              "Busca por fecha, cámara, lugar personal, personas o etiquetas.");
    EXPECT_EQ(photoCountText(1), "1 elemento");
}

} // namespace
} // namespace ulv
