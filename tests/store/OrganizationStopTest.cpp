// Organising and restoring stopped at every step of their work (support/StopPoints.h) with the
// window's "Detener y recuperar": each file-system change the engine makes (a copy, a rename, a
// removal, a flush, a journal write). An organisation stopped puts back what it moved; a restore
// offers no stop and ends as it would have.

#include "OrganizingSupport.h"

#include "support/StopPoints.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ulv {
namespace {

using test::StepKind;
using test::StopPoint;
using test::waitUntil;

// The inbox's photos (StepLibrary).
constexpr int kInboxPhotos = 3;

constexpr const char* kStopped =
    "Se detuvo la operación y se recuperaron los archivos que ya se habían movido.";

// The real file operations, each change a step once a point is given: a copy, a file written, created
// or named is a write.
class SteppedFileOperations : public FileOperations
{
public:
    std::atomic<StopPoint*> point = nullptr;
    // The step that began placing the last file into its folder so far: a record's commit begins so.
    std::atomic<int> lastPlacing = 0;

    void createDirectories(const std::filesystem::path& folder, mode_t mode) override
    {
        step();
        FileOperations::createDirectories(folder, mode);
    }
    void copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::optional<mode_t> mode) override
    {
        step(StepKind::write);
        FileOperations::copyFile(from, to, mode);
    }
    void syncFile(const std::filesystem::path& file) override
    {
        step();
        FileOperations::syncFile(file);
    }
    void syncDirectory(const std::filesystem::path& folder) override
    {
        step();
        FileOperations::syncDirectory(folder);
    }
    void publish(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        step(StepKind::write);
        FileOperations::publish(from, to);
    }
    void replace(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        step(StepKind::write);
        FileOperations::replace(from, to);
    }
    void removeFile(const std::filesystem::path& file) override
    {
        step();
        FileOperations::removeFile(file);
    }
    void writeFileAtomically(const std::filesystem::path& file, std::string_view data) override
    {
        step(StepKind::write);
        FileOperations::writeFileAtomically(file, data);
    }
    void appendToFile(const std::filesystem::path& file, std::string_view data) override
    {
        step(StepKind::write);
        FileOperations::appendToFile(file, data);
    }
    OpenFolder openFolderBelow(const OpenFolder& base, const std::filesystem::path& relative,
                               bool create) override
    {
        if (create) {
            step();
        }
        return FileOperations::openFolderBelow(base, relative, create);
    }
    void createEmptyFileAt(const OpenFolder& folder, const std::string& name) override
    {
        step(StepKind::write);
        FileOperations::createEmptyFileAt(folder, name);
    }
    void copyFileInto(const std::filesystem::path& from, const OpenFolder& folder,
                      const std::string& name) override
    {
        step(StepKind::write);
        if (StopPoint* stepping = point.load()) {
            lastPlacing = stepping->steps();
        }
        FileOperations::copyFileInto(from, folder, name);
    }
    void publishAt(const OpenFolder& folder, const std::string& from, const std::string& to) override
    {
        step(StepKind::write);
        FileOperations::publishAt(folder, from, to);
    }
    void replaceAt(const OpenFolder& folder, const std::string& from, const std::string& to) override
    {
        step(StepKind::write);
        FileOperations::replaceAt(folder, from, to);
    }
    void exchangeAt(const OpenFolder& folder, const std::string& first, const std::string& second) override
    {
        step(StepKind::write);
        FileOperations::exchangeAt(folder, first, second);
    }
    void removeFileAt(const OpenFolder& folder, const std::string& name) override
    {
        step();
        FileOperations::removeFileAt(folder, name);
    }
    bool removeEmptyFolderAt(const OpenFolder& folder, const std::string& name) override
    {
        step();
        return FileOperations::removeEmptyFolderAt(folder, name);
    }
    void syncFolder(const OpenFolder& folder) override
    {
        step();
        FileOperations::syncFolder(folder);
    }

private:
    void step(StepKind kind = StepKind::work)
    {
        if (StopPoint* stepping = point.load()) {
            stepping->step(kind);
        }
    }
};

// A library with one photo and an inbox of three dated photos, on a store whose engine works through
// the stepped file operations.
class StepLibrary
{
public:
    test::TempDir dir;
    std::filesystem::path data = std::filesystem::canonical(dir.path()) / "datos";
    std::filesystem::path library = std::filesystem::canonical(dir.path()) / "Fotos";
    std::filesystem::path inbox = std::filesystem::canonical(dir.path()) / "Buzón";
    SteppedFileOperations files;
    std::vector<std::string> statuses;
    std::unique_ptr<PhotoStore> store;

    StepLibrary()
    {
        test::writeFakePhoto(library / "2019" / "antes.jpg", "2019:03:02 09:00:00");
        test::writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
        test::writeFakePhoto(inbox / "b.jpg", "2023:08:01 11:30:00");
        test::writeFakePhoto(inbox / "c.jpg", "2024:01:05 18:45:00");
        PhotoStoreOptions options = test::testOptions();
        options.desktop = std::make_shared<test::FakeDesktop>();
        test::FakeMedia().install(options);
        options.organizer.files = &files;
        test::rememberLibrary(data, library);
        store = std::make_unique<PhotoStore>(data, std::nullopt, std::move(options));
        QObject::connect(store.get(), &PhotoStore::statusChanged,
                         [this, raw = store.get()] { statuses.push_back(raw->status()); });
        EXPECT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
        store->startStagingScan(inbox);
        EXPECT_TRUE(
            waitUntil([&] { return store->stagingScanState().kind() == FolderPreviewState::Kind::ready; }));
    }

    test::FileContents userFiles() const { return test::contentsBelow({library, inbox}); }

    // Organises the whole inbox by the photos' dates, each change of the engine a step of `point`.
    void organise(StopPoint& point)
    {
        store->previewAutomaticArrangement();
        EXPECT_TRUE(waitUntil([&] { return !store->loadingStaging(); }));
        const std::optional<ImportPlan> plan = store->importPlan();
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->items.size(), static_cast<std::size_t>(kInboxPhotos));
        statuses.clear();
        files.point = &point;
        store->confirmOrganization(*plan);
        EXPECT_TRUE(waitUntil([&] { return !store->organizing() && !store->hasOrganizationWorker(); }));
        files.point = nullptr;
    }

    bool showed(const std::string& status) const
    {
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }

    // The files and the catalog settled after the operation: the quiet rescans have ended.
    void settle()
    {
        EXPECT_TRUE(waitUntil([&] {
            return !store->scanning() &&
                   store->stagingScanState().kind() != FolderPreviewState::Kind::loading;
        }));
    }
};

std::vector<std::string> pathsOf(const Catalog& catalog)
{
    std::vector<std::string> paths;
    for (const PhotoAsset& asset : catalog.assets) {
        paths.push_back(asset.relativePath);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

struct OrganisationEnd
{
    test::StepRecord record; // whether its stop control ran at the chosen step among them
    bool stopped = false;    // ended as stopped rather than done
    int lastCommit = 0;      // the step that began the last file's commit
};

// Organises, stopped at `at` (0: never). Stopped, every file is back as it was and the catalog
// as before; done, every photo is organised.
OrganisationEnd organiseStoppedAt(test::StopAt at)
{
    StepLibrary library;
    const test::FileContents before = library.userFiles();
    const std::vector<PhotoAsset> catalog = library.store->catalog().assets;
    PhotoStore& store = *library.store;
    StopPoint point(at, [&store] {
        EXPECT_TRUE(store.organizing() && store.hasOrganizationWorker()) << "the stop control is offered";
        store.stopOrganization();
    });
    library.organise(point);
    library.settle();
    OrganisationEnd end{point.record(), store.error().has_value(), library.files.lastPlacing};
    if (end.stopped) {
        EXPECT_EQ(store.error(), kStopped);
        EXPECT_TRUE(library.showed("Operación detenida · revisa el aviso"));
        EXPECT_EQ(library.userFiles(), before) << "a file is not back as it was";
        EXPECT_EQ(store.catalog().assets, catalog);
    } else {
        EXPECT_TRUE(library.showed("3 archivos organizados · respaldo recuperable guardado"));
        EXPECT_TRUE(test::contentsBelow({library.inbox}).empty());
        EXPECT_EQ(pathsOf(store.catalog()), (std::vector<std::string>{"2019/antes.jpg", "2023/07/a.jpg",
                                                                      "2023/08/b.jpg", "2024/01/c.jpg"}));
    }
    return end;
}

TEST(OrganizationStop, PutsBackWhatItMovedWhereverItIsStopped)
{
    const OrganisationEnd whole = organiseStoppedAt(0);
    ASSERT_FALSE(whole.stopped);
    RecordProperty("lastCommit", whole.lastCommit);
    // Each photo copied into its dated folder, named there, its original removed and its record
    // written to the journal: all but the removal are writes. Most steps write (41 of 68), and a
    // few of the others are stopped at too.
    test::forEachStop(whole.record, {kInboxPhotos * 4, kInboxPhotos * 3}, 48, [&](test::StopAt at) {
        // The engine looks for a stop before each file's commit; one that comes after the last
        // file's commit began finds the work over, and the organisation ends done.
        const OrganisationEnd end = organiseStoppedAt(at);
        EXPECT_EQ(end.stopped, end.record.stoppedStep < whole.lastCommit);
        return end.record;
    });
}

// Organises the inbox whole, then restores the operation with "Detener y recuperar" pressed at step
// `at` of the restore (0: never): it is not offered while a restore runs and changes nothing, and the
// restore ends with every file back and the catalog as before the organisation. What the restore
// showed of its steps, the control pressed at the chosen one.
test::StepRecord restoreStoppedAt(test::StopAt at)
{
    StepLibrary library;
    PhotoStore& store = *library.store;
    const test::FileContents before = library.userFiles();
    const std::vector<std::string> catalog = pathsOf(store.catalog());
    StopPoint organised(0, {});
    library.organise(organised);
    library.settle();
    EXPECT_TRUE(waitUntil([&] { return !store.changeHistory().empty(); }));
    const std::optional<ChangeJournal> journal = store.lastChange();
    if (!journal) {
        ADD_FAILURE() << "no operation to restore";
        return {};
    }
    library.statuses.clear();
    StopPoint point(at, [&store] {
        EXPECT_FALSE(store.hasOrganizationWorker()) << "a restore offers no stop";
        store.stopOrganization();
        EXPECT_FALSE(store.cancellationRequested());
    });
    library.files.point = &point;
    store.restoreOperation(*journal);
    EXPECT_TRUE(store.organizing());
    EXPECT_TRUE(waitUntil([&] { return !store.organizing(); }));
    library.files.point = nullptr;
    library.settle();
    EXPECT_FALSE(store.error()) << store.error().value_or("");
    EXPECT_TRUE(library.showed("Operación restaurada · se conservaron los demás cambios"));
    EXPECT_EQ(library.userFiles(), before) << "a file is not back as it was";
    EXPECT_EQ(pathsOf(store.catalog()), catalog);
    return point.record();
}

TEST(RestoreStop, IsNotStoppedAndEndsWithEveryFileBackWhereverTheStopIsPressed)
{
    // Each photo copied back into the inbox, named there, its organised copy removed and its record
    // written to the journal: all but the removal are writes.
    test::forEachStop(restoreStoppedAt(0), {kInboxPhotos * 4, kInboxPhotos * 3}, 24,
                      [&](test::StopAt at) { return restoreStoppedAt(at); });
}

} // namespace
} // namespace ulv
