// The browser's model over a store: the list of each scope, chip counts, the groups, the selection
// shared with the catalog in the period scope, and the resets when the filter, the search text, the
// scope, the period or the inbox folder change.

#include "inbox/InboxBrowserModel.h"
#include "StoreTestSupport.h"
#include "store/PhotoStore.h"
#include "support/EventLoop.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::makeAsset;

// Keeps the order of the list, so each comparison below checks the sequence as well as the
// contents. It dereferences every pointer, so the list must hold no null, and it copies the paths,
// so the result stays usable after the model reads its list again.
std::vector<std::string> namesOf(const std::vector<const PhotoAsset*>& photos)
{
    std::vector<std::string> names;
    for (const PhotoAsset* photo : photos) {
        names.push_back(photo->relativePath);
    }
    return names;
}

// Each test gets a fresh store in the inbox scope with the same six photos, one of them hidden.
// The hidden one must never be listed or counted, so the unfiltered totals start at 5.
class InboxModel : public ::testing::Test
{
protected:
    InboxModel() : store(data.path(), std::nullopt, test::testOptions({"--demo"}))
    {
        PhotoAsset conflicted = makeAsset("dudas.jpg", "2024:03:20 09:00:00");
        // Two candidates a day apart put this photo under the conflicts chip and keep it out of
        // the dated one, although its capture text parses. That is why the dated count is 3 and
        // not 4.
        conflicted.original.captureCandidates = std::vector<CaptureDateCandidate>{
            {"2024:03:20 09:00:00", "EXIF · DateTimeOriginal", std::nullopt, false},
            {"2024:03:21 09:00:00", "XMP · CreateDate", std::nullopt, false}};
        PhotoAsset titled = makeAsset("playa.jpg", "2023:08:02 12:00:00");
        // The word is in the title and not in the file name, so a search that finds it must have
        // looked at titles.
        titled.personal.title = "Vacaciones";
        PhotoAsset hidden = makeAsset("oculta.jpg", "2024:03:02 09:00:00");
        // Its date lies in March 2024 on purpose: if hidden photos leaked in, the "2024 / marzo"
        // group would hold 3 instead of 2.
        hidden.personal.hidden = true;
        // The order matters: tests take inbox[0] as the photo to click and expect lists in this
        // sequence, which is not sorted by date or name.
        inbox = {makeAsset("Café.jpg", "2024:03:15 10:00:00"),
                 makeAsset("sin-fecha.png"),
                 conflicted,
                 titled,
                 makeAsset("abril.jpg", "2024:04:02 08:00:00"),
                 hidden};
        // The photos and the scope are set before any test builds its model, so a new model shows
        // them without a call to settle().
        store.setStagingAssets(inbox);
        store.setInboxMode(true);
    }

    // The model reads the store's list on the next turn of the event loop.
    static void settle() { test::runPostedEvents(); }

    // Must stay declared before the store: members are built in declaration order, and the store's
    // constructor takes this directory's path. Destruction runs the other way, so the store goes
    // first.
    test::TempDir data;
    PhotoStore store;
    std::vector<PhotoAsset> inbox;
};

TEST_F(InboxModel, InboxScopeFiltersSearchesAndCountsChipsWithoutTheSearch)
{
    InboxBrowserModel model(store);
    EXPECT_EQ(namesOf(model.filteredPhotos()),
              (std::vector<std::string>{"Café.jpg", "sin-fecha.png", "dudas.jpg", "playa.jpg", "abril.jpg"}));
    struct Count
    {
        InboxFilter filter;
        std::int64_t count;
    };
    // The three narrower counts add up to 5 only because no photo here falls under two filters; an
    // undated photo with conflicting candidates would count twice.
    for (const Count c : {Count{InboxFilter::all, 5}, Count{InboxFilter::dated, 3},
                          Count{InboxFilter::undated, 1}, Count{InboxFilter::conflicts, 1}}) {
        EXPECT_EQ(model.chipCount(c.filter), c.count) << title(c.filter);
    }
    model.setInboxFilter(InboxFilter::dated);
    EXPECT_EQ(namesOf(model.filteredPhotos()),
              (std::vector<std::string>{"Café.jpg", "playa.jpg", "abril.jpg"}));
    // The search narrows the dated list instead of replacing it, and ignores case. The list is
    // right at once, without a turn of the event loop.
    model.setSourceQuery("VACACIONES");
    EXPECT_EQ(namesOf(model.filteredPhotos()), (std::vector<std::string>{"playa.jpg"}));
    EXPECT_EQ(model.chipCount(InboxFilter::all), 5) << "chips count without the search";
    model.setInboxFilter(InboxFilter::all);
    // The query has no accent and the file name has one, so this passes only if both are folded
    // before they are compared.
    model.setSourceQuery("cafe");
    EXPECT_EQ(namesOf(model.filteredPhotos()), (std::vector<std::string>{"Café.jpg"}));
    EXPECT_EQ(model.inboxCount(), 5u);
}

TEST_F(InboxModel, GroupsFollowTheLevelInDescendingTextOrder)
{
    InboxBrowserModel model(store);
    // Asks the model for its groups on each call, so the same lambda shows the grouping before and
    // after the level changes.
    const auto titles = [&model] {
        std::vector<std::pair<std::string, std::size_t>> result;
        for (const InboxGroup& group : model.groups()) {
            result.emplace_back(group.title, group.photos.size());
        }
        return result;
    };
    using Titles = std::vector<std::pair<std::string, std::size_t>>;
    // Month is the level a new model starts with. The order is that of the text: "S" sorts above
    // the digits, and "marzo" above "abril" although April is the later month.
    EXPECT_EQ(titles(),
              (Titles{{"Sin fecha", 1}, {"2024 / marzo", 2}, {"2024 / abril", 1}, {"2023 / agosto", 1}}));
    // The spy starts and the selection is made before the level changes, so the two last checks
    // show what regrouping alone does.
    QSignalSpy scrolled(&model, &InboxBrowserModel::scrollToTopWanted);
    store.setInboxSelection({inbox[0].id});
    model.setVirtualLevel(kGroupByYear);
    EXPECT_EQ(titles(), (Titles{{"Sin fecha", 1}, {"2024", 3}, {"2023", 1}}));
    // Titles are sorted, but photos inside a group keep the order of the list.
    EXPECT_EQ(namesOf(model.groups()[1].photos),
              (std::vector<std::string>{"Café.jpg", "dudas.jpg", "abril.jpg"}));
    EXPECT_EQ(scrolled.count(), 0) << "regrouping keeps the place";
    EXPECT_EQ(store.inboxSelection().size(), 1u) << "and the selection";
}

TEST_F(InboxModel, FilterAndSearchClearTheSelectionScopePeriodAndFolderClearTheSearchToo)
{
    InboxBrowserModel model(store);
    const Uuid cafe = inbox[0].id;
    model.click(cafe, false);
    EXPECT_EQ(store.inboxSelection(), std::unordered_set<Uuid>{cafe});
    EXPECT_TRUE(store.selected().empty()) << "the inbox scope shares no selection";
    model.setInboxFilter(InboxFilter::dated);
    EXPECT_TRUE(store.inboxSelection().empty());
    // The filter has just emptied the selection, so this toggle adds the photo and gives the
    // search something to clear.
    model.click(cafe, true);
    model.setSourceQuery("c");
    EXPECT_TRUE(store.inboxSelection().empty());

    model.click(cafe, false);
    store.setTimelinePeriod(store.timelinePeriod()); // the same value again changes nothing
    EXPECT_EQ(store.inboxSelection().size(), 1u);
    EXPECT_EQ(model.sourceQuery(), "c");

    using Change = std::function<void()>;
    // The changes are kept as functions so that each runs only after its round has prepared a
    // selection and a search text.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"period",
         [this] {
             store.setTimelinePeriod(TimelinePeriod(Date::fromUnix(1710496800), DropPrecision::month));
         }},
        {"scope", [this] { store.setInboxMode(false); }},
        {"inbox folder", [this] { store.setStagingRoot(data.path() / "Otro buzón"); }},
    };
    for (const auto& [name, change] : changes) {
        // The scope row leaves the store in the period scope, so every round returns to the inbox
        // and lets the model read its list before the click.
        store.setInboxMode(true);
        settle();
        model.click(cafe, false);
        model.setSourceQuery("c");
        // Created after the search text is set, so the only signal it can count is the one for
        // clearing it.
        QSignalSpy queries(&model, &InboxBrowserModel::sourceQueryChanged);
        change();
        // Checked without settle(): the resets happen during the store's own setter, not on the
        // next turn.
        EXPECT_TRUE(store.inboxSelection().empty()) << name;
        EXPECT_EQ(model.sourceQuery(), "") << name;
        EXPECT_EQ(queries.count(), 1) << name;
    }
}

TEST_F(InboxModel, PeriodScopeListsTheCatalogPhotosOfThePeriodAndSharesTheSelection)
{
    Catalog catalog = store.catalog();
    // The dates sit on the edges of March: its first second and its last are listed, midnight of 1
    // April is not, and the undated photo belongs to no period.
    catalog.assets = {makeAsset("2024/03/a.jpg", "2024:03:01 00:00:00"),
                      makeAsset("2024/04/b.jpg", "2024:04:01 00:00:00"),
                      makeAsset("2024/03/c.jpg", "2024:03:31 23:59:59"), makeAsset("sin.jpg")};
    store.setCatalog(catalog);
    InboxBrowserModel model(store);
    // With this filter applied, the March photos would vanish, because both have a date. Their
    // presence below shows that it is ignored outside the inbox scope.
    model.setInboxFilter(InboxFilter::undated);
    store.setInboxMode(false);
    settle();
    EXPECT_TRUE(model.filteredPhotos().empty()) << "no period, no photos";
    store.setTimelinePeriod(TimelinePeriod(Date::fromUnix(1710496800), DropPrecision::month));
    settle();
    EXPECT_EQ(namesOf(model.filteredPhotos()), (std::vector<std::string>{"2024/03/a.jpg", "2024/03/c.jpg"}))
        << "the inbox filter plays no part here";
    model.click(catalog.assets[2].id, false);
    EXPECT_EQ(store.selected(), std::unordered_set<Uuid>{catalog.assets[2].id});
    // Takes just the two listed photos, not the whole catalog of four, and adds the first to the
    // one already clicked.
    model.selectAllVisible();
    EXPECT_EQ(store.selected(), (std::unordered_set<Uuid>{catalog.assets[0].id, catalog.assets[2].id}));
    EXPECT_EQ(store.inboxSelection(), store.selected());
}

TEST_F(InboxModel, ReadsTheStoreAgainAfterItChanged)
{
    InboxBrowserModel model(store);
    QSignalSpy changed(&model, &InboxBrowserModel::listChanged);
    std::vector<PhotoAsset> fewer(inbox.begin(), inbox.begin() + 2);
    store.setStagingAssets(fewer);
    EXPECT_EQ(model.filteredPhotos().size(), 5u) << "its own copy stays valid until the next turn";
    settle();
    // Only a lower bound: the test does not fix how many signals one change of the store may
    // cause.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(namesOf(model.filteredPhotos()), (std::vector<std::string>{"Café.jpg", "sin-fecha.png"}));
    // The chip counts follow the same reading as the list, so they drop from 5 to 2 with it.
    EXPECT_EQ(model.chipCount(InboxFilter::all), 2);
}

} // namespace
} // namespace ulv
