#include "StudioTestSupport.h"
#include "ViewTestSupport.h"

#include "store/ExportDestination.h"
#include "studio/StudioBatch.h"
#include "studio/StudioPreview.h"
#include "studio/StudioSheetModel.h"
#include "support/OneProcessorPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ulv::studio {
namespace {

using test::LibraryFixture;
using test::waitUntil;

class StudioSheet : public ::testing::Test
{
protected:
    PhotoAsset photo(const std::string& relativePath, bool withFile = true)
    {
        PhotoAsset asset = m_fixture.photo(relativePath);
        if (withFile) {
            std::filesystem::create_directories((m_fixture.library / relativePath).parent_path());
            test::writeFlatPhoto(m_fixture.library / relativePath, 80, 60, QColor(120, 80, 40));
        }
        return asset;
    }

    PhotoStore& store() { return *m_fixture.store; }

    Adjustments edited(const Uuid& id)
    {
        for (const PhotoAsset& asset : store().catalog().assets) {
            if (asset.id == id) {
                return asset.personal.edits;
            }
        }
        ADD_FAILURE() << "no photo " << id.toString();
        return {};
    }

    std::vector<std::string> batchNames() const
    {
        std::vector<std::string> names;
        for (const PhotoAsset& photo : m_model.batchPhotos()) {
            names.push_back(photo.relativePath);
        }
        return names;
    }

    // The engine outlives the store, which waits for the work still using it when it goes.
    StudioEngine m_engine{nullptr};
    LibraryFixture m_fixture;
    StudioSheetModel m_model{*m_fixture.store, m_engine};
};

// A comparison's render that, while holding, keeps each call until released, as a render queued in
// the engine behind a long enlargement does. A minute at most: a test whose thread waits for it
// then fails (heldTooLong) instead of hanging.
class SlowRender
{
public:
    StudioPreview::Render function()
    {
        return [this](const ComparisonRequest& request, const CancellationToken&) { return run(request); };
    }
    void hold()
    {
        const std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    bool held()
    {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }
    bool heldTooLong()
    {
        const std::lock_guard lock(m_mutex);
        return m_heldTooLong;
    }
    std::vector<double> strengths()
    {
        const std::lock_guard lock(m_mutex);
        return m_strengths;
    }
    // No render is inside run(): the renders may outlive the preview, never this object.
    bool idle()
    {
        const std::lock_guard lock(m_mutex);
        return m_running == 0;
    }

private:
    ComparisonPictures run(const ComparisonRequest& request)
    {
        std::unique_lock lock(m_mutex);
        ++m_running;
        m_strengths.push_back(request.look.strength);
        if (m_holding) {
            m_held = true;
            m_changed.notify_all();
            if (!m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return !m_holding; })) {
                m_heldTooLong = true;
            }
            m_held = false;
        }
        --m_running;
        lock.unlock();
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        return {picture, picture};
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_held = false;
    bool m_heldTooLong = false;
    int m_running = 0;
    std::vector<double> m_strengths;
};

TEST_F(StudioSheet, TheBatchIsTheSelectionsEligiblePhotosInCatalogOrder)
{
    PhotoAsset video = photo("clip.mov", false);
    video.kind = "video";
    PhotoAsset hidden = photo("oculta.png");
    hidden.personal.hidden = true;
    PhotoAsset missing = photo("perdida.png", false);
    missing.state = AssetState::missing;
    const PhotoAsset first = photo("a.png");
    const PhotoAsset second = photo("b.png");
    m_fixture.setPhotos({video, second, hidden, first, missing});

    store().setSelected({first.id, second.id, video.id});
    m_model.loadInitialState();
    EXPECT_TRUE(m_model.selectedOnly());
    EXPECT_EQ(m_model.selectionSegmentTitle(), "Seleccionadas (3)");
    EXPECT_EQ(batchNames(), (std::vector<std::string>{"b.png", "a.png"}));
    EXPECT_EQ(m_model.subtitle(), "Estudio · 2 fotografías seleccionadas");
    EXPECT_EQ(m_model.referenceID(), second.id);
    EXPECT_EQ(m_model.previewID(), second.id);
    store().setSelected({first.id});
    EXPECT_EQ(m_model.subtitle(), "Estudio · 1 fotografía seleccionada");

    // The selection cleared while the sheet is open: the batch falls back to the view.
    store().setSelected({});
    EXPECT_EQ(m_model.subtitle(), "Estudio · 2 fotografías de la vista actual");
    EXPECT_FALSE(m_model.selectionSegmentEnabled());
    for (const PhotoAsset& candidate : m_model.referenceCandidates()) {
        EXPECT_TRUE(candidate.id == first.id || candidate.id == second.id) << candidate.relativePath;
    }

    m_model.loadInitialState();
    EXPECT_FALSE(m_model.selectedOnly());
}

TEST_F(StudioSheet, TheReferenceSearchFoldsAccentsAndKeepsTheChoiceFirst)
{
    std::vector<PhotoAsset> photos;
    for (int i = 0; i < 250; ++i) {
        photos.push_back(photo("foto-" + std::to_string(1000 + i) + ".png", false));
    }
    photos[3].personal.title = "Atardecer en Mérida";
    photos[5].personal.title = "El Niño";
    photos[7].relativePath = "merida-sin-titulo.png";
    m_fixture.setPhotos(photos);

    const auto found = [&](const std::string& search) {
        m_model.setReferenceSearch(search);
        std::vector<std::string> names;
        for (const PhotoAsset& candidate : m_model.referenceCandidates()) {
            names.push_back(candidate.displayName());
        }
        return names;
    };
    const std::vector<std::string> merida = {"Atardecer en Mérida", "merida-sin-titulo.png"};
    EXPECT_EQ(found("MERIDA"), merida);
    EXPECT_EQ(found("mérida"), merida);
    EXPECT_EQ(found("nino"), std::vector<std::string>{"El Niño"});
    EXPECT_TRUE(found("foto-1003").empty()) << "a titled photo is found by its title only";
    EXPECT_TRUE(found("nino ").empty()) << "the search is not trimmed";

    EXPECT_EQ(found("").size(), 100U);
    m_model.setReferenceID(photos[150].id);
    EXPECT_EQ(found("").size(), 101U);
    const auto kept = found("nino");
    EXPECT_EQ(kept, (std::vector<std::string>{"foto-1150.png", "El Niño"}));
}

// Return in the search takes the photo it finds (the first in catalog order when several match) as
// the reference, also when the chosen reference is kept first in the list without matching.
TEST_F(StudioSheet, ReturnInTheReferenceSearchPicksTheFirstMatch)
{
    std::vector<PhotoAsset> photos;
    for (const char* name : {"playa.png", "merida-1.png", "bosque.png", "merida-2.png"}) {
        photos.push_back(photo(name, false));
    }
    m_fixture.setPhotos(photos);
    m_model.setReferenceID(photos[2].id);
    struct Case
    {
        const char* search;
        Uuid reference; // after Return
    };
    const std::vector<Case> cases = {
        {"zzz", photos[2].id}, // nothing found: the reference stays
        {"", photos[2].id},    // no search: nothing to pick
        {"MÉRIDA", photos[1].id}, {"merida-2", photos[3].id}, {"playa", photos[0].id},
    };
    for (const Case& c : cases) {
        m_model.setReferenceSearch(c.search);
        m_model.pickReferenceMatch();
        EXPECT_EQ(m_model.referenceID(), c.reference) << c.search;
    }
    EXPECT_EQ(m_model.referenceCandidates().front().id, photos[0].id);
}

TEST_F(StudioSheet, TextsAndSwitchesFollowTheSettingsAndTheEngine)
{
    struct StrengthCase
    {
        double strength;
        const char* text;
    };
    for (const StrengthCase& c : {StrengthCase{0.65, "65 %"}, StrengthCase{1.0, "100 %"},
                                  StrengthCase{0.0, "0 %"}, StrengthCase{0.29, "28 %"}}) {
        EXPECT_EQ(strengthText(c.strength), c.text) << c.strength;
    }
    struct SizeCase
    {
        int width;
        int height;
        bool valid;
        QSize preview;
    };
    for (const SizeCase& c :
         {SizeCase{3840, 2160, true, {960, 540}}, SizeCase{3000, 3000, true, {960, 960}},
          SizeCase{2160, 3840, true, {540, 960}}, SizeCase{800, 600, true, {800, 600}},
          SizeCase{16384, 64, true, {960, 64}}, SizeCase{63, 1000, false, {64, 960}},
          SizeCase{16384, 6104, false, {960, 357}}, SizeCase{10000, 10000, true, {960, 960}}}) {
        m_model.setOutputSize(c.width, c.height);
        EXPECT_EQ(m_model.sizeIsValid(), c.valid) << c.width << "x" << c.height;
        EXPECT_EQ(previewSize(c.width, c.height), c.preview) << c.width << "x" << c.height;
    }
    m_model.setCropToFill(true);
    EXPECT_EQ(m_model.framingNote(), "Se recorta el borde necesario para llenar el tamaño elegido.");

    // Before a status is read the switch is off and has no scale.
    EXPECT_FALSE(m_model.superResolutionEnabled());
    EXPECT_EQ(m_model.superResolutionLabel(), "Súper resolución local");
    m_model.loadInitialState();
    EXPECT_EQ(m_model.engine()->message, kEngineUnavailable);
    EXPECT_FALSE(m_model.showsEnginePreparation());
    m_engine.setBackend(std::make_unique<test::FakeUpscaler>(2));
    m_model.loadInitialState();
    EXPECT_TRUE(m_model.superResolutionEnabled());
    EXPECT_EQ(m_model.superResolutionLabel(), "Súper resolución local 2×");
    // After preparing, the engine's line tells the new status; the message line does not repeat it.
    m_model.prepareEngine();
    ASSERT_TRUE(waitUntil([&] { return !m_model.busy(); }));
    EXPECT_EQ(m_model.engine()->message, "Súper resolución local 2× lista");
    EXPECT_EQ(m_model.message(), "");
}

TEST_F(StudioSheet, ThePreviewKeyChangesWithEveryInputOfTheComparison)
{
    const PhotoAsset a = photo("a.png");
    m_fixture.setPhotos({a, photo("b.png")});
    m_model.loadInitialState();
    std::vector<std::string> keys = {m_model.previewKey()};
    const std::vector<std::function<void()>> changes = {
        [&] { m_model.setStrength(0.4); },
        [&] { m_model.setCopyAdjustments(false); },
        [&] { m_model.setMatchPalette(false); },
        [&] { m_model.setWidth(1000); },
        [&] { m_model.setHeight(1000); },
        [&] { m_model.setCropToFill(true); },
        [&] { m_model.setReferenceID(std::nullopt); },
        [&] { store().editCatalog([](Catalog& catalog) { catalog.assets[0].personal.edits.exposure = 1; }); },
        [&] { m_model.setPreviewID(m_fixture.store->catalog().assets[1].id); },
    };
    for (const auto& change : changes) {
        change();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), m_model.previewKey()), 0) << keys.size();
        keys.push_back(m_model.previewKey());
    }
    // Settings that the comparison ignores leave the key alone.
    m_model.setSuperResolution(true);
    m_model.setReferenceSearch("x");
    EXPECT_EQ(m_model.previewKey(), keys.back());
}

// A render still running, cancelled or not, never holds the window's thread: not when a newer
// comparison is due, not when the sheet closes.
TEST_F(StudioSheet, TheComparisonNeverWaitsOnTheWindowForARender)
{
    m_fixture.setPhotos({photo("a.png")});
    m_model.loadInitialState();
    SlowRender slow;
    slow.hold();
    auto preview = std::make_unique<StudioPreview>(m_model, slow.function());
    preview->refresh();
    ASSERT_TRUE(waitUntil([&] { return slow.held(); }));

    // The running render's key is replaced: after the pause the newer render is asked for and waits.
    m_model.setStrength(0.3);
    ASSERT_TRUE(waitUntil([&] { return preview->requests() == 2; }));
    slow.release();
    ASSERT_TRUE(waitUntil([&] { return preview->renders() == 1; }));
    EXPECT_EQ(slow.strengths(), (std::vector<double>{kDefaultStrength, 0.3}))
        << "the stale render's pictures were never shown; the newer one was made once";

    // The sheet closes while a render runs: the preview goes at once, the store keeps the render.
    slow.hold();
    m_model.setStrength(0.5);
    ASSERT_TRUE(waitUntil([&] { return slow.held(); }));
    preview.reset();
    slow.release();
    EXPECT_FALSE(slow.heldTooLong()) << "the window's thread waited for a render";
    // The render the store kept still wakes in the render's lock and condition: it must be out
    // before they go with this test.
    ASSERT_TRUE(waitUntil([&] { return slow.idle(); }));
}

// With one processor the comparison never came: its render held Qt's one pool thread while it waited
// for the "Antes" picture, whose conversion on the shared renderer's thread waited for pieces on that
// same pool.
TEST_F(StudioSheet, TheComparisonIsDrawnOnOneProcessor)
{
    // A picture with transparency: the renderer premultiplies it, which Qt does in pieces on its pool.
    QImage tracing(800, 600, QImage::Format_ARGB32);
    tracing.fill(QColor(120, 80, 40, 128));
    ASSERT_TRUE(tracing.save(QString::fromStdString((m_fixture.library / "calco.png").string())));
    m_fixture.setPhotos({m_fixture.photo("calco.png")});
    m_model.loadInitialState();
    test::OneProcessorPool oneProcessor;
    StudioPreview preview(m_model, m_engine);
    preview.refresh();
    const bool drawn = waitUntil([&] { return preview.renders() == 1 || !preview.error().empty(); },
                                 std::chrono::seconds(60));
    // A render that hung there ends once the pool has its threads again.
    oneProcessor.restore();
    ASSERT_TRUE(drawn) << "the comparison hung on the one pool thread";
    EXPECT_EQ(preview.error(), "");
    EXPECT_FALSE(preview.before().isNull());
    EXPECT_FALSE(preview.after().isNull());
}

TEST_F(StudioSheet, ApplyingTheLookWritesReversibleEditsAndCancelsPhotosWithoutFiles)
{
    PhotoAsset reference = photo("ref.png");
    reference.personal.edits.exposure = 0.7;
    const PhotoAsset first = photo("a.png");
    // A path that leads out of the library folder has no file the store hands out.
    PhotoAsset noFile = photo("sin-archivo.png", false);
    noFile.relativePath = "../fuera.png";
    const PhotoAsset last = photo("c.png");
    m_fixture.setPhotos({first, noFile, last, reference});
    store().setSelected({first.id, noFile.id, last.id});
    m_model.loadInitialState();
    m_model.setReferenceID(reference.id);
    m_model.setMatchPalette(false);
    ASSERT_TRUE(m_model.canApply());

    m_model.applyLook();
    EXPECT_TRUE(m_model.busy());
    EXPECT_TRUE(store().processingImages());
    ASSERT_TRUE(waitUntil([&] { return !m_model.busy(); }));
    EXPECT_FALSE(store().processingImages());
    ASSERT_TRUE(m_model.batch().report());
    EXPECT_EQ(test::states(*m_model.batch().report()),
              (std::vector<std::string>{kStateCompleted, kStateCancelled, kStateCompleted}));
    EXPECT_EQ(m_model.message(),
              "Aspecto: 2 completadas · 0 con error · 1 canceladas. Los ajustes siguen siendo reversibles.");
    EXPECT_EQ(edited(first.id).exposure, 0.7);
    EXPECT_EQ(edited(noFile.id).exposure, 0.0);
    EXPECT_DOUBLE_EQ(m_model.progress(), 1.0);
}

// The catalog write of each photo waits for the window's thread: a rescan or a removal that runs
// first takes the photo away, and its item must not claim a look was applied.
TEST_F(StudioSheet, APhotoThatLeftTheCatalogWhileItWaitedIsAFailedItem)
{
    PhotoAsset reference = photo("ref.png");
    reference.personal.edits.exposure = 0.7;
    const PhotoAsset kept = photo("a.png");
    const PhotoAsset removed = photo("b.png");
    m_fixture.setPhotos({kept, removed, reference});
    store().setSelected({kept.id, removed.id});
    m_model.loadInitialState();
    m_model.setReferenceID(reference.id);

    m_model.applyLook();
    // Before the event loop runs again, so before any write of the run.
    store().editCatalog([&](Catalog& catalog) {
        std::erase_if(catalog.assets, [&](const PhotoAsset& asset) { return asset.id == removed.id; });
    });
    ASSERT_TRUE(waitUntil([&] { return !m_model.busy(); }));
    ASSERT_TRUE(m_model.batch().report());
    const StudioBatchReport& report = *m_model.batch().report();
    EXPECT_EQ(test::states(report), (std::vector<std::string>{kStateCompleted, kStateFailed}));
    EXPECT_FALSE(report.items[1].error.value_or("").empty());
    EXPECT_EQ(m_model.message(),
              "Aspecto: 1 completadas · 1 con error · 0 canceladas. Los ajustes siguen siendo reversibles.");
    EXPECT_EQ(edited(kept.id).exposure, 0.7);
    EXPECT_EQ(store().catalog().assets.size(), 2U) << "nothing brings the removed photo back";
}

TEST_F(StudioSheet, AnotherImageJobKeepsTheStudioFromStartingAndKeepsItsFlag)
{
    const PhotoAsset a = photo("a.png");
    m_fixture.setPhotos({a});
    m_model.loadInitialState();
    store().setProcessingImages(true);
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { m_model.applyLook(); },
             [&] { m_model.exportBatchTo(m_fixture.dir / "fuera"); },
             [&] { m_model.prepareEngine(); },
         }) {
        action();
        EXPECT_FALSE(m_model.busy());
        EXPECT_EQ(m_model.message(), kStudioBusyRefusal);
        EXPECT_TRUE(store().processingImages()) << "the other job's flag stays";
    }
}

TEST_F(StudioSheet, ExportingRefusesTheLibraryAndSummarisesTheRun)
{
    const PhotoAsset a = photo("2024/a.png");
    const PhotoAsset b = photo("2024/b.png");
    m_fixture.setPhotos({a, b});
    m_model.loadInitialState();
    m_model.setOutputSize(120, 90);

    m_model.exportBatchTo(m_fixture.library / "2024");
    EXPECT_EQ(m_model.message(), kOriginalsFolderRefusal);
    EXPECT_FALSE(store().processingImages());
    // The inbox holds originals too: copies there would come back as photos to organise.
    const auto inbox = m_fixture.dir / "Buzon";
    std::filesystem::create_directories(inbox);
    store().setStagingRoot(inbox);
    m_model.exportBatchTo(inbox);
    EXPECT_EQ(m_model.message(), kOriginalsFolderRefusal);
    EXPECT_FALSE(m_model.busy());
    EXPECT_FALSE(store().processingImages());
    EXPECT_TRUE(std::filesystem::is_empty(inbox));

    const auto folder = m_fixture.dir / "exportadas";
    std::filesystem::create_directories(folder);
    m_model.exportBatchTo(folder);
    ASSERT_TRUE(waitUntil([&] { return !m_model.busy(); }));
    EXPECT_EQ(m_model.message(),
              "2 copias · 0 con error · 0 canceladas. Informe guardado en " + folder.string());
    EXPECT_DOUBLE_EQ(m_model.progress(), 1.0);
    ASSERT_TRUE(m_model.batch().report());
    EXPECT_TRUE(std::filesystem::exists(folder / reportFileName(m_model.batch().report()->id)));
    EXPECT_TRUE(std::filesystem::exists(folder / "a-ULV.jpg"));
    EXPECT_FALSE(store().processingImages());
}

// The dialog's next starting place is a folder the export took: the run's refusal of a folder
// (inside a photo library here) comes after the sheet's own check, and keeps it from being told.
TEST_F(StudioSheet, OnlyAFolderTheExportTookIsTold)
{
    m_fixture.setPhotos({photo("a.png")});
    m_model.loadInitialState();
    m_model.setOutputSize(120, 90);
    std::vector<std::filesystem::path> taken;
    m_model.setFolderTaken([&](const std::filesystem::path& folder) { taken.push_back(folder); });
    const auto package = m_fixture.dir / "Fotos.photoslibrary";
    const auto folder = m_fixture.dir / "exportadas";
    for (const auto& chosen : {package, folder}) {
        std::filesystem::create_directories(chosen);
        m_model.setFolderChooser([&](const std::string& message) {
            EXPECT_EQ(message, kExportPanelMessage);
            return std::optional(chosen);
        });
        m_model.exportBatch();
        ASSERT_TRUE(waitUntil([&] { return !m_model.busy(); }));
    }
    EXPECT_TRUE(std::filesystem::is_empty(package));
    EXPECT_EQ(taken, std::vector<std::filesystem::path>{folder});
}

// A folder that is gone by the time the run opens it (removed, or its drive taken out, after it was
// chosen) is refused before any copy: the message says that nothing was written, not that copies
// were kept.
TEST_F(StudioSheet, AFolderGoneWhenTheRunStartsWritesNothingAndSaysSo)
{
    m_fixture.setPhotos({photo("a.png"), photo("b.png")});
    m_model.loadInitialState();
    m_model.setOutputSize(120, 90);
    const auto folder = m_fixture.dir / "exportadas";

    m_model.exportBatchTo(folder);
    ASSERT_TRUE(waitUntil([&] { return !m_model.busy(); }));
    EXPECT_EQ(m_model.message(), std::string("No se escribió ningún archivo. ") + kFolderVanished);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(store().processingImages());
}

// What the message line reads while an enlarged export is caught at one frame of its first photo.
struct HeldExportCase
{
    int heldFrame;
    const char* message;
};

class StudioSheetHeldExport : public StudioSheet, public ::testing::WithParamInterface<HeldExportCase>
{};

TEST_P(StudioSheetHeldExport, TheMessageTellsThePhotoAndItsPartsWhileTheBarMovesPerPhoto)
{
    m_fixture.setPhotos({photo("retrato.png"), photo("b.png")});
    // 80 x 60 in tiles of 32: three columns, two rows.
    auto upscaler = std::make_unique<test::HeldUpscaler>(GetParam().heldFrame, TileLayout{32, 8});
    test::HeldUpscaler& held = *upscaler;
    m_engine.setBackend(std::move(upscaler));
    m_model.loadInitialState();
    m_model.setOutputSize(160, 120);
    m_model.setSuperResolution(true);
    const auto folder = m_fixture.dir / "exportadas";
    std::filesystem::create_directories(folder);

    m_model.exportBatchTo(folder);
    held.waitUntilReached();
    ASSERT_TRUE(waitUntil([&] { return m_model.message() == GetParam().message; })) << m_model.message();
    EXPECT_DOUBLE_EQ(m_model.progress(), 0.0);
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !m_model.busy(); }));
    EXPECT_EQ(m_model.message(),
              "2 copias · 0 con error · 0 canceladas. Informe guardado en " + folder.string());
}

INSTANTIATE_TEST_SUITE_P(Frames, StudioSheetHeldExport,
                         ::testing::Values(HeldExportCase{0, "Exportando retrato.png (1 de 2)…"},
                                           HeldExportCase{3, "Ampliando retrato.png: 3 de 6 partes"},
                                           HeldExportCase{5, "Ampliando retrato.png: 5 de 6 partes"}));

TEST_F(StudioSheet, ClosingTheSheetStopsTheRunButTheFlagStaysUntilItsWorkEnds)
{
    m_fixture.setPhotos({photo("a.png"), photo("b.png"), photo("c.png")});
    auto upscaler = std::make_unique<test::HeldUpscaler>();
    test::HeldUpscaler& held = *upscaler;
    m_engine.setBackend(std::move(upscaler));
    auto sheet = std::make_unique<StudioSheetModel>(store(), m_engine);
    sheet->loadInitialState();
    sheet->setOutputSize(160, 120);
    sheet->setSuperResolution(true);
    const auto folder = m_fixture.dir / "exportadas";
    std::filesystem::create_directories(folder);
    sheet->exportBatchTo(folder);
    held.waitUntilReached();
    sheet.reset();
    EXPECT_TRUE(store().processingImages()) << "a copy is still being made";
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !store().processingImages(); }));
    // The run stopped after the photo it was making; its report says so.
    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".json") {
            reports.push_back(entry.path());
        }
    }
    ASSERT_EQ(reports.size(), 1U);
    const std::string report = test::readFile(reports[0]);
    EXPECT_NE(report.find(kStateCancelled), std::string::npos);
}

} // namespace
} // namespace ulv::studio
