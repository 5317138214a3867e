// Confirming a plan and completing its organisation through the store: what reaches the catalog,
// the index, the history, the inbox and the timeline, and what is put back when the completion fails.

#include "OrganizingSupport.h"

#include "catalog/CatalogErrors.h"
#include "catalog/OriginalsScan.h"
#include "catalog/PhotoDateCache.h"
#include "organizer/JournalRestore.h"
#include "organizer/MoveChecks.h"
#include "organizer/OrganizationPlanner.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::captureDate;
using test::fakeCaptureText;
using test::OrganizingFixture;
using test::waitUntil;
using test::writeFakePhoto;

// Each test writes fake photos to disk, opens a store on them, takes a plan from a preview or a
// drop and confirms it. The confirmation returns while the work is still going on, so the tests
// wait for the store to stop organizing before they look at the folders, the catalog and the
// index. The gap in between is where they edit the catalog, ask for a stop or try a second
// operation. Loading the index from its file tells what was saved from what is only in memory.
std::size_t catalogPhotosOnDisk(const PhotoStore& store)
{
    return Catalog::load(store.indexURL()).assets.size();
}

class OrganizeFlow : public OrganizingFixture
{};

TEST_F(OrganizeFlow, AutomaticArrangementMovesDatedInboxPhotosAndRecordsThem)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(inbox / "viaje" / "b.jpg", "2021:01:02 08:30:00");
    // Without a capture date the photo cannot be placed by time, so three files give two plan
    // items and one skipped.
    writeFakePhoto(inbox / "c.jpg", std::nullopt);
    auto store = openStore();
    // The callback must run once for a completed organisation; the failure test below expects zero
    // calls.
    int learned = 0;
    store->setDidConfirmOrganization([&](const ImportPlan&, const ChangeJournal&) { ++learned; });
    const auto period = store->timelinePeriod();

    store->previewAutomaticArrangement();
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(showed("Vista previa lista · todavía no se movieron archivos"));
    EXPECT_EQ(store->destination(), Destination::time);
    ASSERT_EQ(plan->items.size(), 2u);
    ASSERT_EQ(plan->skipped.size(), 1u);
    EXPECT_EQ(plan->skipped[0].reason, skip_reason::noDate);
    // The vectors are compared in order: the inbox comes first, then the library.
    EXPECT_EQ(plan->grantedRoots, (std::vector<GrantedFolder>{grantFolder(inbox), grantFolder(library)}));

    confirmAndWait(*store, *plan);
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_TRUE(showed("2 archivos organizados · respaldo recuperable guardado"));
    // The folder comes from the photo's own year and month: 2023:07:14 gives 2023/07. The inbox
    // subfolder "viaje" leaves no trace in the destination of b.jpg.
    EXPECT_TRUE(std::filesystem::exists(library / "2023" / "07" / "a.jpg"));
    EXPECT_TRUE(std::filesystem::exists(library / "2021" / "01" / "b.jpg"));
    EXPECT_FALSE(std::filesystem::exists(inbox / "a.jpg"));
    EXPECT_TRUE(std::filesystem::exists(inbox / "c.jpg"));

    const PhotoAsset* moved = assetAt(*store, "2023/07/a.jpg");
    ASSERT_NE(moved, nullptr);
    ASSERT_TRUE(moved->personal.dateAssignment);
    // The plan's id is also the id of the journal checked below, so a photo in the catalog leads
    // to the operation that moved it.
    EXPECT_EQ(moved->personal.dateAssignment->backupBatch, plan->id);
    EXPECT_EQ(moved->personal.dateAssignment->previousCapture, "2023:07:14 10:00:00");
    // Only the two moved photos are in the library, and both must already be in the saved index.
    // With nothing pending, a close right after the operation would lose none of its results.
    EXPECT_EQ(catalogPhotosOnDisk(*store), 2u);
    EXPECT_FALSE(store->needsSave());

    ASSERT_TRUE(store->lastChange());
    EXPECT_EQ(store->lastChange()->id, plan->id);
    awaitHistory(*store, 1);
    EXPECT_EQ(store->changeHistory()[0].state, "complete");
    EXPECT_TRUE(store->inboxMode());
    EXPECT_TRUE(store->inboxSelection().empty());
    EXPECT_EQ(store->timelinePeriod(), period); // an automatic arrangement leaves the period alone
    EXPECT_EQ(learned, 1);
    // The inbox is read again without the moved files.
    ASSERT_TRUE(
        waitUntil([&] { return store->stagingScanState().kind() == FolderPreviewState::Kind::ready; }));
    ASSERT_EQ(store->stagingAssets().size(), 1u);
    EXPECT_EQ(store->stagingAssets()[0].relativePath, "c.jpg");
}

// The completion reads the capture dates of the moved files in one ExifTool run per slice of the
// library scan's size, each before any file of the slice is read, instead of one run per file.
TEST_F(OrganizeFlow, TheMovedFilesCaptureDatesAreReadInBatchesBeforeTheFiles)
{
    // One full slice and three files more, so the last slice is a partial one and has to be read
    // as well.
    const std::size_t count = kScanCaptureRunSize + 3;
    test::writeFakePhotos(inbox, count, "2023:07:14 10:00:00");
    PhotoStoreOptions storeOptions = options();
    // The recorder is put into the options before they are moved into the store; afterwards the
    // store would not see it.
    const auto record = test::recordBatchedReads(storeOptions, library);
    auto store = openStore(std::move(storeOptions));

    store->previewAutomaticArrangement();
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->items.size(), count);
    confirmAndWait(*store, *plan);
    ASSERT_FALSE(store->error()) << *store->error();

    record->expectEachSliceRunBeforeItsReads(count);
    EXPECT_NE(assetAt(*store, "2023/07/f0.jpg"), nullptr);
}

TEST_F(OrganizeFlow, DropOfALibraryPhotoOnAMonthKeepsItsIdAndPersonalDataAndSetsThePeriod)
{
    writeFakePhoto(library / "x.jpg", "2019:03:03 10:00:00");
    auto store = openStore(options(), false);
    const PhotoAsset* photo = assetAt(*store, "x.jpg");
    ASSERT_NE(photo, nullptr);
    // The id is copied because the pointer leads into the catalog, which the organisation changes.
    // The photo is looked up again by its new path afterwards.
    const Uuid id = photo->id;
    store->editCatalog([&](Catalog& catalog) { catalog.assets[0].personal.title = "Cumpleaños"; });
    store->markChanged();

    const Date may = captureDate("2020:05:20 00:00:00");
    // A month drop takes only the year and month from the given date. The photo of 2019:03:03
    // 10:00:00 dropped on 2020:05:20 becomes 2020:05:03 10:00:00, with its own day and time.
    ASSERT_TRUE(store->handleDrop({std::string(kPhotoPayload) + id.toString()}, may, DropPrecision::month));
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    confirmAndWait(*store, *plan);
    ASSERT_FALSE(store->error()) << *store->error();

    // The new date must be in the moved file itself, not just in the catalog.
    EXPECT_EQ(fakeCaptureText(library / "2020" / "05" / "x.jpg"), "2020:05:03 10:00:00");
    EXPECT_FALSE(std::filesystem::exists(library / "x.jpg"));
    const PhotoAsset* moved = assetAt(*store, "2020/05/x.jpg");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->id, id);
    EXPECT_EQ(moved->personal.title, "Cumpleaños");
    ASSERT_TRUE(moved->personal.dateAssignment);
    EXPECT_EQ(moved->personal.dateAssignment->previousCapture, "2019:03:03 10:00:00");
    EXPECT_EQ(moved->personal.dateAssignment->assigned, captureDate("2020:05:03 10:00:00"));
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(may, DropPrecision::month));
    // The move changes the path of the existing entry. A second entry would mean the photo was
    // taken for a new one and its title left behind on the old.
    EXPECT_EQ(store->catalog().assets.size(), 1u);
}

TEST_F(OrganizeFlow, AJournalWithoutRecordsSavesTheCatalogAndReportsNoFiles)
{
    auto store = openStore(options(), false);
    ImportPlan plan;
    // The root must be the store's library, or the confirmation is refused before it starts, as
    // the guard test below shows for another root.
    plan.root = library;
    plan.dateMode = ImportDateMode::captureMetadata;
    confirmAndWait(*store, plan);
    EXPECT_FALSE(store->error());
    EXPECT_TRUE(showed("0 archivos organizados · respaldo recuperable guardado"));
    // The index is written even though no file moved, so an empty operation still goes through the
    // whole completion.
    EXPECT_TRUE(std::filesystem::exists(store->indexURL()));
}

TEST_F(OrganizeFlow, ThePublishedPlanItselfCanBeConfirmed)
{
    // The preview sheet confirms the store's own plan, which the confirmation then clears.
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    // A name this long is kept in memory of its own, outside the string object. If the work still
    // referred to the cleared plan, it would read freed memory, which a short name might hide.
    writeFakePhoto(inbox / "un nombre bastante largo para no caber en la cadena corta.jpg",
                   "2021:01:02 08:30:00");
    auto store = openStore();
    store->previewAutomaticArrangement();
    ASSERT_TRUE(awaitPlan(*store));

    // The argument is a reference into the plan the store holds, and the next line shows that plan
    // gone as soon as the call returns. The work must therefore run on its own copy.
    store->confirmOrganization(*store->importPlan());
    EXPECT_FALSE(store->importPlan());
    ASSERT_TRUE(waitUntil([&] { return !store->organizing() && !store->hasOrganizationWorker(); }));
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_TRUE(showed("2 archivos organizados · respaldo recuperable guardado"));
    EXPECT_TRUE(std::filesystem::exists(library / "2023" / "07" / "a.jpg"));
    EXPECT_TRUE(std::filesystem::exists(library / "2021" / "01" /
                                        "un nombre bastante largo para no caber en la cadena corta.jpg"));
}

// ---- Failures of the completion ------------------------------------------------------------------

enum class CompletionFailure
{
    // The files move, but reading them again for the catalog fails.
    movedFileUnreadable,
    // The files are moved and read, but the catalog cannot be saved.
    indexNotWritable,
    // The stop comes while the engine is still copying, before the completion.
    stoppedByUser,
};

// The one test below runs once for each kind of failure, since all of them must end in the same
// state and differ only in the message.
class OrganizeFailure : public OrganizingFixture, public ::testing::WithParamInterface<CompletionFailure>
{};

TEST_P(OrganizeFailure, PutsEveryFileBackAndKeepsTheCatalogWithTheUsersEdits)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(inbox / "b.jpg", "2022:02:02 10:00:00");
    // This photo gives the catalog one entry before the operation, which is the one edited while
    // the files move.
    writeFakePhoto(library / "antes.jpg", "2018:01:01 10:00:00");
    // The edit below stays pending: only the completion writes the index here.
    PhotoStoreOptions storeOptions = options();
    storeOptions.saveDelay = std::chrono::hours(1);
    auto store = openStore(std::move(storeOptions));
    // The trees are taken after the store has opened, so only what the operation leaves behind can
    // make them differ.
    const auto libraryBefore = treeOf(library);
    const auto inboxBefore = treeOf(inbox);
    store->previewAutomaticArrangement();
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);

    if (GetParam() == CompletionFailure::movedFileUnreadable) {
        // Set only once the plan is ready: the preview has to read the photos before the
        // completion fails to.
        media.failRereads->store(true);
    } else if (GetParam() == CompletionFailure::indexNotWritable) {
        // The index's folder becomes a file: every save there fails.
        const auto folder = store->indexURL().parent_path();
        std::filesystem::remove_all(folder);
        test::writeFile(folder, "no es una carpeta");
    }
    int learned = 0;
    store->setDidConfirmOrganization([&](const ImportPlan&, const ChangeJournal&) { ++learned; });
    // Held before the confirmation, so the operation cannot finish before the edit and the stop
    // below have been made.
    files.hold();
    store->confirmOrganization(*plan);
    ASSERT_TRUE(store->organizing());
    // An edit made while the files move is neither lost nor written over.
    store->editCatalog([](Catalog& catalog) { catalog.assets[0].personal.favorite = true; });
    store->markChanged();
    if (GetParam() == CompletionFailure::stoppedByUser) {
        // Stopped in the middle of the backups.
        ASSERT_TRUE(waitUntil([&] { return files.copies() > 0; }));
        ASSERT_TRUE(store->hasOrganizationWorker());
        store->stopOrganization();
        EXPECT_TRUE(store->cancellationRequested());
        // The status changes at once, while the files are still held. The final message comes only
        // after they have been put back.
        EXPECT_EQ(store->status(), "Deteniendo la operación y recuperando archivos…");
    }
    files.release();
    ASSERT_TRUE(waitUntil([&] { return !store->organizing() && !store->hasOrganizationWorker(); }));

    const std::map<CompletionFailure, std::string> messages = {
        {CompletionFailure::movedFileUnreadable,
         "No se pudo actualizar el índice. El respaldo permite recuperar la operación."},
        {CompletionFailure::indexNotWritable, std::string(kGeneralFailureMessage)},
        {CompletionFailure::stoppedByUser,
         "Se detuvo la operación y se recuperaron los archivos que ya se habían movido."},
    };
    EXPECT_EQ(store->error(), messages.at(GetParam()));
    EXPECT_TRUE(showed("Operación detenida · revisa el aviso"));
    // The request is cleared with the operation it belonged to, so it cannot stop the next one.
    EXPECT_FALSE(store->cancellationRequested());
    EXPECT_EQ(treeOf(library), libraryBefore);
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    EXPECT_EQ(store->catalog().assets[0].relativePath, "antes.jpg");
    // Going back to the catalog kept at the confirmation would lose this mark. The failure must
    // leave out the moved photos and still keep the edit made meanwhile.
    EXPECT_TRUE(store->catalog().assets[0].personal.favorite);
    // No save succeeded, so the edit must still count as pending or it would never reach the
    // index.
    EXPECT_TRUE(store->needsSave());
    // An operation already put back is not offered for restoring, and nothing is learned from it.
    EXPECT_FALSE(store->lastChange());
    EXPECT_EQ(learned, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrganizeFailure,
                         ::testing::Values(CompletionFailure::movedFileUnreadable,
                                           CompletionFailure::indexNotWritable,
                                           CompletionFailure::stoppedByUser));

TEST_F(OrganizeFlow, AnEditMadeWhileOrganizingIsSavedWithTheResults)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    writeFakePhoto(library / "antes.jpg", "2018:01:01 10:00:00");
    auto store = openStore();
    store->previewAutomaticArrangement();
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    store->confirmOrganization(*plan);
    // The files are not held here: the edit follows the confirmation directly, before the wait
    // lets the operation come to its end.
    store->editCatalog([](Catalog& catalog) { catalog.assets[0].personal.notes = "durante"; });
    store->markChanged();
    ASSERT_TRUE(waitUntil([&] { return !store->organizing(); }));
    ASSERT_FALSE(store->error()) << *store->error();
    const Catalog saved = Catalog::load(store->indexURL());
    ASSERT_EQ(saved.assets.size(), 2u);
    EXPECT_EQ(saved.assets[0].personal.notes, "durante");
    // The new photo comes after the existing one. Sorted by path it would be first, since "2023"
    // goes before "antes".
    EXPECT_EQ(saved.assets[1].relativePath, "2023/07/a.jpg");
    // The journal keeps the catalog as it was when the operation was confirmed.
    ASSERT_TRUE(store->lastChange());
    // The copy shows the catalog without the note and without a.jpg, although the index saved by
    // the same operation has both.
    const Catalog kept = Catalog::load(catalogCopyPathOf(journalFolder(data, store->lastChange()->id)));
    ASSERT_EQ(kept.assets.size(), 1u);
    EXPECT_EQ(kept.assets[0].personal.notes, "");
    EXPECT_EQ(kept.assets[0].relativePath, "antes.jpg");
}

// ---- Guards --------------------------------------------------------------------------------------

TEST_F(OrganizeFlow, ConfirmationIsRefusedWhenTheStoreCannotOrganize)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    auto store = openStore();
    store->previewAutomaticArrangement();
    auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    const auto inboxBefore = treeOf(inbox);
    // Puts the store in a state that forbids organising, confirms, and then undoes that state so
    // the next case starts from a usable store. An empty message means the refusal is silent.
    const auto refused = [&](const std::function<void()>& arrange, const std::function<void()>& undo,
                             std::optional<std::string> message) {
        // Cleared first, so a message left by the case before cannot pass for this one.
        store->setError(std::nullopt);
        arrange();
        store->confirmOrganization(*plan);
        EXPECT_FALSE(store->organizing());
        EXPECT_EQ(store->error(), message);
        undo();
    };
    refused([&] { store->setProcessingImages(true); }, [&] { store->setProcessingImages(false); },
            std::nullopt);
    refused([&] { store->setOffline(true); }, [&] { store->setOffline(false); },
            CatalogError::message(CatalogError::Case::unavailable));
    refused([&] { store->setOpeningLibrary(true); }, [&] { store->setOpeningLibrary(false); },
            CatalogError::message(CatalogError::Case::unavailable));
    // A changed copy: the original plan is still needed below for the confirmation that is
    // accepted.
    ImportPlan other = *plan;
    other.root = dir.path() / "otra";
    store->confirmOrganization(other);
    EXPECT_FALSE(store->organizing());
    EXPECT_EQ(treeOf(inbox), inboxBefore);

    // While one organisation runs, a second confirmation, previews and the library switch wait.
    store->confirmOrganization(*plan);
    ASSERT_TRUE(store->organizing());
    store->confirmOrganization(*plan);
    // A preview started now would read folders whose files are moving; it must not even begin to
    // load.
    store->previewAutomaticArrangement();
    EXPECT_FALSE(store->loadingStaging());
    store->openDemo();
    EXPECT_FALSE(store->demo());
    EXPECT_EQ(store->error(), "Termina o detén la operación actual antes de cambiar de fototeca.");
    // Closing now would write the catalog from before the operation beside its completion's write.
    std::optional<bool> mayQuit;
    store->prepareForClose([&](bool answer) { mayQuit = answer; });
    // The optional is empty until the callback runs, so this also checks that the answer comes
    // before prepareForClose returns.
    EXPECT_EQ(mayQuit, false);
    EXPECT_FALSE(store->closing());
    ASSERT_TRUE(waitUntil([&] { return !store->organizing(); }));
    // The singular message also shows that the second confirmation added nothing to the first.
    EXPECT_TRUE(showed("1 archivo organizado · respaldo recuperable guardado"));
}

// The inbox renamed after its plan was made and another folder put at its path: the confirmation
// finds the path no longer leads to the folder the store took, says so, and moves nothing.
TEST_F(OrganizeFlow, ConfirmationIsRefusedWhenTheInboxIsNoLongerTheFolderTaken)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    auto store = openStore();
    store->previewAutomaticArrangement();
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    // The new folder has the same path and the same content as the old one, so neither can tell
    // them apart: only the folder's own identity can.
    std::filesystem::rename(inbox, dir.path() / "Buzón anterior");
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    const auto before = std::pair(treeOf(inbox), treeOf(dir.path() / "Buzón anterior"));
    const auto libraryBefore = treeOf(library);

    store->confirmOrganization(*plan);
    EXPECT_FALSE(store->organizing());
    EXPECT_EQ(store->error(), originalsFolderReplacedRefusal(HeldOriginalsFolder::Role::inbox, inbox));
    EXPECT_EQ(std::pair(treeOf(inbox), treeOf(dir.path() / "Buzón anterior")), before);
    EXPECT_EQ(treeOf(library), libraryBefore);

    // A new plan is refused in the same words.
    store->setError(std::nullopt);
    store->previewAutomaticArrangement();
    const auto again = awaitPlan(*store);
    // The refused confirmation may leave the earlier plan in place, so either no plan or that same
    // one is right; a different id would mean a new plan was made.
    EXPECT_TRUE(!again || again->id == plan->id) << "no new plan";
    EXPECT_EQ(store->error(), originalsFolderReplacedRefusal(HeldOriginalsFolder::Role::inbox, inbox));
}

TEST_F(OrganizeFlow, TheDemonstrationLibraryIsNeverOrganized)
{
    auto store = std::make_unique<PhotoStore>(data, std::nullopt, [&] {
        auto result = options();
        // The demonstration library is chosen by argument, so the options are changed before the
        // store is built.
        result.arguments->push_back("--demo");
        return result;
    }());
    ImportPlan plan;
    plan.root = library;
    store->confirmOrganization(plan);
    EXPECT_FALSE(store->organizing());
    EXPECT_FALSE(store->hasOrganizationWorker()) << "nothing runs that could write later";
    // The folder for the journals is not created either: the refusal comes before the operation
    // writes anything.
    EXPECT_FALSE(std::filesystem::exists(data / "Changes"));
}

} // namespace
} // namespace ulv
