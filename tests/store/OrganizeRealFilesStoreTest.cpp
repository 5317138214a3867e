// The whole organising road through the store's public operations on real photos and movies: the
// inbox read, the plan preview, the confirmation with ExifTool rewriting dates, what reaches the
// catalog, the index and the history, and the restore of the operation.

#include "RealMediaSupport.h"

#include "catalog/PhotoDateCache.h"
#include "organizer/OrganizationPlanner.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

using test::captureDate;
using test::filesBelow;
using test::makeTaggedJpeg;
using test::readTags;
using test::waitUntil;

// These tests work on real JPEG and MP4 files, where dates are tags inside the file and a rewrite
// changes its bytes. Each one records every path with its content, opens the store, obtains a
// plan, confirms it and compares the folders with that record, with a restore in between where
// there is one. Library and inbox are scanned again after an operation, so checks on what the
// scans find wait for them first. This limit bounds the longer waits; each wait ends as soon as
// its condition holds.
constexpr std::chrono::seconds kRealMediaTimeout{90};

class OrganizeRealFilesStore : public test::RealMediaFixture
{
protected:
    // The drag payload of every file the inbox read found.
    static std::string inboxPayload(const PhotoStore& store)
    {
        std::string payload(kStagingPayload);
        for (const PhotoAsset& asset : store.stagingAssets()) {
            // Each id is followed by a comma, the last one too: three photos give three ids and
            // three commas after the prefix.
            payload += asset.id.toString() + ",";
        }
        return payload;
    }

    // Waits for the quiet rescans that follow an operation (library and inbox).
    static void awaitRescans(PhotoStore& store)
    {
        EXPECT_TRUE(waitUntil(
            [&] {
                // Both must hold, since the library and the inbox are scanned separately and
                // either may finish first.
                return !store.scanning() &&
                       store.stagingScanState().kind() == FolderPreviewState::Kind::ready;
            },
            kRealMediaTimeout));
    }
};

TEST_F(OrganizeRealFilesStore, DropOnAMonthRewritesDatesAndItsRestoreBringsBackEveryByte)
{
    makeTaggedJpeg(library / "2018" / "01" / "antes.jpg", {"-EXIF:DateTimeOriginal=2018:01:10 12:00:00"});
    // The offset is set to check that rewriting the date leaves the time zone as it was.
    makeTaggedJpeg(inbox / "playa.jpg",
                   {"-EXIF:DateTimeOriginal=2019:05:05 05:05:05", "-EXIF:OffsetTimeOriginal=-06:00"});
    makeTaggedJpeg(inbox / "fin-de-mes.jpg", {"-EXIF:DateTimeOriginal=2021:01:31 23:59:59"});
    makeTaggedJpeg(inbox / "viaje" / "cena.jpg", {"-EXIF:DateTimeOriginal=2018:12:24 21:30:00"});
    // Taken before the store opens, so the comparison after the restore covers everything the
    // store did to the files.
    const auto start = filesBelow({library, inbox});
    auto store = openStore(realOptions());
    ASSERT_EQ(store->stagingAssets().size(), 3u);
    const PhotoAsset* kept = assetAt(*store, "2018/01/antes.jpg");
    ASSERT_NE(kept, nullptr);
    // Copied because the catalog changes below; the entry is looked up again later and must still
    // have this id.
    const Uuid keptID = kept->id;

    const Date february = captureDate("2023:02:01 00:00:00");
    ASSERT_TRUE(store->handleDrop({inboxPayload(*store)}, february, DropPrecision::month));
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan) << store->error().value_or("");
    ASSERT_EQ(plan->items.size(), 3u);
    confirmAndWait(*store, *plan);
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_TRUE(showed("3 archivos organizados · respaldo recuperable guardado"));

    // Each photo keeps its day and time in the dropped month; February's last day stands for the 31st.
    struct Moved
    {
        std::string name;
        std::string before;
        std::string after;
    };
    // The drop gives 2023 and February, the photo gives day and time. Day 5 stays 5 and 24 stays
    // 24, but day 31 becomes 28 because February 2023 has 28 days.
    const std::vector<Moved> moved = {
        {"playa.jpg", "2019:05:05 05:05:05", "2023:02:05 05:05:05"},
        {"fin-de-mes.jpg", "2021:01:31 23:59:59", "2023:02:28 23:59:59"},
        {"cena.jpg", "2018:12:24 21:30:00", "2023:02:24 21:30:00"},
    };
    for (const Moved& photo : moved) {
        SCOPED_TRACE(photo.name);
        // The maps must be equal, so both date tags must carry the new date, and a photo without a
        // time zone offset must not gain one.
        std::map<std::string, std::string> expected = {{"ExifIFD:DateTimeOriginal", photo.after},
                                                       {"XMP-xmp:CreateDate", photo.after}};
        if (photo.name == "playa.jpg") {
            expected["ExifIFD:OffsetTimeOriginal"] = "-06:00";
        }
        EXPECT_EQ(readTags(library / "2023" / "02" / photo.name,
                           {"-EXIF:DateTimeOriginal", "-EXIF:OffsetTimeOriginal", "-XMP-xmp:CreateDate"}),
                  expected);
        // All three are filed directly in 2023/02, including cena.jpg, which came from a subfolder
        // of the inbox.
        const PhotoAsset* asset = assetAt(*store, "2023/02/" + photo.name);
        ASSERT_NE(asset, nullptr);
        // The catalog must hold the date as rewritten in the file, while the assignment keeps the
        // one from before.
        EXPECT_EQ(asset->original.captureText, photo.after);
        ASSERT_TRUE(asset->personal.dateAssignment);
        EXPECT_EQ(asset->personal.dateAssignment->previousCapture, photo.before);
        EXPECT_EQ(asset->personal.dateAssignment->assigned, captureDate(photo.after));
        EXPECT_EQ(asset->personal.dateAssignment->backupBatch, plan->id);
    }
    EXPECT_TRUE(filesBelow({inbox}).empty());
    // The photo already in the library and the three moved ones; the first must come through with
    // its id and without an assignment.
    EXPECT_EQ(store->catalog().assets.size(), 4u);
    kept = assetAt(*store, "2018/01/antes.jpg");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->id, keptID);
    EXPECT_FALSE(kept->personal.dateAssignment);
    EXPECT_EQ(Catalog::load(store->indexURL()).assets.size(), 4u);
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(february, DropPrecision::month));

    ASSERT_TRUE(store->lastChange());
    EXPECT_EQ(store->lastChange()->id, plan->id);
    awaitHistory(*store, 1);
    // A copy, since the restore below changes the state of the history's entry.
    const ChangeJournal entry = store->changeHistory()[0];
    EXPECT_EQ(entry.id, plan->id);
    EXPECT_EQ(entry.state, journal_state::complete);
    EXPECT_EQ(entry.records.size(), 3u);
    EXPECT_TRUE(entry.label().starts_with("3 archivos · ")) << entry.label();
    awaitRescans(*store);
    EXPECT_TRUE(store->stagingAssets().empty());

    store->restoreOperation(*store->lastChange());
    // A restore uses the same flag as an organisation, so the same wait serves for both.
    ASSERT_TRUE(store->organizing());
    ASSERT_TRUE(waitUntil([&] { return !store->organizing(); }, kRealMediaTimeout));
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_TRUE(showed("Operación restaurada · se conservaron los demás cambios"));
    // Paths and contents are compared together: a date left rewritten, a file in the wrong place
    // or a leftover copy in either folder would show here.
    EXPECT_EQ(filesBelow({library, inbox}), start);
    // The inbox photos leave the catalog: their files are back outside the library.
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    EXPECT_EQ(store->catalog().assets[0].id, keptID);
    EXPECT_EQ(Catalog::load(store->indexURL()).assets.size(), 1u);
    // The entry's new state can reach the history after the restore has ended, so it is waited
    // for. The restore marks the existing entry and adds no second one.
    ASSERT_TRUE(waitUntil([&] {
        return !store->changeHistory().empty() && store->changeHistory()[0].state == journal_state::restored;
    }));
    EXPECT_EQ(store->changeHistory().size(), 1u);
    // A restored operation is no longer offered, so it cannot be restored twice.
    EXPECT_FALSE(store->lastChange());
    awaitRescans(*store);
    EXPECT_EQ(store->stagingAssets().size(), 3u);
    EXPECT_EQ(store->catalog().assets.size(), 1u);
}

TEST_F(OrganizeRealFilesStore, AutomaticArrangementFilesDatedMediaAndLeavesTheRestInTheInbox)
{
    makeTaggedJpeg(inbox / "a.jpg", {"-EXIF:DateTimeOriginal=2021:03:04 10:00:00"});
    // Two tags naming the same instant agree.
    makeTaggedJpeg(inbox / "viaje" / "b.jpg", {"-EXIF:DateTimeOriginal=2022:11:30 08:00:00",
                                               "-XMP-exif:DateTimeOriginal=2022:11:30 08:00:00"});
    // The time is in UTC, but the 7th is far enough from both ends of June that the folder is
    // 2020/06 in any time zone.
    test::makeVideo(inbox / "clip.mp4", std::string("2020-06-07T10:00:00Z"), std::nullopt);
    makeTaggedJpeg(inbox / "sin-fecha.jpg", {});
    // The two dates are five days apart in the same month. Both would lead to 2021/03, and the
    // photo is still skipped: a contradiction is not settled by the month they share.
    makeTaggedJpeg(inbox / "contradictoria.jpg", {"-EXIF:DateTimeOriginal=2021:03:04 10:00:00",
                                                  "-XMP-exif:DateTimeOriginal=2021:03:09 10:00:00"});
    const auto start = filesBelow({inbox});
    auto store = openStore(realOptions());
    ASSERT_EQ(store->stagingAssets().size(), 5u);
    const auto period = store->timelinePeriod();

    store->previewAutomaticArrangement();
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan) << store->error().value_or("");
    ASSERT_EQ(plan->items.size(), 3u);
    std::map<std::string, std::string> skipped;
    for (const SkippedImportItem& item : plan->skipped) {
        // Keyed by file name, so the check does not depend on the order in which the plan lists
        // the skipped files.
        skipped[item.source.filename().string()] = item.reason;
    }
    EXPECT_EQ(skipped, (std::map<std::string, std::string>{
                           {"sin-fecha.jpg", std::string(skip_reason::noDate)},
                           {"contradictoria.jpg", std::string(skip_reason::conflicting)},
                       }));

    confirmAndWait(*store, *plan);
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_TRUE(showed("3 archivos organizados · respaldo recuperable guardado"));
    // Moved by their own dates with every byte kept; the skipped files stay untouched in the inbox.
    EXPECT_EQ(filesBelow({library}), (std::map<std::string, std::string>{
                                         {"Fotos/2021/03/a.jpg", start.at("Buzón/a.jpg")},
                                         {"Fotos/2022/11/b.jpg", start.at("Buzón/viaje/b.jpg")},
                                         {"Fotos/2020/06/clip.mp4", start.at("Buzón/clip.mp4")},
                                     }));
    EXPECT_EQ(filesBelow({inbox}), (std::map<std::string, std::string>{
                                       {"Buzón/sin-fecha.jpg", start.at("Buzón/sin-fecha.jpg")},
                                       {"Buzón/contradictoria.jpg", start.at("Buzón/contradictoria.jpg")},
                                   }));

    ASSERT_EQ(store->catalog().assets.size(), 3u);
    for (const char* relativePath : {"2021/03/a.jpg", "2022/11/b.jpg", "2020/06/clip.mp4"}) {
        SCOPED_TRACE(relativePath);
        const PhotoAsset* asset = assetAt(*store, relativePath);
        ASSERT_NE(asset, nullptr);
        ASSERT_TRUE(asset->personal.dateAssignment);
        // Nothing was rewritten: the assignment records the photo's own date.
        EXPECT_EQ(asset->personal.dateAssignment->previousCapture, asset->original.captureText);
        EXPECT_EQ(asset->personal.dateAssignment->assigned, captureDateOf(asset->original.captureText));
        EXPECT_EQ(asset->personal.dateAssignment->backupBatch, plan->id);
    }
    EXPECT_EQ(assetAt(*store, "2020/06/clip.mp4")->kind, "video");
    // The photos go to three different months, and the timeline stays where the user had it,
    // unlike after a drop on a month.
    EXPECT_EQ(store->timelinePeriod(), period);
    awaitRescans(*store);
    std::vector<std::string> remaining;
    for (const PhotoAsset& asset : store->stagingAssets()) {
        remaining.push_back(asset.relativePath);
    }
    // Sorted because the order in which the inbox is read is not part of what is checked.
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(remaining, (std::vector<std::string>{"contradictoria.jpg", "sin-fecha.jpg"}));
    EXPECT_EQ(store->catalog().assets.size(), 3u);
}

TEST_F(OrganizeRealFilesStore, DropWithAnUnreadableFileMovesTheOthersAndTheirRestoreLeavesNoEmptyMoment)
{
    std::vector<std::filesystem::path> dropped;
    for (const char* time : {"10:00:00", "10:10:00", "10:20:00"}) {
        // The first five characters of the time go into the name, as in "marzo 10:00.jpg". The
        // photos are ten minutes apart on one day, close enough to form one Moment.
        dropped.push_back(inbox / ("marzo " + std::string(time).substr(0, 5) + ".jpg"));
        makeTaggedJpeg(dropped.back(), {"-EXIF:DateTimeOriginal=1999:03:01 " + std::string(time)});
    }
    test::writeFile(inbox / "rota.jpg", "no es una fotografía");
    // Placed second, between readable photos, so the files after the unreadable one show that the
    // plan goes on past it.
    dropped.insert(dropped.begin() + 1, inbox / "rota.jpg");
    const auto start = filesBelow({library, inbox});
    auto store = openStore(realOptions());

    // From the file manager onto March 1999.
    store->previewPlacement(dropped, captureDate("1999:03:01 00:00:00"), DropPrecision::month);
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan) << store->error().value_or("");
    EXPECT_EQ(plan->items.size(), 3u);
    ASSERT_EQ(plan->skipped.size(), 1u);
    EXPECT_EQ(plan->skipped[0].source.filename(), "rota.jpg");
    EXPECT_EQ(plan->skipped[0].reason, skip_reason::unreadable);
    confirmAndWait(*store, *plan);
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(filesBelow({inbox}),
              (std::map<std::string, std::string>{{"Buzón/rota.jpg", start.at("Buzón/rota.jpg")}}));

    // The rescan after the organisation proposes a Moment of the three photos.
    const auto proposals = [&] {
        // Only Moments the store proposed count.
        return std::count_if(store->catalog().stories.begin(), store->catalog().stories.end(),
                             [](const Story& story) { return story.proposed; });
    };
    // Waits for the proposal itself, because it appears with a rescan that runs after the
    // organisation has ended.
    ASSERT_TRUE(waitUntil([&] { return proposals() == 1; }, kRealMediaTimeout));
    EXPECT_EQ(store->catalog().stories[0].photos.size(), 3u);

    // The photos go back to the inbox, and the Moment that stood for them goes with them.
    store->restoreOperation(*store->lastChange());
    ASSERT_TRUE(waitUntil([&] { return !store->organizing(); }, kRealMediaTimeout));
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(filesBelow({library, inbox}), start);
    // The library was empty before the drop, so the catalog must be empty again, with no Moment
    // whose photos are gone.
    EXPECT_TRUE(store->catalog().assets.empty());
    EXPECT_TRUE(store->catalog().stories.empty());
    awaitRescans(*store);
    // Checked again after the rescans, which could have proposed the Moment anew, and then in the
    // saved index, from which it would return at the next opening.
    EXPECT_TRUE(store->catalog().stories.empty());
    EXPECT_TRUE(Catalog::load(store->indexURL()).stories.empty());
}

} // namespace
} // namespace ulv
