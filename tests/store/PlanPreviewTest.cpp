// Plan previews through the store: the drop payloads, the refusals, the wait for an opening
// library, progress, cancellation and the plans that must never be shown.

#include "OrganizingSupport.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "support/EventLoop.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace ulv {
namespace {

using test::OrganizingFixture;
using test::runPostedEvents;
using test::waitUntil;
using test::writeFakePhoto;

const Date kMay2020 = test::captureDate("2020:05:20 00:00:00");

std::vector<std::string> sourceNames(const ImportPlan& plan)
{
    std::vector<std::string> names;
    for (const ImportItem& item : plan.items) {
        names.push_back(item.source.filename().string());
    }
    return names;
}

// Holds the planner's reads while `held` is set, so a preview can be caught while it is prepared.
struct PlannerGate
{
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> returned = std::make_shared<std::atomic<int>>(0);

    void install(PhotoStoreOptions& options) const
    {
        options.planner.readAsset = [held = held, reads = reads,
                                     returned = returned](const std::filesystem::path& file,
                                                          const std::filesystem::path& root, bool quick) {
            ++*reads;
            while (held->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            auto asset = test::readFakePhoto(file, root, quick);
            ++*returned;
            return asset;
        };
    }

    // Lets the held reads go and waits until every read begun has returned: a planner that went on
    // would read again, one that was stopped ends, and what it brings is then on its way.
    bool release() const
    {
        *held = false;
        return waitUntil([&] { return *returned == *reads; });
    }
};

// The next step of a plan task that waits for an opening library: each look that finds the library
// still opening schedules a new one on the store, 50 ms later. None once the task has ended.
QTimer* waitingPlanStep(PhotoStore& store)
{
    for (QTimer* timer : store.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        if (timer->isActive() && timer->isSingleShot() && timer->interval() == 50) {
            return timer;
        }
    }
    return nullptr;
}

class PlanPreview : public OrganizingFixture
{
protected:
    PlanPreview()
    {
        writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
        writeFakePhoto(inbox / "b.jpg", "2022:01:01 10:00:00");
        writeFakePhoto(inbox / "c.jpg", "2021:03:03 10:00:00");
    }

    std::string stagingPayload(const PhotoStore& store, const std::vector<std::string>& names,
                               const std::string& separator = ",")
    {
        std::string payload(kStagingPayload);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto& assets = store.stagingAssets();
            const auto found = std::find_if(assets.begin(), assets.end(), [&](const PhotoAsset& asset) {
                return asset.relativePath == names[i];
            });
            payload += (i == 0 ? "" : separator) + (found == assets.end() ? names[i] : found->id.toString());
        }
        return payload;
    }
};

// ---- Drops ---------------------------------------------------------------------------------------

struct DropCase
{
    const char* name;
    std::vector<std::string> payloadNames; // inbox file names, or raw pieces kept as they are
    std::string separator;
    std::vector<std::string> expected; // files of the plan, none: the drop is not accepted
};

class DropPayload : public PlanPreview, public ::testing::WithParamInterface<DropCase>
{};

TEST_P(DropPayload, YieldsTheInboxFilesInInboxOrder)
{
    auto store = openStore();
    const bool accepted = store->handleDrop(
        {stagingPayload(*store, GetParam().payloadNames, GetParam().separator), "ulv-story:x"}, kMay2020,
        DropPrecision::month);
    EXPECT_EQ(accepted, !GetParam().expected.empty());
    const auto plan = awaitPlan(*store);
    if (GetParam().expected.empty()) {
        EXPECT_FALSE(plan);
        return;
    }
    ASSERT_TRUE(plan);
    EXPECT_EQ(sourceNames(*plan), GetParam().expected);
    EXPECT_EQ(plan->dateMode, ImportDateMode::assignedDate);
    EXPECT_EQ(plan->precision, DropPrecision::month);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropPayload,
    ::testing::Values(DropCase{"twoCommas", {"c.jpg", "a.jpg"}, ",,", {"a.jpg", "c.jpg"}},
                      DropCase{"sameTwice", {"b.jpg", "b.jpg"}, ",", {"b.jpg"}},
                      DropCase{"invalidPiece",
                               {"not-a-uuid", "b.jpg", " 12345678-1234-1234-1234-123456789012"},
                               ",",
                               {"b.jpg"}},
                      DropCase{"nothingValid", {"zzz"}, ",", {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PlanPreview, AnInboxPayloadWithoutInboxFolderIsIgnored)
{
    auto store = openStore(options(), false);
    EXPECT_FALSE(store->handleDrop({std::string(kStagingPayload) + Uuid::random().toString()}, kMay2020,
                                   DropPrecision::day));
    EXPECT_FALSE(store->loadingStaging());
}

TEST_F(PlanPreview, LibraryPhotosDropAsTheirFiles)
{
    writeFakePhoto(library / "x.jpg", "2019:03:03 10:00:00");
    auto store = openStore();
    const Uuid id = store->catalog().assets.at(0).id;
    ASSERT_TRUE(
        store->handleDrop({std::string(kPhotoPayload) + id.toString()}, kMay2020, DropPrecision::month));
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->items.size(), 1u);
    EXPECT_EQ(plan->items[0].source, library / "x.jpg");
}

TEST_F(PlanPreview, InTheDemonstrationLibraryCatalogPhotosAreRefusedAndInboxFilesAskForALibrary)
{
    PhotoStoreOptions storeOptions = options();
    storeOptions.arguments->push_back("--demo");
    PhotoStore store(data, std::nullopt, storeOptions);
    store.startStagingScan(inbox);
    ASSERT_TRUE(
        waitUntil([&] { return store.stagingScanState().kind() == FolderPreviewState::Kind::ready; }));

    const std::string demoPhoto = std::string(kPhotoPayload) + store.catalog().assets.at(0).id.toString();
    EXPECT_FALSE(store.handleDrop({demoPhoto}, kMay2020, DropPrecision::day));
    EXPECT_EQ(store.error(),
              "Estas son fotografías de demostración incluidas en ULV Fotos. Puedes explorarlas; "
              "para mover fotografías, elige primero tu propia carpeta de origen como buzón.");
    EXPECT_TRUE(desktop->folderRequests.empty());

    EXPECT_TRUE(store.handleDrop({stagingPayload(store, {"a.jpg"})}, kMay2020, DropPrecision::day));
    EXPECT_EQ(desktop->folderRequests.size(), 1u); // the library panel, answered "cancel"
    EXPECT_FALSE(store.loadingStaging());
}

TEST_F(PlanPreview, AProtectedFileAmongTheDroppedOnesStopsThePreview)
{
    auto store = openStore();
    const std::filesystem::path inside = dir.path() / "Biblioteca.photoslibrary" / "originals" / "d.jpg";
    writeFakePhoto(inside, "2020:01:01 00:00:00");
    store->previewPlacement({inbox / "a.jpg", inbox / "b.jpg", inside}, kMay2020, DropPrecision::day);
    EXPECT_EQ(store->error(),
              "Las fotografías incluidas en una aplicación o una fototeca protegida se conservan "
              "en su ubicación. Elige tu carpeta de origen como buzón para organizar tus propias "
              "fotos.");
    EXPECT_FALSE(store->loadingStaging());
}

TEST_F(PlanPreview, ADroppedFileWhoseNameIsNotTextIsRefusedWithTheReason)
{
    // The catalog could not record the name: the organisation would move the file and then fail.
    const std::filesystem::path dropped = dir.path() / "Descargas" / "foto\xff.jpg";
    writeFakePhoto(dropped, "2020:01:01 00:00:00");
    auto store = openStore();
    store->previewPlacement({inbox / "a.jpg", dropped}, kMay2020, DropPrecision::day);
    EXPECT_FALSE(awaitPlan(*store));
    EXPECT_EQ(store->error(), "No se puede organizar «foto\uFFFD.jpg»: su nombre no es texto válido y no se "
                              "podría guardar en el índice. Cámbiale el nombre y vuelve a arrastrarlo.");
    EXPECT_EQ(store->status(), "El buzón no cambió");
    EXPECT_TRUE(std::filesystem::exists(dropped));
}

// ---- Preparing -----------------------------------------------------------------------------------

TEST_F(PlanPreview, ProgressReachesTheWindowAtTheFirstEvery32ndAndTheLastFile)
{
    for (int i = 3; i < 100; ++i) {
        writeFakePhoto(inbox / ("f" + std::to_string(i) + ".jpg"), "2020:01:01 10:00:00");
    }
    auto store = openStore();
    std::vector<double> progress;
    QObject::connect(store.get(), &PhotoStore::planProgressChanged,
                     [&] { progress.push_back(store->planProgress()); });
    store->previewAutomaticArrangement();
    ASSERT_TRUE(awaitPlan(*store));
    runPostedEvents(); // every report was queued before the plan's end
    EXPECT_EQ(progress, (std::vector<double>{0.0, 0.01, 0.32, 0.64, 0.96, 1.0}));
}

TEST_F(PlanPreview, WaitsForAnOpeningLibraryAndDropsThePreviewWhenAnotherOneOpens)
{
    auto store = openStore();
    store->setOpeningLibrary(true);
    store->previewAutomaticArrangement();
    EXPECT_TRUE(store->loadingStaging());
    EXPECT_TRUE(showed("Preparando vista previa…"));
    // The task looks at the library again and again: twice more, and it still waits.
    for (int look = 0; look < 2; ++look) {
        const QPointer<QTimer> step = waitingPlanStep(*store);
        ASSERT_TRUE(waitUntil([&] {
            QTimer* next = waitingPlanStep(*store);
            return next != nullptr && next != step.data();
        }));
    }
    EXPECT_TRUE(store->loadingStaging());
    EXPECT_FALSE(store->importPlan());
    store->setOpeningLibrary(false);
    ASSERT_TRUE(awaitPlan(*store));
    store->setImportPlan(std::nullopt);

    // A switch to another library while the task waits ends it (or drops its plan): no message.
    const std::filesystem::path other = dir.path() / "Otra";
    std::filesystem::create_directories(other);
    store->setOpeningLibrary(true);
    store->previewAutomaticArrangement();
    store->openLibrary(other, LibraryReference{Uuid::random(), "", other.string()});
    EXPECT_FALSE(awaitPlan(*store));
    EXPECT_FALSE(store->error());
    // The task has ended: no step waits any more, so nothing is left that could plan.
    EXPECT_EQ(waitingPlanStep(*store), nullptr);
    runPostedEvents();
    EXPECT_FALSE(store->importPlan());
}

TEST_F(PlanPreview, ALibraryThatCannotBeOrganizedWhenTheTaskRunsShowsWhy)
{
    auto store = openStore();
    store->setOffline(true);
    store->previewAutomaticArrangement();
    EXPECT_FALSE(awaitPlan(*store));
    EXPECT_EQ(store->error(), CatalogError::message(CatalogError::Case::unavailable));
    EXPECT_EQ(store->status(), "El buzón no cambió");
}

TEST_F(PlanPreview, AnEmptySelectionPlansNothingAndSaysSo)
{
    auto store = openStore();
    store->previewAutomaticArrangement(std::unordered_set<Uuid>{});
    EXPECT_FALSE(awaitPlan(*store));
    ASSERT_TRUE(store->error());
    EXPECT_TRUE(store->error()->starts_with("Ningún archivo pendiente"));
}

TEST_F(PlanPreview, RequestsWhileBusyAreIgnored)
{
    PlannerGate gate;
    PhotoStoreOptions storeOptions = options();
    gate.install(storeOptions);
    auto store = openStore(std::move(storeOptions));
    *gate.held = true;
    ASSERT_TRUE(store->handleDrop({stagingPayload(*store, {"a.jpg"})}, kMay2020, DropPrecision::day));
    ASSERT_TRUE(waitUntil([&] { return *gate.reads > 0; }));
    // A second drop and an automatic arrangement while the first is prepared do nothing.
    EXPECT_TRUE(store->handleDrop({stagingPayload(*store, {"b.jpg"})}, kMay2020, DropPrecision::day));
    store->previewAutomaticArrangement();
    *gate.held = false;
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    EXPECT_EQ(sourceNames(*plan), std::vector<std::string>{"a.jpg"});

    store->setImportPlan(std::nullopt);
    store->setProcessingImages(true);
    store->previewAutomaticArrangement();
    EXPECT_FALSE(store->loadingStaging());
    store->setProcessingImages(false);
    // While the inbox is still read, no automatic arrangement either.
    store->setStagingScanState(FolderPreviewState::loading(1, 3, 1));
    store->previewAutomaticArrangement();
    EXPECT_FALSE(store->loadingStaging());
}

TEST_F(PlanPreview, CancelledOrOutdatedPlansAreNeverShown)
{
    PlannerGate gate;
    PhotoStoreOptions storeOptions = options();
    gate.install(storeOptions);
    auto store = openStore(std::move(storeOptions));

    *gate.held = true;
    store->previewAutomaticArrangement();
    ASSERT_TRUE(waitUntil([&] { return *gate.reads > 0; }));
    store->cancelPreview();
    EXPECT_FALSE(store->loadingStaging());
    EXPECT_EQ(store->status(), "Vista previa cancelada · el buzón no cambió");
    ASSERT_TRUE(gate.release());
    runPostedEvents();
    EXPECT_FALSE(store->importPlan());
    EXPECT_EQ(store->status(), "Vista previa cancelada · el buzón no cambió");

    // A plan finished for a library that was switched away from meanwhile.
    *gate.held = true;
    *gate.reads = 0;
    *gate.returned = 0;
    store->previewAutomaticArrangement();
    ASSERT_TRUE(waitUntil([&] { return *gate.reads > 0; }));
    const std::filesystem::path other = dir.path() / "Otra";
    std::filesystem::create_directories(other);
    store->openLibrary(other, LibraryReference{Uuid::random(), "", other.string()});
    ASSERT_TRUE(gate.release());
    EXPECT_FALSE(awaitPlan(*store));
    runPostedEvents();
    EXPECT_FALSE(store->importPlan());
    EXPECT_FALSE(store->error());
}

} // namespace
} // namespace ulv
