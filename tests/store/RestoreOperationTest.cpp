// The change history through the store: restoring one operation, the order that overlapping
// operations impose, the refusals that leave every file alone, operations a crash interrupted, and
// the photos they hold, which a new organisation leaves to their restore.

#include "OrganizingSupport.h"

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "catalog/OriginalsScan.h"
#include "catalog/PhotoDateCache.h"
#include "organizer/ChangeHistory.h"
#include "organizer/JournalRestore.h"
#include "organizer/OrganizationExecutor.h"
#include "organizer/OrganizationPlanner.h"
#include "platform/AtomicFile.h"
#include "store/Bookmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace ulv {
namespace {

using test::captureDate;
using test::OrganizingFixture;
using test::spin;
using test::waitUntil;
using test::writeFakePhoto;

class RestoreOperation : public OrganizingFixture
{
protected:
    // Organises the inbox photos with the given names by their own dates; the journal.
    ChangeJournal arrange(PhotoStore& store, const std::vector<std::string>& names)
    {
        std::unordered_set<Uuid> ids;
        for (const PhotoAsset& asset : store.stagingAssets()) {
            if (std::find(names.begin(), names.end(), asset.relativePath) != names.end()) {
                ids.insert(asset.id);
            }
        }
        store.previewAutomaticArrangement(ids);
        return confirm(store);
    }

    // Drops the library photo with the id on the month of `date`; the journal.
    ChangeJournal drop(PhotoStore& store, const Uuid& id, std::string_view date)
    {
        EXPECT_TRUE(store.handleDrop({std::string(kPhotoPayload) + id.toString()}, captureDate(date),
                                     DropPrecision::month));
        return confirm(store);
    }

    ChangeJournal confirm(PhotoStore& store)
    {
        const auto plan = awaitPlan(store);
        EXPECT_TRUE(plan);
        if (!plan) {
            return {};
        }
        confirmAndWait(store, *plan);
        EXPECT_FALSE(store.error()) << store.error().value_or("");
        EXPECT_TRUE(store.lastChange());
        // Ready for the next step: the inbox read again and the history reloaded.
        EXPECT_TRUE(waitUntil([&] {
            return store.stagingScanState().kind() != FolderPreviewState::Kind::loading &&
                   !store.scanning() && !store.changeHistory().empty() &&
                   store.changeHistory()[0].id == plan->id;
        }));
        return store.lastChange().value_or(ChangeJournal{});
    }

    void restoreAndWait(PhotoStore& store, const ChangeJournal& journal)
    {
        store.setError(std::nullopt);
        store.restoreOperation(journal);
        EXPECT_TRUE(waitUntil([&] { return !store.organizing(); }));
        EXPECT_TRUE(waitUntil([&] { return !store.scanning(); }));
    }

    // Writes the journal as the process left it, and the index as it was before the operation (the
    // operation never got to write it).
    void leaveUnfinished(const ChangeJournal& journal)
    {
        writeManifest(journal, journalFolder(data, journal.id));
        const Catalog before =
            decodeCatalogText(test::readFile(catalogCopyPathOf(journalFolder(data, journal.id))));
        for (const auto& entry : std::filesystem::directory_iterator(data / "Libraries")) {
            before.save(entry.path() / "index.json");
        }
    }

    const ChangeJournal* inHistory(const PhotoStore& store, const Uuid& id)
    {
        for (const ChangeJournal& journal : store.changeHistory()) {
            if (journal.id == id) {
                return &journal;
            }
        }
        return nullptr;
    }
};

TEST_F(RestoreOperation, IndependentOperationsAreRestoredSeparately)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(inbox / "b.jpg", "2022:02:02 10:00:00");
    auto store = openStore();
    const auto inboxBefore = treeOf(inbox);
    const ChangeJournal first = arrange(*store, {"a.jpg"});
    const ChangeJournal second = arrange(*store, {"b.jpg"});
    ASSERT_EQ(store->lastChange()->id, second.id);

    restoreAndWait(*store, first);
    EXPECT_FALSE(store->error());
    EXPECT_TRUE(showed("Operación restaurada · se conservaron los demás cambios"));
    EXPECT_TRUE(std::filesystem::exists(inbox / "a.jpg"));
    EXPECT_TRUE(std::filesystem::exists(library / "2022" / "02" / "b.jpg"));
    // The photo from the inbox leaves the catalog; the other operation's photo stays.
    EXPECT_EQ(assetAt(*store, "2023/07/a.jpg"), nullptr);
    EXPECT_NE(assetAt(*store, "2022/02/b.jpg"), nullptr);
    EXPECT_EQ(Catalog::load(store->indexURL()).assets.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return inHistory(*store, first.id)->state == "restored"; }));
    EXPECT_EQ(store->lastChange()->id, second.id);
    EXPECT_TRUE(store->inboxMode());

    // A restored operation is never restored again.
    store->restoreOperation(*inHistory(*store, first.id));
    EXPECT_FALSE(store->organizing());

    restoreAndWait(*store, second);
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    EXPECT_TRUE(treeOf(library).empty());
}

TEST_F(RestoreOperation, ALaterOperationOnTheSameFilesMustBeRestoredFirst)
{
    writeFakePhoto(library / "x.jpg", "2019:03:03 10:00:00");
    auto store = openStore(options(), false);
    const auto libraryBefore = treeOf(library);
    const Uuid id = store->catalog().assets.at(0).id;

    const ChangeJournal first = drop(*store, id, "2020:05:20 00:00:00");
    const ChangeJournal second = drop(*store, id, "2021:06:20 00:00:00");
    store->editCatalog([](Catalog& catalog) { catalog.assets.at(0).personal.title = "Después"; });
    store->markChanged();
    const auto libraryMoved = treeOf(library);

    restoreAndWait(*store, first);
    EXPECT_EQ(store->error(),
              "Otra operación posterior afecta estos archivos. Restaura primero: " + second.label() +
                  ". Las operaciones independientes se pueden restaurar por separado.");
    EXPECT_EQ(treeOf(library), libraryMoved);

    restoreAndWait(*store, second);
    EXPECT_FALSE(store->error());
    restoreAndWait(*store, first);
    EXPECT_FALSE(store->error());
    EXPECT_EQ(treeOf(library), libraryBefore);
    const PhotoAsset* photo = assetAt(*store, "x.jpg");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->id, id);
    EXPECT_EQ(photo->personal.title, "Después");
    EXPECT_FALSE(photo->personal.dateAssignment);
}

// The restored files are read back like the moved ones after an organisation: their capture dates in
// one ExifTool run per slice of the library scan's size, each before any file of the slice is read.
TEST_F(RestoreOperation, TheRestoredFilesCaptureDatesAreReadInBatchesBeforeTheFiles)
{
    const std::size_t count = kScanCaptureRunSize + 3;
    test::writeFakePhotos(library, count, "2019:03:03 10:00:00");
    PhotoStoreOptions storeOptions = options();
    const auto record = test::recordBatchedReads(storeOptions, library);
    auto store = openStore(std::move(storeOptions), false);
    std::string ids;
    for (const PhotoAsset& asset : store->catalog().assets) {
        ids += (ids.empty() ? "" : ",") + asset.id.toString();
    }
    ASSERT_TRUE(store->handleDrop({std::string(kPhotoPayload) + ids}, captureDate("2020:05:20 00:00:00"),
                                  DropPrecision::month));
    const ChangeJournal journal = confirm(*store);
    ASSERT_EQ(journal.records.size(), count);
    record->clear();

    restoreAndWait(*store, journal);
    ASSERT_FALSE(store->error()) << *store->error();
    record->expectEachSliceRunBeforeItsReads(count);
    const PhotoAsset* restored = assetAt(*store, "f0.jpg");
    ASSERT_NE(restored, nullptr);
    EXPECT_FALSE(restored->personal.dateAssignment);
    EXPECT_EQ(store->catalog().assets.size(), count);
}

// Another program writes into an organised photo (a new file under its name, as tag editors do), and
// then the organisation is restored: the original comes back into the inbox, the changed file stays
// in the library as the one photo the user knew, and the operation is done with, also for the
// next start. Whether or not a library scan read the changed file before the restore.
class KeptFileRestore : public RestoreOperation, public ::testing::WithParamInterface<bool>
{};

TEST_P(KeptFileRestore, TheOriginalComesBackAndTheChangedFileStaysOnePhoto)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    auto store = openStore();
    const auto inboxBefore = treeOf(inbox);
    const ChangeJournal journal = arrange(*store, {"a.jpg"});
    const PhotoAsset* organised = assetAt(*store, "2023/07/a.jpg");
    ASSERT_NE(organised, nullptr);
    const Uuid id = organised->id;
    store->editCatalog([&](Catalog& catalog) {
        for (PhotoAsset& asset : catalog.assets) {
            asset.personal.title = "Playa";
        }
    });
    store->markChanged();
    const std::filesystem::path month = library / "2023" / "07";
    writeFakePhoto(month / ".a.jpg.tmp", "2023:07:14 10:00:01");
    std::filesystem::rename(month / ".a.jpg.tmp", month / "a.jpg");
    const auto changed = treeOf(library);
    const auto recordsAtThePhoto = [&](const PhotoStore& s) {
        return std::count_if(s.catalog().assets.begin(), s.catalog().assets.end(),
                             [](const PhotoAsset& asset) { return asset.relativePath == "2023/07/a.jpg"; });
    };
    if (GetParam()) {
        store->refreshLibrary(true);
        ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
        ASSERT_EQ(recordsAtThePhoto(*store), 2) << "the scan reads the changed file as a photo of its own";
    }

    restoreAndWait(*store, journal);
    EXPECT_EQ(store->error(), "Operación restaurada. «2023/07/a.jpg» cambió después de organizarlo y se "
                              "conserva sin sobrescribir; su original «a.jpg» volvió al buzón.");
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    EXPECT_EQ(treeOf(library), changed);
    ASSERT_TRUE(waitUntil([&] { return inHistory(*store, journal.id)->state == journal_state::restored; }));
    EXPECT_EQ(inHistory(*store, journal.id)->records.at(0).state, record_state::destinationKept);
    EXPECT_FALSE(store->lastChange());
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    const PhotoAsset& kept = store->catalog().assets[0];
    EXPECT_EQ(kept.id, id);
    EXPECT_EQ(kept.relativePath, "2023/07/a.jpg");
    EXPECT_EQ(kept.state, AssetState::available);
    EXPECT_EQ(kept.personal.title, "Playa");
    store->shutdown();
    store.reset();

    auto later = openStore(options(), false);
    ASSERT_TRUE(waitUntil([&] { return !later->changeHistory().empty() && !later->scanning(); }));
    EXPECT_EQ(later->changeHistory()[0].state, journal_state::restored);
    EXPECT_FALSE(later->error()) << *later->error();
    EXPECT_EQ(recordsAtThePhoto(*later), 1);
    EXPECT_EQ(later->catalog().assets.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ScannedBeforeTheRestore, KeptFileRestore, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Scanned" : "NotScanned"); });

// A restore that stops at a file it will not overwrite says so, and is not taken at the next start
// for one a crash cut short; once the file is moved away, restoring again finishes the job.
TEST_F(RestoreOperation, ARestoreThatStoppedIsNotTakenForAnInterruptedOne)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(inbox / "b.jpg", "2022:02:02 10:00:00");
    std::map<std::string, std::string> inboxBefore;
    std::filesystem::path occupied;
    Uuid id;
    {
        auto store = openStore();
        inboxBefore = treeOf(inbox);
        const ChangeJournal journal = arrange(*store, {"a.jpg", "b.jpg"});
        ASSERT_EQ(journal.records.size(), 2u);
        id = journal.id;
        // Another photo where the original restored last goes back.
        occupied = journal.records[0].source;
        writeFakePhoto(occupied, "2020:01:01 00:00:00");
        restoreAndWait(*store, journal);
        EXPECT_EQ(store->error(), std::string(kSourceOccupiedMessage));
        ASSERT_TRUE(waitUntil([&] { return inHistory(*store, id)->state == journal_state::restoreStopped; }));
        store->shutdown();
    }

    auto store = openStore(options(), false);
    ASSERT_TRUE(waitUntil([&] { return !store->changeHistory().empty(); }));
    const ChangeJournal found = store->changeHistory()[0];
    EXPECT_EQ(found.state, journal_state::restoreStopped);
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(store->lastChange()->id, id);

    std::filesystem::rename(occupied, dir.path() / "otra.jpg");
    restoreAndWait(*store, found);
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    EXPECT_TRUE(treeOf(library).empty());
    ASSERT_TRUE(waitUntil([&] { return inHistory(*store, id)->state == journal_state::restored; }));
}

// Two organisations into one new year, restored oldest first: each restore takes away the folders
// its own organisation made once they are empty, and no other. The year folder the first one made
// held the second one's month when the first was restored, so it stays, empty, after the second. A
// folder the user had stays, even empty.
TEST_F(RestoreOperation, EachRestoreTakesAwayOnlyTheEmptiedFoldersItsOwnOrganisationMade)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(inbox / "b.jpg", "2023:08:02 10:00:00");
    std::filesystem::create_directories(library / "2021" / "05");
    auto store = openStore();
    const ChangeJournal first = arrange(*store, {"a.jpg"});
    const ChangeJournal second = arrange(*store, {"b.jpg"});
    ASSERT_TRUE(std::filesystem::exists(library / "2023" / "08" / "b.jpg"));

    restoreAndWait(*store, first);
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_FALSE(std::filesystem::exists(library / "2023" / "07"));
    EXPECT_TRUE(std::filesystem::exists(library / "2023" / "08" / "b.jpg"));
    ASSERT_TRUE(waitUntil([&] { return inHistory(*store, first.id)->state == journal_state::restored; }));

    restoreAndWait(*store, second);
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_FALSE(std::filesystem::exists(library / "2023" / "08"));
    EXPECT_TRUE(std::filesystem::is_directory(library / "2023"));
    EXPECT_TRUE(std::filesystem::is_directory(library / "2021" / "05"));
}

// A restored organisation took its year folder away; the user made a folder at that path again, and
// a later organisation filled a month inside it. Restoring that one takes away only its month: the
// user's folder stays, empty as it is.
TEST_F(RestoreOperation, TheUsersFolderMadeAgainAtAPathARestoreTookAwayStays)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(inbox / "b.jpg", "2023:08:02 10:00:00");
    auto store = openStore();
    const ChangeJournal first = arrange(*store, {"a.jpg"});
    restoreAndWait(*store, first);
    EXPECT_FALSE(store->error()) << *store->error();
    ASSERT_FALSE(std::filesystem::exists(library / "2023"));
    ASSERT_TRUE(waitUntil([&] { return inHistory(*store, first.id)->state == journal_state::restored; }));

    std::filesystem::create_directory(library / "2023");
    ASSERT_TRUE(waitUntil([&] {
        return store->stagingScanState().kind() == FolderPreviewState::Kind::ready &&
               store->stagingAssets().size() == 2;
    }));
    const ChangeJournal second = arrange(*store, {"b.jpg"});
    ASSERT_FALSE(store->error()) << *store->error();
    ASSERT_TRUE(std::filesystem::exists(library / "2023" / "08" / "b.jpg"));
    restoreAndWait(*store, second);
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_FALSE(std::filesystem::exists(library / "2023" / "08"));
    EXPECT_TRUE(std::filesystem::is_directory(library / "2023"));
    EXPECT_TRUE(std::filesystem::exists(inbox / "b.jpg"));
}

TEST_F(RestoreOperation, RefusalsLeaveEveryFileWhereItIs)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    auto store = openStore();
    const ChangeJournal journal = arrange(*store, {"a.jpg"});
    const auto libraryMoved = treeOf(library);

    // Silent while the store is busy.
    store->setLoadingStaging(true);
    store->restoreOperation(journal);
    EXPECT_FALSE(store->organizing());
    store->setLoadingStaging(false);
    store->setProcessingImages(true);
    store->restoreOperation(journal);
    EXPECT_FALSE(store->organizing());
    store->setProcessingImages(false);

    // Said when the library cannot take the result.
    store->setOffline(true);
    store->restoreOperation(journal);
    EXPECT_FALSE(store->organizing());
    EXPECT_EQ(store->error(), CatalogError::message(CatalogError::Case::unavailable));
    store->setOffline(false);

    const std::filesystem::path copy = catalogCopyPathOf(journalFolder(data, journal.id));
    const std::string copyText = test::readFile(copy);
    std::filesystem::remove(copy);
    restoreAndWait(*store, journal);
    EXPECT_EQ(store->error(), "No se encontró el respaldo del índice.");
    EXPECT_EQ(treeOf(library), libraryMoved);
    test::writeFile(copy, copyText);

    const std::filesystem::path other = dir.path() / "Otra";
    std::filesystem::create_directories(other);
    store->openLibrary(other, LibraryReference{Uuid::random(), "", other.string()});
    ASSERT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
    restoreAndWait(*store, journal);
    EXPECT_EQ(store->error(), "Abre primero la carpeta de esta operación: " + library.string());
    EXPECT_EQ(treeOf(library), libraryMoved);
}

TEST_F(RestoreOperation, ADropFromAnotherFolderIsRestoredIntoThatFolder)
{
    // Dropped from the file manager's downloads, neither the inbox nor the library.
    const std::filesystem::path downloads = dir.path() / "Descargas";
    writeFakePhoto(downloads / "d.jpg", "2023:07:14 10:00:00");
    const auto downloadsBefore = treeOf(downloads);
    auto store = openStore();
    store->previewPlacement({downloads / "d.jpg"}, captureDate("2020:05:20 00:00:00"), DropPrecision::month);
    const ChangeJournal journal = confirm(*store);
    EXPECT_TRUE(treeOf(downloads).empty());
    EXPECT_EQ(journal.accessBookmarks.value_or(std::vector<std::string>{}).size(), 3u);

    restoreAndWait(*store, journal);
    EXPECT_FALSE(store->error()) << store->error().value_or("");
    EXPECT_EQ(treeOf(downloads), downloadsBefore);
    EXPECT_TRUE(treeOf(library).empty());
}

TEST_F(RestoreOperation, AnotherFolderAtTheInboxPathIsRefusedAndNothingMoves)
{
    // The inbox lives on a drive that is not mounted now: its path names an empty folder of the
    // system disk.
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    auto store = openStore();
    const ChangeJournal journal = arrange(*store, {"a.jpg"});
    const auto libraryMoved = treeOf(library);
    std::filesystem::rename(inbox, dir.path() / "Buzón-disco");
    std::filesystem::create_directory(inbox);

    restoreAndWait(*store, journal);
    EXPECT_EQ(store->error(), unavailableFolderMessage(inbox) + " No se cambió ningún archivo.");
    EXPECT_TRUE(std::filesystem::is_empty(inbox));
    EXPECT_EQ(treeOf(library), libraryMoved);
    const ChangeJournal* onDisk = inHistory(*store, journal.id);
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(onDisk->state, "complete");
}

TEST_F(RestoreOperation, AManifestCannotBringFilesFromOutsideTheLibraryIntoTheCatalog)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(dir.path() / "ajeno.jpg", "2020:01:01 10:00:00");
    auto store = openStore();
    ChangeJournal journal = arrange(*store, {"a.jpg"});
    // A record that never moved (so the restore leaves it alone) naming a file beside the library.
    ChangeRecord planted = journal.records.at(0);
    planted.id = Uuid::random();
    planted.source = library / ".." / "ajeno.jpg";
    planted.destination = library / "2020" / "01" / "ajeno.jpg";
    planted.state = std::string(record_state::staged);
    journal.records.push_back(planted);
    writeManifest(journal, journalFolder(data, journal.id));

    restoreAndWait(*store, journal);
    EXPECT_FALSE(store->error()) << *store->error();
    for (const PhotoAsset& asset : store->catalog().assets) {
        EXPECT_EQ(asset.relativePath.find(".."), std::string::npos) << asset.relativePath;
    }
}

TEST_F(RestoreOperation, WhenOnlyTheIndexCannotBeWrittenTheFilesAreBackAndTheCatalogSaysSo)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    PhotoStoreOptions storeOptions = options();
    storeOptions.saveDelay = std::chrono::hours(1);
    auto store = openStore(std::move(storeOptions));
    const auto inboxBefore = treeOf(inbox);
    const ChangeJournal journal = arrange(*store, {"a.jpg"});
    const auto folder = store->indexURL().parent_path();
    std::filesystem::remove_all(folder);
    test::writeFile(folder, "no es una carpeta");

    restoreAndWait(*store, journal);
    ASSERT_TRUE(store->error());
    EXPECT_TRUE(
        store->error()->starts_with("Los archivos volvieron a su lugar, pero no se pudo guardar el índice."));
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    EXPECT_TRUE(store->catalog().assets.empty());
    EXPECT_TRUE(store->needsSave());
}

TEST_F(RestoreOperation, AnOperationInterruptedByACrashIsFoundAtStartUpAndRestored)
{
    writeFakePhoto(library / "x.jpg", "2019:03:03 10:00:00");
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    const auto libraryBefore = treeOf(library);
    const auto inboxBefore = treeOf(inbox);
    Uuid libraryPhoto;
    ChangeJournal journal;
    {
        auto store = openStore();
        libraryPhoto = store->catalog().assets.at(0).id;
        store->editCatalog([](Catalog& catalog) { catalog.assets.at(0).personal.title = "Antes"; });
        store->markChanged();
        store->saveNow();
        std::vector<std::filesystem::path> sources = {inbox / "a.jpg", library / "x.jpg"};
        store->previewPlacement(sources, captureDate("2020:05:20 00:00:00"), DropPrecision::month);
        journal = confirm(*store);
        store->shutdown();
    }
    // As if the power went out before the operation ended: the journal still says "committing" and
    // the index never learnt about the moved files.
    journal.state = std::string(journal_state::committing);
    leaveUnfinished(journal);

    auto store = openStore(options(), false);
    ASSERT_TRUE(waitUntil([&] { return !store->changeHistory().empty(); }));
    EXPECT_TRUE(isInterrupted(store->changeHistory()[0]));
    ASSERT_TRUE(store->error());
    EXPECT_NE(store->error()->find("se interrumpió"), std::string::npos);

    restoreAndWait(*store, store->changeHistory()[0]);
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(treeOf(library), libraryBefore);
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    // The library photo comes back under its id with the personal data it had, not those of the
    // record a scan made of the moved file.
    const PhotoAsset* photo = assetAt(*store, "x.jpg");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->id, libraryPhoto);
    EXPECT_EQ(photo->personal.title, "Antes");
    EXPECT_EQ(store->catalog().assets.size(), 1u);
}

// How an operation was left unfinished with its photo "a.jpg" placed in the library, and what is
// found at the photo's place in the inbox.
struct UnfinishedCase
{
    const char* name;
    std::string_view journalState;
    std::string_view recordState;
    bool originalAtItsPlace; // else another photo is there
    std::string_view heldReason = skip_reason::heldByUnfinishedOperation;
};

class UnfinishedOrganization : public RestoreOperation, public ::testing::WithParamInterface<UnfinishedCase>
{};

// The photo an unfinished operation holds in two places is left to that operation's restore: a new
// organisation of the inbox places the other photos, not that one a second time. Another photo that
// took its place in the inbox is organised as any other.
TEST_P(UnfinishedOrganization, APhotoItHoldsInTwoPlacesIsLeftToItsRestore)
{
    const UnfinishedCase& c = GetParam();
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(inbox / "b.jpg", "2021:02:14 10:00:00");
    ChangeJournal journal;
    {
        auto store = openStore();
        journal = arrange(*store, {"a.jpg"});
        store->shutdown();
    }
    ASSERT_EQ(journal.records.size(), 1u);
    const std::filesystem::path placed = journal.records[0].destination;
    const std::filesystem::path source = journal.records[0].source;
    if (c.originalAtItsPlace) {
        std::filesystem::copy_file(backupPathOf(journalFolder(data, journal.id), journal.records[0]), source);
    } else {
        writeFakePhoto(source, "2023:07:20 10:00:00");
    }
    journal.state = std::string(c.journalState);
    journal.records[0].state = std::string(c.recordState);
    leaveUnfinished(journal);

    auto store = openStore();
    ASSERT_TRUE(waitUntil([&] { return !store->changeHistory().empty(); }));
    ASSERT_TRUE(store->error());
    store->setError(std::nullopt);
    std::unordered_set<Uuid> ids;
    for (const PhotoAsset& asset : store->stagingAssets()) {
        ids.insert(asset.id);
    }
    ASSERT_EQ(ids.size(), 2u);
    store->previewAutomaticArrangement(ids);
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan) << store->error().value_or("");
    ASSERT_EQ(plan->items.size(), c.originalAtItsPlace ? 1u : 2u);
    if (c.originalAtItsPlace) {
        ASSERT_EQ(plan->skipped.size(), 1u);
        EXPECT_EQ(plan->skipped[0].source.filename(), "a.jpg");
        EXPECT_EQ(plan->skipped[0].reason, c.heldReason);
    }
    confirmAndWait(*store, *plan);
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(placed.parent_path()),
                            std::filesystem::directory_iterator()),
              c.originalAtItsPlace ? 1 : 2);
    EXPECT_EQ(std::filesystem::exists(source), c.originalAtItsPlace);
    if (!c.originalAtItsPlace) {
        return;
    }
    // Its restore decides: the original stays in the inbox and the copy in the library goes.
    const auto inboxBefore = treeOf(inbox);
    ASSERT_TRUE(waitUntil([&] { return inHistory(*store, journal.id) != nullptr; }));
    restoreAndWait(*store, *inHistory(*store, journal.id));
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    EXPECT_FALSE(std::filesystem::exists(placed));
}

INSTANTIATE_TEST_SUITE_P(
    LeftBy, UnfinishedOrganization,
    ::testing::Values(
        // Killed between placing the photo and removing its original.
        UnfinishedCase{"killedBeforeTheOriginalWent", journal_state::committing,
                       record_state::destinationCreated, true},
        // A restore killed between putting the original back and taking the placed copy away.
        UnfinishedCase{"restoreCutShort", journal_state::restoring, record_state::committed, true,
                       skip_reason::heldByUnfinishedRestore},
        UnfinishedCase{"anotherPhotoInItsPlace", journal_state::committing, record_state::committed, false}),
    [](const ::testing::TestParamInfo<UnfinishedCase>& tested) { return std::string(tested.param.name); });

// Thrown as a crash stops the process: no handler of the program's own takes it.
struct Killed
{};

// The real layer, except that the process "dies" just before a file is renamed to the name (an
// original put back by a restore) or from it (an original moved aside to be removed): what was done
// until then stays, and nothing tells the journal.
class DiesAtRenaming : public FileOperations
{
public:
    enum class Side
    {
        to,
        from,
    };
    DiesAtRenaming(std::string name, Side side) : m_name(std::move(name)), m_side(side) {}
    void publishAt(const OpenFolder& folder, const std::string& from, const std::string& to) override
    {
        if ((m_side == Side::to ? to : from) == m_name) {
            throw Killed{};
        }
        FileOperations::publishAt(folder, from, to);
    }

private:
    std::string m_name;
    Side m_side;
};

TEST_F(RestoreOperation, ARestoreCutShortIsFoundAtStartUpAndFinished)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(inbox / "b.jpg", "2021:02:14 10:00:00");
    const auto inboxBefore = treeOf(inbox);
    ChangeJournal journal;
    {
        auto store = openStore();
        journal = arrange(*store, {"a.jpg", "b.jpg"});
        store->shutdown();
    }
    ASSERT_EQ(journal.records.size(), 2u);
    // The restore runs last record first: one photo is back in the inbox, the other not yet.
    const std::string lastBack = journal.records[0].source.filename().string();
    DiesAtRenaming dying(lastBack, DiesAtRenaming::Side::to);
    EXPECT_THROW(restoreChanges(journal, journalFolder(data, journal.id),
                                {grantFolder(library), grantFolder(inbox)}, dying),
                 Killed);
    ASSERT_FALSE(std::filesystem::exists(inbox / lastBack));

    auto store = openStore(options(), false);
    ASSERT_TRUE(waitUntil([&] { return !store->changeHistory().empty(); }));
    const ChangeJournal found = store->changeHistory()[0];
    EXPECT_EQ(found.state, journal_state::restoring);
    EXPECT_TRUE(isInterrupted(found));
    EXPECT_EQ(store->error(),
              "Una restauración anterior se interrumpió antes de terminar: algunos archivos pueden no haber "
              "vuelto a su lugar. Ábrela en Historial, donde aparece como «Requiere revisión», y restáurala "
              "de nuevo.");

    restoreAndWait(*store, found);
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    EXPECT_TRUE(treeOf(library).empty());
    ASSERT_TRUE(waitUntil([&] { return inHistory(*store, journal.id)->state == journal_state::restored; }));
}

// What was cut short: an organisation killed in its commit, or the restore of an organisation
// killed after it had put back one photo and before the other.
enum class CutShort
{
    organisation,
    restore,
};

// What the organisation after the one cut short does.
enum class LaterOperation
{
    arrangesTheRest,         // the automatic arrangement of every photo left in the inbox
    movesAPhotoItMoved,      // a drop of the photo the killed one put in the library
    movesThePhotoInTwoPlaces // a drop of the library copy of the photo it left in two places
};

struct CutShortCase
{
    const char* name;
    CutShort cutShort;
    LaterOperation later;
    bool restoreRefused;
};

class CutShortOrganization : public RestoreOperation, public ::testing::WithParamInterface<CutShortCase>
{
protected:
    // More than the engine commits in one group, so that the last photos are never reached.
    static constexpr std::size_t kManyPhotos = 66;

    // The organisation of the inbox's photos killed as the second photo's original is moved aside:
    // that photo is in two places, and the last photos were never reached.
    Uuid killOrganisation()
    {
        auto store = openStore();
        store->previewAutomaticArrangement();
        const auto plan = awaitPlan(*store);
        EXPECT_TRUE(plan) << store->error().value_or("");
        if (!plan) {
            return {};
        }
        EXPECT_EQ(plan->items.size(), kManyPhotos);
        DiesAtRenaming dying(plan->items[1].source.filename().string(), DiesAtRenaming::Side::from);
        OrganizerServices services;
        services.files = &dying;
        services.readAsset = test::readFakePhoto;
        services.makeBookmark = [](const std::filesystem::path& folder) -> std::optional<std::string> {
            return makeBookmark(folder);
        };
        EXPECT_THROW(executeOrganization(*plan, data, store->catalog(), {}, {}, services), Killed);
        store->shutdown();
        return plan->id;
    }

    // The organisation of the inbox's two photos, whose restore is killed as it puts back the first
    // record's original, after the second's (a restore runs last record first).
    Uuid killRestore()
    {
        ChangeJournal journal;
        {
            auto store = openStore();
            journal = arrange(*store, {"a.jpg", "b.jpg"});
            store->shutdown();
        }
        EXPECT_EQ(journal.records.size(), 2u);
        if (journal.records.size() != 2) {
            return {};
        }
        DiesAtRenaming dying(journal.records[0].source.filename().string(), DiesAtRenaming::Side::to);
        EXPECT_THROW(restoreChanges(journal, journalFolder(data, journal.id),
                                    {grantFolder(library), grantFolder(inbox)}, dying),
                     Killed);
        return journal.id;
    }
};

// An organisation or its restore cut short, and the organisation the program lets run next. The
// cut-short one is restored after it, unless the later one moved a file the cut-short one still has
// to put back: photos it had listed but never reached, or had already put back, are no conflict, and
// stay where the later one put them.
TEST_P(CutShortOrganization, IsRestoredAfterTheNextOrganisationUnlessThatMovedItsFiles)
{
    const CutShortCase& c = GetParam();
    if (c.cutShort == CutShort::organisation) {
        test::writeFakePhotos(inbox, kManyPhotos, "2023:07:14 10:00:00");
    } else {
        writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
        writeFakePhoto(inbox / "b.jpg", "2021:02:14 10:00:00");
    }
    const auto inboxBefore = treeOf(inbox);
    const Uuid killedID = c.cutShort == CutShort::organisation ? killOrganisation() : killRestore();
    ASSERT_FALSE(HasFailure());

    auto store = openStore();
    ASSERT_TRUE(waitUntil([&] { return inHistory(*store, killedID) != nullptr; }));
    const ChangeJournal killed = *inHistory(*store, killedID);
    // The photos in the inbox that the cut-short operation is done with.
    std::set<std::string> leftFree;
    std::string_view freeState;
    if (c.cutShort == CutShort::organisation) {
        ASSERT_EQ(killed.state, journal_state::committing);
        ASSERT_EQ(killed.records[0].state, record_state::committed);
        ASSERT_EQ(killed.records[1].state, record_state::destinationCreated);
        freeState = record_state::staged;
    } else {
        ASSERT_EQ(killed.state, journal_state::restoring);
        ASSERT_EQ(killed.records[0].state, record_state::committed);
        ASSERT_EQ(killed.records[1].state, record_state::restored);
        freeState = record_state::restored;
    }
    for (const ChangeRecord& record : killed.records) {
        if (record.state == freeState) {
            leftFree.insert(record.source.filename().string());
        }
    }
    ASSERT_FALSE(leftFree.empty());
    store->setError(std::nullopt);

    ChangeJournal later;
    switch (c.later) {
    case LaterOperation::arrangesTheRest: {
        std::vector<std::string> names;
        for (const PhotoAsset& asset : store->stagingAssets()) {
            names.push_back(asset.relativePath);
        }
        later = arrange(*store, names);
        std::set<std::string> moved;
        for (const ChangeRecord& record : later.records) {
            moved.insert(record.source.filename().string());
        }
        // The photos the cut-short one is done with, and no other.
        ASSERT_EQ(moved, leftFree);
        break;
    }
    case LaterOperation::movesAPhotoItMoved:
    case LaterOperation::movesThePhotoInTwoPlaces: {
        const ChangeRecord& touched = killed.records[c.later == LaterOperation::movesAPhotoItMoved ? 0 : 1];
        const PhotoAsset* photo = assetAt(*store, touched.destination.lexically_relative(library).string());
        ASSERT_NE(photo, nullptr);
        later = drop(*store, photo->id, "2020:05:20 00:00:00");
        break;
    }
    }
    ASSERT_FALSE(later.records.empty());
    const auto inboxBetween = treeOf(inbox);
    const auto libraryBetween = treeOf(library);

    restoreAndWait(*store, killed);
    if (c.restoreRefused) {
        EXPECT_EQ(store->error(),
                  "Otra operación posterior afecta estos archivos. Restaura primero: " + later.label() +
                      ". Las operaciones independientes se pueden restaurar por separado.");
        EXPECT_EQ(treeOf(inbox), inboxBetween);
        EXPECT_EQ(treeOf(library), libraryBetween);
        return;
    }
    ASSERT_FALSE(store->error()) << *store->error();
    // Every photo the cut-short one reached is back in the inbox, once; those the later one moved
    // stay in the library, in the catalog as that operation left them.
    std::map<std::string, std::string> inboxAfter = inboxBefore;
    std::map<std::string, std::string> libraryAfter;
    for (const ChangeRecord& record : later.records) {
        const std::string name = record.source.filename().string();
        const std::string placed = record.destination.lexically_relative(library).string();
        libraryAfter[placed] = inboxBefore.at(name);
        inboxAfter.erase(name);
        const PhotoAsset* photo = assetAt(*store, placed);
        ASSERT_NE(photo, nullptr) << placed;
        ASSERT_TRUE(photo->personal.dateAssignment);
        EXPECT_EQ(photo->personal.dateAssignment->backupBatch, later.id);
    }
    EXPECT_EQ(treeOf(inbox), inboxAfter);
    EXPECT_EQ(treeOf(library), libraryAfter);
    EXPECT_EQ(store->catalog().assets.size(), later.records.size());
    ASSERT_TRUE(waitUntil([&] { return inHistory(*store, killedID)->state == journal_state::restored; }));

    restoreAndWait(*store, later);
    EXPECT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    EXPECT_TRUE(treeOf(library).empty());
}

INSTANTIATE_TEST_SUITE_P(
    NextOrganisation, CutShortOrganization,
    ::testing::Values(CutShortCase{"arrangesWhatItNeverReached", CutShort::organisation,
                                   LaterOperation::arrangesTheRest, false},
                      CutShortCase{"movesAPhotoItMoved", CutShort::organisation,
                                   LaterOperation::movesAPhotoItMoved, true},
                      CutShortCase{"movesThePhotoItLeftInTwoPlaces", CutShort::organisation,
                                   LaterOperation::movesThePhotoInTwoPlaces, true},
                      // The photo a restore cut short had put back, organised again to the place it had left.
                      CutShortCase{"arrangesWhatItsRestorePutBack", CutShort::restore,
                                   LaterOperation::arrangesTheRest, false},
                      CutShortCase{"movesAPhotoItsRestoreHadNotPutBack", CutShort::restore,
                                   LaterOperation::movesAPhotoItMoved, true}),
    [](const ::testing::TestParamInfo<CutShortCase>& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace ulv
