// Each screen's navigation part: the store publishes and remembers what is set on a part directly
// just as through its own setters, and a screen's own part is made once and kept.

#include "StoreTestSupport.h"

#include "store/InboxPreferences.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace ulv {
namespace {

using test::readFile;
using test::TempDir;
using test::testOptions;

// The members are built top to bottom and destroyed in reverse: data is derived from dir, and the
// store opens on data, so the store is gone before the temporary folder is. Reordering them would
// break both.
class ScreenNavigationTest : public ::testing::Test
{
protected:
    TempDir dir;
    std::filesystem::path data = dir / "data";
    PhotoStore store{data, std::nullopt, testOptions({"--demo"})};

    // Reads and decodes the file anew on each call, without waiting. A check straight after a
    // setter therefore demands that the state is already on disk when the setter returns.
    InboxPreferences savedState() const
    {
        return decodeInboxPreferences(readFile(data / "inbox-state.json"));
    }
};

// What the inbox state keeps, set on the part: the store's signal and the written state follow.
struct SavedCase
{
    // Becomes the end of the test's name, so it must be unique among the cases and made of letters
    // and digits only.
    const char* name;
    std::function<void(PhotoStore&)> setOnPart;
    // A pointer to the store's signal rather than the part's, so that a change made on the part
    // has to travel through the store to be counted.
    void (PhotoStore::*announced)();
    std::function<bool(const InboxPreferences&)> written;
};

// Takes the store from the fixture and the case from the parameter. Each case runs with a fixture
// of its own, so nothing saved by one is seen by the next.
class RememberedNavigation : public ScreenNavigationTest, public ::testing::WithParamInterface<SavedCase>
{};

TEST_P(RememberedNavigation, IsAnnouncedAndSavedWhenSetOnThePart)
{
    // The spy counts only from its construction, so it has to exist before the value is set.
    QSignalSpy announced(&store, GetParam().announced);
    GetParam().setOnPart(store);
    // Exactly one: a missing announcement fails, and so does a doubled one.
    EXPECT_EQ(announced.count(), 1);
    EXPECT_TRUE(GetParam().written(savedState()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RememberedNavigation,
    ::testing::Values(
        SavedCase{"anchor",
                  [](PhotoStore& s) { s.navigation<TimelineNavigation>().setAnchor(Date{86400.0}); },
                  &PhotoStore::timeAnchorChanged,
                  [](const InboxPreferences& saved) { return saved.anchor == Date{86400.0}; }},
        SavedCase{"scale", [](PhotoStore& s) { s.navigation<TimelineNavigation>().setScale(1); },
                  &PhotoStore::timelineScaleChanged,
                  [](const InboxPreferences& saved) { return saved.scale == 1; }},
        SavedCase{"period",
                  [](PhotoStore& s) {
                      // Only the precision is looked for in the saved state; the period's date is
                      // not checked by this case.
                      s.navigation<TimelineNavigation>().setPeriod(
                          TimelinePeriod(Date{0}, DropPrecision::year));
                  },
                  &PhotoStore::timelinePeriodChanged,
                  [](const InboxPreferences& saved) { return saved.precision == DropPrecision::year; }},
        SavedCase{"scope", [](PhotoStore& s) { s.navigation<InboxNavigation>().setInboxMode(false); },
                  &PhotoStore::inboxModeChanged,
                  [](const InboxPreferences& saved) { return !saved.inboxMode; }}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(ScreenNavigationTest, StoreSettersAndPartsShareOneState)
{
    LibraryNavigation& library = store.navigation<LibraryNavigation>();
    // One spy on each side. Of the two changes below, "playa" goes in through the store and "boda"
    // through the part, and both signals must come for both, hence a count of 2 each.
    QSignalSpy query(&store, &PhotoStore::queryChanged);
    QSignalSpy partQuery(&library, &LibraryNavigation::queryChanged);
    store.setQuery("playa");
    EXPECT_EQ(library.query(), "playa");
    library.setQuery("boda");
    EXPECT_EQ(store.query(), "boda");
    EXPECT_EQ(query.count(), 2);
    EXPECT_EQ(partQuery.count(), 2);

    const Uuid photo = Uuid::random();
    store.navigation<DetailNavigation>().setFocusedID(photo);
    EXPECT_EQ(store.focusedID(), photo);
    store.navigation<MapNavigation>().setGalleryGrid(true);
    EXPECT_TRUE(store.mapGalleryGrid());
}

// A part a screen brings along, as the map, faces or books screens would.
class ShelfNavigation : public ScreenNavigation
{
public:
    int shelf = 0;
};

TEST_F(ScreenNavigationTest, AScreensOwnPartIsMadeOnceAndKept)
{
    // Held by reference: the test compares addresses, and the 3 written through the first
    // reference has to be readable through the second.
    ShelfNavigation& first = store.navigation<ShelfNavigation>();
    first.shelf = 3;
    ShelfNavigation& again = store.navigation<ShelfNavigation>();
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.shelf, 3);
    // The two parts have unrelated types, so both pointers are cast to the common base to be
    // comparable.
    EXPECT_NE(static_cast<ScreenNavigation*>(&store.navigation<TimelineNavigation>()),
              static_cast<ScreenNavigation*>(&store.navigation<LibraryNavigation>()));
}

} // namespace
} // namespace ulv
