/*
 * Runs whole organisations and restores on a sample library in a temporary folder, then compares
 * the disk, the journal and the message with what must be left. An Organised snapshots the
 * originals before executeOrganization runs; a Completed goes one step further and holds a
 * finished run for restoreChanges to undo. A second snapshot is then compared with the first.
 * Faults come in through the hooks of WatchedFiles, which wraps the real file layer, or through
 * the progress callback, whose count tells how far the run has come. Hooks have to be set before
 * the run they act on.
 */
#include "OrganizerFixtures.h"

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "organizer/CaptureDateRewrite.h"
#include "organizer/JournalRestore.h"
#include "organizer/MoveChecks.h"
#include "organizer/OrganizationExecutor.h"
#include "platform/Sha256.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::SampleLibrary;
using test::TempDir;

// The real layer, watching the journal on disk after every write to it and letting a test act just
// before a call.
class WatchedFiles : public FileOperations
{
public:
    // "journal state:record states" after each write of the manifest or its log, and "flush" where
    // the log was flushed.
    std::vector<std::string> manifestStates;
    // Runs before a file is given its final name. `from` and `to` are names inside `folder`, so
    // `folder / to` is the full path to compare. An exception thrown here leaves publishAt before
    // the real call, so the file is not published.
    std::function<void(const fs::path& folder, const std::string& from, const std::string& to)> beforePublish;
    // While this or `capacity` is unset, the real answer of the file system is used. A test that
    // sets them can make one temporary folder look like several drives.
    std::function<std::optional<std::string>(const fs::path&)> volume;
    std::function<std::optional<std::int64_t>(const fs::path&)> capacity;

    void writeFileAtomically(const fs::path& file, std::string_view data) override
    {
        // The real write comes first, so that the journal read back below is the one this write
        // left on disk.
        FileOperations::writeFileAtomically(file, data);
        // Other files written this way, which may belong to the same run, leave no entry in the
        // list.
        if (file.filename() == "manifest.json") {
            // From the manifest the first parent is the journal's own folder, the second the
            // folder that holds the journals, and the third the data directory that loadJournals
            // expects.
            noteJournal(file.parent_path().parent_path().parent_path());
        }
    }
    void appendToFile(const fs::path& file, std::string_view data) override
    {
        FileOperations::appendToFile(file, data);
        // Every append is taken for one to the journal's log, without a look at the file name. The
        // log lies beside the manifest, so the same three steps up lead to the data directory.
        noteJournal(file.parent_path().parent_path().parent_path());
    }
    void syncFile(const fs::path& file) override
    {
        FileOperations::syncFile(file);
        // Only flushes of the log are noted, and they go into the same list as the states. Their
        // position there proves which states were flushed before the next change.
        if (file.filename() == "manifest.log") {
            manifestStates.push_back("flush");
        }
    }
    void publishAt(const OpenFolder& folder, const std::string& from, const std::string& to) override
    {
        if (beforePublish) {
            beforePublish(folder.path(), from, to);
        }
        FileOperations::publishAt(folder, from, to);
    }
    std::optional<std::string> volumeIdentifier(const fs::path& path) override
    {
        return volume ? volume(path) : FileOperations::volumeIdentifier(path);
    }
    std::optional<std::int64_t> availableCapacity(const fs::path& path) override
    {
        return capacity ? capacity(path) : FileOperations::availableCapacity(path);
    }
    // After a file of an open folder was hashed.
    std::function<void(const fs::path& folder, const std::string& name)> afterHashAt;
    // Hashes first and calls the hook afterwards, so the caller gets the hash of the old content
    // even when the hook puts another file at that name. This opens the gap between a check and
    // its use that the replacement tests need.
    std::string sha256At(const OpenFolder& folder, const std::string& name) override
    {
        auto hash = FileOperations::sha256At(folder, name);
        if (afterHashAt) {
            afterHashAt(folder.path(), name);
        }
        return hash;
    }
    // Called with the full target path for both ways of copying, copyFile and copyFileInto.
    // `afterCopy` follows copyFile only, so a hook there does not see copies made into an open
    // folder.
    std::function<void(const fs::path& to)> beforeCopy;
    std::function<void(const fs::path& to)> afterCopy;
    void copyFile(const fs::path& from, const fs::path& to, std::optional<mode_t> mode) override
    {
        if (beforeCopy) {
            beforeCopy(to);
        }
        FileOperations::copyFile(from, to, mode);
        if (afterCopy) {
            afterCopy(to);
        }
    }
    void copyFileInto(const fs::path& from, const OpenFolder& folder, const std::string& name) override
    {
        if (beforeCopy) {
            // The open folder's path and the name are joined here, so that a hook can compare one
            // full path whichever kind of copy is made.
            beforeCopy(folder.path() / name);
        }
        FileOperations::copyFileInto(from, folder, name);
    }

private:
    // Reads the journal back from disk instead of looking at the one in memory, so an entry shows
    // what a restore would find if the run ended at this moment.
    void noteJournal(const fs::path& dataDirectory)
    {
        const auto journals = loadJournals(dataDirectory);
        // Expects a journal to be there: `at(0)` throws on an empty list and fails the test. The
        // first journal is the one noted, which suits a data directory with a single run.
        std::string states = journals.at(0).state + ":";
        for (const auto& record : journals.at(0).records) {
            // Each record adds its state and a comma, also the last one: two records give
            // "committing:copying,staged,", and a journal without records gives "preparing:".
            states += record.state + ",";
        }
        manifestStates.push_back(states);
    }
};

// Gives the text of the exception an action ended with, or an empty string when it ended normally,
// so comparing with "" asserts success. Exceptions not derived from std::exception pass through.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Puts the state of the journal first and those of its records after it in plan order. With four
// items, index 0 is the journal and index 3 is the record of item 2. Further journals would follow
// in the same list.
std::vector<std::string> manifestStatesOnDisk(const SampleLibrary& sample)
{
    std::vector<std::string> states;
    for (const auto& journal : loadJournals(sample.dataDirectory)) {
        states.push_back(journal.state);
        for (const auto& record : journal.records) {
            states.push_back(record.state);
        }
    }
    return states;
}

// A sample library with the snapshot of its trees from before the run. `now()` takes the same
// snapshot again, so `now() == start` says that the files in these trees are the same as before.
struct Organised
{
    // Has to be declared before `sample`: members are made in this order and `sample` is built
    // inside this folder. It is also destroyed after it.
    TempDir dir;
    SampleLibrary sample;
    test::TreeSnapshot start;
    explicit Organised(ImportDateMode mode) : sample(test::makeSampleLibrary(dir.path(), mode))
    {
        start = test::snapshotTree(sample.trees());
    }
    test::TreeSnapshot now() const { return test::snapshotTree(sample.trees()); }
};

// Each of the four items counts twice in the progress: 1 to 4 as its copy is staged, 5 to 8 as its
// record is committed. Other tests rely on this when they act at 4 (everything staged, nothing
// committed) or at 6 (two records committed).
TEST(ExecutorTest, TwoPhasesWithEveryStateAndProgress)
{
    Organised o(ImportDateMode::assignedDate);
    // Three copies and the file already at its place.
    WatchedFiles files;
    std::vector<std::pair<int, int>> progress;
    auto services = test::fakeServices(files);
    // The inbox fails and the library succeeds, so a single run shows both: the failure does not
    // end the operation, and the bookmark that could be made is still stored.
    services.makeBookmark = [&](const fs::path& folder) -> std::optional<std::string> {
        if (folder == o.sample.inbox) {
            throw std::system_error(ENOENT, std::generic_category(), "stat");
        }
        return "marcador:" + folder.string();
    };
    Catalog catalog;
    catalog.rootPath = o.sample.library.string();
    const auto journal = executeOrganization(
        o.sample.plan, o.sample.dataDirectory, catalog,
        [&](int done, int total) { progress.emplace_back(done, total); }, {}, services);
    EXPECT_EQ(journal.state, "complete");
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{
                            {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8}}));
    // Every state reaches the disk in order. The first state of the commit of each record of a group
    // is flushed before the group's first change of an original (and the whole journal is written
    // once more at the end).
    EXPECT_EQ(files.manifestStates, (std::vector<std::string>{
                                        "preparing:",
                                        "preparing:staged,",
                                        "preparing:staged,staged,",
                                        "preparing:staged,staged,staged,",
                                        "preparing:staged,staged,staged,staged,",
                                        "committing:staged,staged,staged,staged,",
                                        "committing:copying,staged,staged,staged,",
                                        "committing:copying,copying,staged,staged,",
                                        "committing:copying,copying,copying,staged,",
                                        "committing:copying,copying,copying,replacing,",
                                        "flush",
                                        "committing:destination-created,copying,copying,replacing,",
                                        "committing:committed,copying,copying,replacing,",
                                        "committing:committed,destination-created,copying,replacing,",
                                        "committing:committed,committed,copying,replacing,",
                                        "committing:committed,committed,destination-created,replacing,",
                                        "committing:committed,committed,committed,replacing,",
                                        "committing:committed,committed,committed,committed,",
                                        "complete:committed,committed,committed,committed,",
                                        "flush",
                                        "complete:committed,committed,committed,committed,",
                                    }));
    // The whole journal is in its manifest again, and the log is gone.
    const auto folder = journalFolder(o.sample.dataDirectory, o.sample.plan.id);
    EXPECT_FALSE(fs::exists(folder / "manifest.log"));
    // The decoded manifest has to equal the returned journal by itself, since the log no longer
    // exists to complete it.
    EXPECT_EQ(decodeJournalText(test::readFile(folder / "manifest.json")), journal);
    for (const auto& item : o.sample.plan.items) {
        EXPECT_EQ(test::fileHash(item.destination), o.sample.expectedAfterHash(item)) << item.destination;
        // The item already at its place has the same path as source and destination; for it the
        // file must of course still be there.
        if (item.destination != item.source) {
            EXPECT_FALSE(fs::exists(item.source));
        }
        // Backups stay for the history; so do the staged copies.
        EXPECT_EQ(
            test::fileHash(folder / "Originals" / (item.id.toString() + item.source.extension().string())),
            item.originalHash);
        EXPECT_TRUE(fs::exists(folder / "Staged" / (item.id.toString() + item.source.extension().string())));
    }
    // The in-place original now carries the new date; its unchanged original is in Originals.
    const auto& inPlace = o.sample.plan.items[3];
    EXPECT_NE(test::readFile(inPlace.source).find("DATE=2023:07:21 13:14:15"), std::string::npos);
    // The catalog copy is the compact coding of the catalog handed in.
    EXPECT_EQ(test::readFile(folder / "catalog-before.json"), encodeCatalog(catalog, json::Layout::compact));
    // A root whose bookmark cannot be made is left out.
    EXPECT_EQ(journal.accessBookmarks, std::vector<std::string>{"marcador:" + o.sample.library.string()});
    // Loading through the public function must give the same journal as the one returned, so a
    // later restore can start from either.
    EXPECT_EQ(loadJournals(o.sample.dataDirectory).front(), journal);
}

// Only a run that assigns dates has something to read back. The staged copies must reach the
// reader together in one call, not one by one, and after their dates were written.
TEST(ExecutorTest, NewDatesAreReadBackInBatches)
{
    for (auto mode : {ImportDateMode::assignedDate, ImportDateMode::captureMetadata}) {
        Organised o(mode);
        auto services = test::fakeServices(realFileOperations());
        std::vector<std::vector<fs::path>> batches;
        services.primeCaptureDates = [&](const std::vector<fs::path>& files, const CancellationToken&) {
            for (const auto& file : files) {
                EXPECT_TRUE(fs::exists(file)); // rewritten already
            }
            batches.push_back(files);
        };
        executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {}, services);
        if (mode == ImportDateMode::assignedDate) {
            // ASSERT instead of EXPECT, because the lines below index the first batch and would
            // read outside an empty list.
            ASSERT_EQ(batches.size(), 1u);
            EXPECT_EQ(batches[0].size(), 4u);
            // The dates are read from the staged copies, before the commit, when no original has
            // been touched yet.
            EXPECT_EQ(batches[0][0].parent_path().filename(), "Staged");
        } else {
            EXPECT_TRUE(batches.empty());
        }
    }
}

// Proves that rewrites overlap without measuring time: each one reports itself as running and
// waits for company, and `most` keeps the highest number seen together.
TEST(ExecutorTest, StagedCopiesAreRewrittenAtOnce)
{
    // The test needs two rewrites side by side, which is not expected with one core. An unknown
    // core count is reported as 0 and skips it as well.
    if (std::thread::hardware_concurrency() < 2) {
        GTEST_SKIP() << "one processor core";
    }
    Organised o(ImportDateMode::assignedDate);
    auto services = test::fakeServices(realFileOperations());
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    // The init-capture takes a copy of the former service before the assignment replaces it.
    // Calling `services.rewriteCaptureDate` inside the lambda would call the lambda itself again.
    services.rewriteCaptureDate =
        [&, rewrite = services.rewriteCaptureDate](const fs::path& file, Date date,
                                                   const std::optional<std::string>& zone, bool isVideo) {
            {
                // Guards `running` and `most`, which several threads change. wait_for releases the
                // lock while it waits; otherwise a second run could never get in to be counted.
                std::unique_lock lock(mutex);
                // With two runs, the first makes this 1 and waits; the second makes it 2, sets
                // `most` to 2 and wakes the first. As `most` stays 2, later runs leave the wait at
                // once even when alone. If the rewrites came one after another, each would wait
                // out its five seconds and the check below would fail instead of hanging.
                most = std::max(most, ++running);
                changed.notify_all();
                // Each run waits a while for a second one to start beside it.
                changed.wait_for(lock, std::chrono::seconds(5), [&] { return running >= 2 || most >= 2; });
                --running;
            }
            // Done outside the lock, so the real rewrites are free to overlap too.
            rewrite(file, date, zone, isVideo);
        };
    const auto journal =
        executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {}, services);
    EXPECT_EQ(journal.state, "complete");
    EXPECT_GE(most, 2);
    for (const auto& item : o.sample.plan.items) {
        EXPECT_EQ(test::fileHash(item.destination), o.sample.expectedAfterHash(item));
    }
}

// With capture metadata no new date is written, so the file already at its place needs no
// replacement. Its inode and time show that it was not even replaced by an identical copy.
TEST(ExecutorTest, AutomaticArrangementLeavesAFileAtItsPlaceUntouched)
{
    Organised o(ImportDateMode::captureMetadata);
    const auto& inPlace = o.sample.plan.items[3];
    // The word `struct` is needed here, because the function `stat` hides the type of the same
    // name.
    struct stat before
    {};
    ASSERT_EQ(::stat(inPlace.source.c_str(), &before), 0);
    WatchedFiles files;
    executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {}, test::fakeServices(files));
    // With an assigned date, index 16 still shows the last record as "replacing" and only index 17
    // has all four committed. Here all four are committed at 16, so fewer entries come before it.
    EXPECT_EQ(files.manifestStates[16], "committing:committed,committed,committed,committed,");
    // Without a bookmark service the list is present and empty.
    EXPECT_EQ(loadJournals(o.sample.dataDirectory).front().accessBookmarks, std::vector<std::string>{});
    struct stat after
    {};
    ASSERT_EQ(::stat(inPlace.source.c_str(), &after), 0);
    // An equal hash would not be enough: a copy renamed over the file has the same bytes but
    // another inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Moved files keep their own bytes and modification time.
    const auto& moved = o.sample.plan.items[0];
    EXPECT_EQ(test::fileHash(moved.destination), moved.originalHash);
}

// Two ways for the preparation to fail at the second item. In both, the first item may already be
// staged, but the commit has not begun and the originals are as they were.
TEST(ExecutorTest, SourceChangedAfterThePreviewOrABadBackupStopsBeforeAnythingMoves)
{
    for (bool badBackup : {false, true}) {
        SCOPED_TRACE(badBackup ? "bad backup" : "source changed");
        Organised o(ImportDateMode::assignedDate);
        const auto& second = o.sample.plan.items[1];
        WatchedFiles files;
        if (badBackup) {
            // Spoils the second item's backup as soon as its copy is made, before the run can
            // verify it. The parent folder is checked too, because the staged copy carries the
            // same id in its name.
            files.afterCopy = [&](const fs::path& to) {
                if (to.parent_path().filename() == "Originals" &&
                    to.filename().string().starts_with(second.id.toString())) {
                    test::writeFile(to, "copia dañada");
                }
            };
        } else {
            test::writeFile(second.source, "editado después de la vista previa");
        }
        // Taken again, since the edited source belongs to the state that has to survive the run.
        o.start = o.now();
        EXPECT_EQ(messageOf([&] {
                      executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {},
                                          test::fakeServices(files));
                  }),
                  badBackup ? "El respaldo no pasó la verificación."
                            : "«a.jpg» cambió después de la vista previa. Actualiza la operación.");
        EXPECT_EQ(o.now(), o.start);
        // Nothing had to be undone on disk: the journal holds no record beyond "staged".
        const auto states = manifestStatesOnDisk(o.sample);
        // Guards the two checks below: `front()` and `begin() + 1` need at least the state of the
        // journal itself.
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), "restored");
        EXPECT_TRUE(
            std::all_of(states.begin() + 1, states.end(), [](const auto& s) { return s == "staged"; }));
    }
}

// A file may appear at a destination before the commit or in the last moment before the copy gets
// its name. Both end with the same message, the planted file intact and the originals back.
TEST(ExecutorTest, FilePlantedAtADestinationIsNeverOverwritten)
{
    for (bool duringCopy : {false, true}) {
        SCOPED_TRACE(duringCopy ? "planted while the copy is made" : "planted before the commit");
        Organised o(ImportDateMode::assignedDate);
        const auto& second = o.sample.plan.items[1];
        const std::string planted = "foto de otra persona";
        WatchedFiles files;
        ProgressCallback progress;
        if (duringCopy) {
            // By now the copy is complete and only its final name is missing, so an earlier check
            // of the destination cannot have seen the planted file. Publishing itself has to
            // refuse an existing name.
            files.beforePublish = [&](const fs::path& folder, const std::string&, const std::string& to) {
                if (folder / to == second.destination) {
                    test::writeFile(folder / to, planted);
                }
            };
        } else {
            progress = [&](int done, int) {
                if (done == 4) { // every item staged, before the commit
                    test::writeFile(second.destination, planted);
                }
            };
        }
        EXPECT_EQ(messageOf([&] {
                      executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, progress, {},
                                          test::fakeServices(files));
                  }),
                  "El destino ya existe. Se detuvo la operación sin sobrescribirlo.");
        EXPECT_EQ(test::readFile(second.destination), planted);
        // The planted file is the one difference allowed. With it taken out, the snapshot must
        // equal the one from before the run, including any record that had already moved.
        auto now = o.now();
        now.erase(second.destination);
        EXPECT_EQ(now, o.start) << test::describeDifference(o.start, now);
        EXPECT_EQ(loadJournals(o.sample.dataDirectory).front().state, "restored");
    }
}

// Cancelling halfway through the commit must not leave half an organisation: the run restores
// before it throws CancelledError.
TEST(ExecutorTest, StopDuringTheCommitRestoresWhatMoved)
{
    Organised o(ImportDateMode::assignedDate);
    CancellationToken stop;
    const auto progress = [&](int done, int) {
        // 4 staged and 2 committed make 6, so two originals have left their places and two have
        // not.
        if (done == 6) { // two records committed
            stop.cancel();
        }
    };
    EXPECT_THROW(executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, progress, stop,
                                     test::fakeServices(realFileOperations())),
                 CancelledError);
    EXPECT_EQ(o.now(), o.start) << test::describeDifference(o.start, o.now());
    // The two records not yet moved had their first state of the commit with the others of their
    // group: the restore examined them too, and found their originals where they were.
    EXPECT_EQ(manifestStatesOnDisk(o.sample),
              (std::vector<std::string>{"restored", "restored", "restored", "restored", "restored"}));
    const auto originals = journalFolder(o.sample.dataDirectory, o.sample.plan.id) / "Originals";
    // Counts the entries of the folder: one backup for each item remains after the restore.
    EXPECT_EQ(std::distance(fs::directory_iterator(originals), fs::directory_iterator()), 4);
}

// The time of a video depends on its zone, so a video without one cannot be given the assigned
// date. The run stops while it still works on copies.
TEST(ExecutorTest, VideoWithoutVerifiableZoneStopsInPreparation)
{
    Organised o(ImportDateMode::assignedDate);
    // Item 2 is the clip, the video of the sample. Its zone is taken out of the plan after the
    // plan was made.
    o.sample.plan.items[2].timezone.reset();
    EXPECT_EQ(messageOf([&] {
                  executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {},
                                      test::fakeServices(realFileOperations()));
              }),
              std::string(kVideoWithoutZoneMessage));
    EXPECT_EQ(o.now(), o.start);
}

// The space is checked before anything is created, so not even the folder for journals exists
// afterwards.
TEST(ExecutorTest, FreeSpaceShortOnTheLibraryVolumeMakesNoJournal)
{
    Organised o(ImportDateMode::assignedDate);
    WatchedFiles files;
    // Paths that begin with the library's path count as one drive and all others as another,
    // although both are really in the same temporary folder. `rfind(..., 0) == 0` is a test for a
    // prefix.
    files.volume = [&](const fs::path& path) -> std::optional<std::string> {
        return path.native().rfind(o.sample.library.native(), 0) == 0 ? "biblioteca" : "datos";
    };
    files.capacity = [&](const fs::path& path) -> std::optional<std::int64_t> {
        // 10 bytes on the library's drive are too few for the sample, while the data drive has
        // plenty. The message must therefore be about the destination.
        return path.native().rfind(o.sample.library.native(), 0) == 0 ? 10 : 1000000;
    };
    const auto message = messageOf([&] {
        executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {},
                            test::fakeServices(files));
    });
    // Only the beginning is compared, as the amounts that follow depend on the files of the
    // sample.
    EXPECT_EQ(message.rfind("No hay espacio suficiente en el destino: se necesitan ", 0), 0u) << message;
    EXPECT_FALSE(fs::exists(o.sample.dataDirectory / "Changes"));
    EXPECT_EQ(o.now(), o.start);
}

// A drive like exFAT through FUSE below `drive`: renameat2 refuses RENAME_NOREPLACE as unknown and
// link() is refused with `linkError`, so no file can be given its name there without risking
// another's.
class DriveWithoutLinks : public WatchedFiles
{
public:
    // Resolves the path because it is compared with those under /proc, which have no links in
    // them. fs::canonical throws for a missing path, so the sample has to exist before this object
    // is made.
    DriveWithoutLinks(const fs::path& drive, int linkError)
        : m_drive(fs::canonical(drive)), m_linkError(linkError)
    {}
    // Counts the calls refused on the drive. The test uses it to prove that the message came from
    // a refusal by the drive and not from some other failure.
    std::size_t refusals = 0;

protected:
    // The error is handed back as the return value, as in makeHardLink below. Folders that are not
    // on the drive get the real call, so one run can meet both kinds of drive.
    int renameWithoutReplacing(int folder, const char* from, const char* to) override
    {
        return onTheDrive(folder) ? EINVAL : FileOperations::renameWithoutReplacing(folder, from, to);
    }
    int makeHardLink(int folder, const char* from, const char* to) override
    {
        return onTheDrive(folder) ? m_linkError : FileOperations::makeHardLink(folder, from, to);
    }

private:
    bool onTheDrive(int folder)
    {
        // Only a descriptor is given, so the path is looked up through the link that Linux keeps
        // for each open descriptor.
        const auto path = fs::read_symlink("/proc/self/fd/" + std::to_string(folder));
        // The slash keeps a neighbour out: with the drive at "Fotos", a folder "Fotos-disco"
        // begins with the same letters but is not on it.
        const bool on = path == m_drive || path.native().starts_with(m_drive.native() + "/");
        refusals += on ? 1 : 0;
        return on;
    }
    fs::path m_drive;
    int m_linkError;
};

// One drive that refuses. Which of the sample's folders stands for it is a parameter, since either
// the inbox or the library can be on such a drive.
struct DriveCase
{
    const char* name;
    // A pointer to a member, because the parameters are set up before a sample exists.
    // `o.sample.*drive` gives the real path once the test has made one.
    fs::path SampleLibrary::*drive;
    const char* refusedFolder; // the folder chosen as inbox or library on that drive
    int linkError;             // how the drive words its refusal of a hard link
};

class DriveWithoutLinksTest : public ::testing::TestWithParam<DriveCase>
{};

// The refusal is found while everything is still in place. The user is told which of the chosen
// folders is on the unsuitable drive, by the folder's name and not by an error number.
TEST_P(DriveWithoutLinksTest, IsRefusedByNameBeforeAnyOriginalIsTouched)
{
    Organised o(ImportDateMode::assignedDate);
    DriveWithoutLinks files(o.sample.*GetParam().drive, GetParam().linkError);
    std::string shown; // what the user reads
    try {
        executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {},
                            test::fakeServices(files));
    } catch (...) {
        shown = organizationErrorMessage(std::current_exception());
    }
    EXPECT_EQ(shown, "La unidad de «" + std::string(GetParam().refusedFolder) +
                         "» no permite guardar archivos sin riesgo de reemplazar otros (sistema de archivos "
                         "sin enlaces ni renombrado sin reemplazo). Elige para el buzón y la biblioteca "
                         "carpetas de otra unidad. No se movieron originales.");
    EXPECT_GE(files.refusals, 1u);
    // No journal, no copy, no probe: every file as it was, and nothing added.
    EXPECT_FALSE(fs::exists(o.sample.dataDirectory / "Changes"));
    EXPECT_EQ(o.now(), o.start) << test::describeDifference(o.start, o.now());
}

// Covers both folders with the usual EPERM, and adds EACCES and EROFS because drives refuse links
// in different words. The names become part of the test names, where GoogleTest takes only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Drives, DriveWithoutLinksTest,
    ::testing::Values(DriveCase{"inbox", &SampleLibrary::inbox, "Buzón", EPERM},
                      DriveCase{"library", &SampleLibrary::library, "Fotos", EPERM},
                      DriveCase{"inbox_link_not_allowed", &SampleLibrary::inbox, "Buzón", EACCES},
                      DriveCase{"library_read_only_links", &SampleLibrary::library, "Fotos", EROFS}),
    [](const auto& info) { return std::string(info.param.name); });

// The year folder does not exist at the preview, so a link can take its name once everything is
// staged. Making folders at the commit must not follow it out of the library.
TEST(ExecutorTest, YearFolderTurnedIntoALinkBeforeTheCommitIsRefused)
{
    Organised o(ImportDateMode::assignedDate);
    TempDir elsewhere;
    const auto progress = [&](int done, int) {
        if (done == 4) {
            // Creating the link fails if the name is taken, so this also relies on the staging not
            // having made the year folder.
            fs::create_directory_symlink(elsewhere.path(), o.sample.library / "2024");
        }
    };
    EXPECT_EQ(messageOf([&] {
                  executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, progress, {},
                                      test::fakeServices(realFileOperations()));
              }),
              "La carpeta de destino apunta fuera de la ubicación elegida.");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(o.now(), o.start);
}

// Just before the first copy into `folder`, swaps it for a link to `elsewhere` (the real folder
// stays beside it under a hidden name). Tells whether it happened.
std::shared_ptr<bool> swapForLinkAtFirstCopy(WatchedFiles& files, const fs::path& folder,
                                             const fs::path& elsewhere)
{
    // Shared with the caller, because the hook runs long after this function has returned and the
    // test reads the flag only at the end.
    auto swapped = std::make_shared<bool>(false);
    // Captures by value: the paths came in as references and may be gone when the hook runs. The
    // flag makes it act once; later copies would otherwise rename the link itself.
    files.beforeCopy = [=](const fs::path& to) {
        if (!*swapped && to.parent_path() == folder) {
            *swapped = true;
            // A folder "01" becomes ".01-aparte" beside its old place. A process that already
            // holds the folder open still reaches the real one, while its path now leads
            // elsewhere.
            fs::rename(folder, folder.parent_path() / ("." + folder.filename().string() + "-aparte"));
            fs::create_directory_symlink(elsewhere, folder);
        }
    };
    return swapped;
}

TEST(ExecutorTest, MonthFolderSwappedForALinkDuringTheCommitIsNeverWrittenThrough)
{
    // The clip's month folder is made at the commit, checked, and swapped for a link to another
    // place just before the copy goes in.
    Organised o(ImportDateMode::assignedDate);
    TempDir elsewhere;
    const auto& clip = o.sample.plan.items[2];
    WatchedFiles files;
    const auto swapped = swapForLinkAtFirstCopy(files, clip.destination.parent_path(), elsewhere.path());
    EXPECT_EQ(messageOf([&] {
                  executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {},
                                      test::fakeServices(files));
              }),
              std::string(kFolderLeadsOutsideMessage));
    // Without this the test could pass although the swap never happened and nothing was tried.
    ASSERT_TRUE(*swapped);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    // The copy that went into the real folder before it was moved away was taken back out of it.
    EXPECT_TRUE(fs::is_empty(clip.destination.parent_path().parent_path() / ".01-aparte"));
    // Every original is back at its place.
    for (const auto& item : o.sample.plan.items) {
        EXPECT_EQ(test::fileHash(item.source), item.originalHash) << item.source;
    }
    EXPECT_EQ(loadJournals(o.sample.dataDirectory).front().state, "restored");
}

// The path alone does not identify a chosen folder. Another folder at the same path must be
// refused, or photos would be written to the wrong disk.
TEST(ExecutorTest, AFolderGrantedWithThePlanThatIsAnotherFolderNowIsNeverWrittenInto)
{
    // As a drive that is not mounted leaves an empty mount point of the system disk at its path: the
    // library folder is replaced by an empty one before the organisation or before its commit.
    for (const int when : {0, 4}) {
        SCOPED_TRACE(when == 0 ? "before the organisation" : "before the commit");
        Organised o(ImportDateMode::assignedDate);
        // The real library is moved aside and not deleted, so its files survive and the empty
        // folder has another identity under the old path.
        const auto unplug = [&] {
            fs::rename(o.sample.library, o.sample.base / "Fotos-disco");
            fs::create_directory(o.sample.library);
        };
        if (when == 0) {
            unplug();
        }
        const auto progress = [&](int done, int) {
            // Progress begins at 1, so with `when` 0 this never fires and the folder is not
            // swapped a second time.
            if (done == when) {
                unplug();
            }
        };
        const auto message = messageOf([&] {
            executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, progress, {},
                                test::fakeServices(realFileOperations()));
        });
        // Compares only the beginning of the message, so both moments can share the check even if
        // one of them adds a sentence.
        EXPECT_EQ(message.rfind(unavailableFolderMessage(o.sample.library), 0), 0u) << message;
        EXPECT_TRUE(fs::is_empty(o.sample.library));
        // The inbox originals never left.
        for (const auto& item : o.sample.plan.items) {
            // Leaves out the item that was already at its place: it lies in the library, which has
            // been moved aside, so its path leads to no file now.
            if (item.source.parent_path() != item.destination.parent_path()) {
                EXPECT_EQ(test::fileHash(item.source), item.originalHash) << item.source;
            }
        }
    }
}

// A folder left under the same id may be the only way to restore an interrupted run. The new run
// must fail before it writes into it.
TEST(ExecutorTest, AnExistingJournalFolderIsNeverReused)
{
    Organised o(ImportDateMode::assignedDate);
    const auto folder = journalFolder(o.sample.dataDirectory, o.sample.plan.id);
    // Text that is no valid journal is enough here; what counts is that it is found unchanged at
    // the end.
    test::writeFile(folder / "manifest.json", "el diario de una operación interrumpida");
    EXPECT_EQ(messageOf([&] {
                  try {
                      executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {},
                                          test::fakeServices(realFileOperations()));
                  } catch (const std::exception& error) {
                      // Turns the error into the text the user sees and throws it again, because
                      // messageOf reads only `what()`.
                      throw OrganizationError(organizationErrorMessage(error));
                  }
              }),
              std::string(kGeneralFailureMessage));
    EXPECT_EQ(test::readFile(folder / "manifest.json"), "el diario de una operación interrumpida");
    EXPECT_EQ(o.now(), o.start);
}

// The worst outcome: the commit fails and so does the undoing. The message then has to say where
// the backups are, and no file may be lost on the way.
TEST(ExecutorTest, FailedRestoreNamesTheJournalFolder)
{
    Organised o(ImportDateMode::assignedDate);
    // The second record fails at commit; its restore then finds another file at the first
    // record's source place.
    WatchedFiles files;
    files.beforePublish = [&](const fs::path& folder, const std::string&, const std::string& to) {
        // Records are committed in order, so when the second is about to be published the first
        // original has already gone. The name it left is free for the other file.
        if (folder / to == o.sample.plan.items[1].destination) {
            test::writeFile(o.sample.plan.items[0].source, "otra foto en el buzón");
            // Stands for a disk error. It stops the commit and starts the restore, which meets the
            // planted file at the first record.
            throw std::system_error(EIO, std::generic_category(), "publish");
        }
    };
    const auto folder = journalFolder(o.sample.dataDirectory, o.sample.plan.id);
    EXPECT_EQ(messageOf([&] {
                  executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {},
                                      test::fakeServices(files));
              }),
              std::string(kRecoveryNeededPrefix) + folder.string() + ". No se borraron los respaldos.");
    // The first original is safe at its destination with its backup; the foreign file is kept.
    const auto& first = o.sample.plan.items[0];
    EXPECT_EQ(test::fileHash(first.destination), o.sample.expectedAfterHash(first));
    EXPECT_EQ(test::readFile(first.source), "otra foto en el buzón");
}

// Another file of the same size takes the place of `file` (a new inode under the same name), the
// `nth` time it has just been hashed.
void replaceAfterHash(WatchedFiles& files, const fs::path& file, int nth, const std::string& content)
{
    // `seen` lives inside the lambda, so the lambda has to be mutable. It counts only hashes of
    // this file made through an open folder.
    files.afterHashAt = [file, nth, content, seen = 0](const fs::path& folder,
                                                       const std::string& name) mutable {
        // The order of the conditions matters: `++seen` is reached only for the file meant. With
        // `nth` 2 the first hash passes, the second triggers the swap and later ones do nothing,
        // as the count has moved on.
        if (folder / name != file || ++seen != nth) {
            return;
        }
        std::string replacement = content;
        // Padded with dots or cut to the old size, so that a comparison of sizes does not notice
        // the swap. The file must be at least as long as `content` where a test looks for the
        // whole text afterwards.
        replacement.resize(fs::file_size(file), '.');
        // Written under another name and then renamed over the file. Writing into the file
        // directly would keep its inode and not test a replacement.
        test::writeFile(file.parent_path() / "otra", replacement);
        fs::rename(file.parent_path() / "otra", file);
    };
}

// Even after the last hash an original may be replaced by a newer photo. The run must notice that
// the file it is about to remove or overwrite is not the one it checked.
TEST(ExecutorTest, AnOriginalReplacedAfterItsLastCheckIsKeptAndStopsTheRun)
{
    struct Case
    {
        std::size_t item;
        int hashes; // the hash of the original after which it is replaced
        const char* why;
    };
    for (const Case& c : {Case{0, 2, "hashed before its group's commit and once more just before it goes"},
                          Case{3, 1, "rewritten in place: replaced after its group's check"}}) {
        SCOPED_TRACE(c.why);
        Organised o(ImportDateMode::assignedDate);
        const auto& item = o.sample.plan.items[c.item];
        WatchedFiles files;
        replaceAfterHash(files, item.source, c.hashes, "la foto nueva");
        EXPECT_EQ(messageOf([&] {
                      executeOrganization(o.sample.plan, o.sample.dataDirectory, Catalog{}, {}, {},
                                          test::fakeServices(files));
                  }),
                  "El archivo de origen cambió durante el movimiento.");
        auto expected = o.start;
        // The new photo is expected to stay in place of the old one, while all other files return
        // to their first state.
        expected[item.source] = test::fileHash(item.source);
        // Shows that the file really is the new photo: the hash above was taken from the disk and
        // would agree with whatever lies there.
        EXPECT_EQ(test::readFile(item.source).rfind("la foto nueva", 0), 0u);
        EXPECT_EQ(o.now(), expected) << test::describeDifference(expected, o.now());
        EXPECT_EQ(loadJournals(o.sample.dataDirectory).front().state, "restored");
    }
}

// Restore from the history after the organisation completed.
struct Completed : Organised
{
    // Filled in the constructor's body, after the base class has made the sample and its first
    // snapshot. `start` therefore still means the state before the organisation.
    ChangeJournal journal;
    fs::path folder;
    explicit Completed(ImportDateMode mode = ImportDateMode::assignedDate) : Organised(mode)
    {
        journal = executeOrganization(sample.plan, sample.dataDirectory, Catalog{}, {}, {},
                                      test::fakeServices(realFileOperations()));
        folder = journalFolder(sample.dataDirectory, sample.plan.id);
    }
    // Uses the real file layer. Tests that need hooks call restoreChanges themselves with a
    // WatchedFiles as the last argument.
    void restore() { restoreChanges(journal, folder, sample.grantedFolders()); }
};

// Runs the restore a second time on purpose: when everything is already back, it must change
// nothing and report no error.
TEST(JournalRestoreTest, PutsEveryOriginalBackAndTwiceIsHarmless)
{
    for (auto mode : {ImportDateMode::assignedDate, ImportDateMode::captureMetadata}) {
        Completed c(mode);
        c.restore();
        EXPECT_EQ(c.now(), c.start) << test::describeDifference(c.start, c.now());
        EXPECT_EQ(manifestStatesOnDisk(c.sample),
                  (std::vector<std::string>{"restored", "restored", "restored", "restored", "restored"}));
        c.restore();
        EXPECT_EQ(c.now(), c.start);
        // Backups, staged copies and the catalog copy stay for inspection.
        EXPECT_TRUE(fs::exists(c.folder / "catalog-before.json"));
        EXPECT_EQ(std::distance(fs::directory_iterator(c.folder / "Originals"), fs::directory_iterator()), 4);
    }
}

// A file found under a record's temporary name when the restore starts: what a run cut short left
// (a copy of the original or of the organised file, whole or in part) goes; anything else is kept.
struct PlantedLeftover
{
    const char* name;
    // Builds the leftover from the content of the original and of the organised file, which are
    // known only once the organisation has run.
    std::function<std::string(const std::string& original, const std::string& organised)> content;
    // True if the restore has to delete the leftover, false if it has to keep it under another
    // name.
    bool ours;
};

// GoogleTest finds this by argument lookup, so it has to be in the type's namespace. Without it a
// failing case would show the bytes of the object instead of its name.
void PrintTo(const PlantedLeftover& planted, std::ostream* out)
{
    *out << planted.name;
}

class RestoreLeftoverTest : public testing::TestWithParam<PlantedLeftover>
{};

// The cases together give the rule: a leftover is the program's own if it equals the beginning of
// the original or of the organised file, up to the whole of it. Everything else may belong to the
// user and is kept.
TEST_P(RestoreLeftoverTest, RemovesOnlyItsOwnCopies)
{
    const PlantedLeftover& planted = GetParam();
    Completed c;
    const auto& item = c.sample.plan.items[0];
    const fs::path folder = item.source.parent_path();
    // Has to be read before the restore, which removes the organised file.
    const std::string content =
        planted.content(c.sample.originalContent.at(item.source), test::readFile(item.destination));
    test::writeFile(folder / (".ulv-" + item.id.toString() + ".partial"), content);

    c.restore();
    EXPECT_EQ(test::fileHash(item.source), item.originalHash);
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".ulv-")) {
            // Collects all names with the program's prefix, so a leftover that was neither deleted
            // nor renamed would show up as well.
            kept.push_back(name);
            EXPECT_EQ(test::readFile(entry.path()), content);
        }
    }
    if (planted.ours) {
        // The name is streamed only when the check fails, and then the list has a first element.
        EXPECT_TRUE(kept.empty()) << kept.front();
    } else {
        ASSERT_EQ(kept.size(), 1u);
        // The kept file gets a new name with the same id, which frees the temporary name for the
        // restore.
        EXPECT_TRUE(kept.front().starts_with(".ulv-" + item.id.toString() + ".kept-")) << kept.front();
    }
}

// Each kept case is as near as possible to an own one: the same length with one bit changed, or
// the whole original with one byte more. The empty file counts as own, being the shortest possible
// beginning of any copy.
INSTANTIATE_TEST_SUITE_P(
    Planted, RestoreLeftoverTest,
    testing::Values(
        PlantedLeftover{"foreign", [](const std::string&, const std::string&) { return "otra cosa"; }, false},
        PlantedLeftover{"originalWithOneByteChanged",
                        [](std::string original, const std::string&) {
                            // Flips the lowest bit of the last byte, so only a comparison that
                            // reads to the very end tells it from the original.
                            original.back() = static_cast<char>(original.back() ^ 1);
                            return original;
                        },
                        false},
        PlantedLeftover{"originalAndMore",
                        [](const std::string& original, const std::string&) { return original + "x"; },
                        false},
        PlantedLeftover{"wholeOriginal",
                        [](const std::string& original, const std::string&) { return original; }, true},
        PlantedLeftover{"originalCutShort",
                        [](const std::string& original, const std::string&) {
                            return original.substr(0, original.size() / 2);
                        },
                        true},
        PlantedLeftover{"wholeOrganisedCopy",
                        [](const std::string&, const std::string& organised) { return organised; }, true},
        PlantedLeftover{"organisedCopyCutShort",
                        [](const std::string&, const std::string& organised) {
                            return organised.substr(0, organised.size() / 3);
                        },
                        true},
        PlantedLeftover{"empty", [](const std::string&, const std::string&) { return std::string(); }, true}),
    [](const testing::TestParamInfo<PlantedLeftover>& param) { return std::string(param.param.name); });

// A run that ended before its first record has nothing to put back, but its journal must not stay
// open. Only the folder is made here, so the journal found at the end was written by the restore.
TEST(JournalRestoreTest, AJournalWithoutRecordsBecomesRestored)
{
    TempDir dir;
    ChangeJournal journal;
    journal.id = Uuid::random();
    journal.state = "preparing";
    const auto folder = journalFolder(dir.path(), journal.id);
    fs::create_directories(folder);
    restoreChanges(journal, folder, {grantFolder(dir.path())});
    EXPECT_EQ(loadJournals(dir.path()).front().state, "restored");
}

// The original comes from its backup, so a missing organised file is no obstacle. The copy the
// user moved is not looked for and stays where it is.
TEST(JournalRestoreTest, OrganisedFileMovedAwayByTheUser)
{
    Completed c;
    const auto& first = c.sample.plan.items[0];
    fs::rename(first.destination, c.sample.library / "movida.jpg");
    // Adds the moved file to the expected state: everything as before the organisation, and this
    // one besides.
    c.start[c.sample.library / "movida.jpg"] = c.sample.expectedAfterHash(first);
    c.restore();
    EXPECT_EQ(c.now(), c.start) << test::describeDifference(c.start, c.now());
}

// The restore goes from the last record to the first. When the second is blocked, items 3 and 2
// are back and items 1 and 0 are still organised; a later run continues from there.
TEST(JournalRestoreTest, AnotherFileAtTheOriginalPlaceStopsAndIsKept)
{
    Completed c;
    const auto& second = c.sample.plan.items[1];
    test::writeFile(second.source, "otra foto");
    EXPECT_EQ(messageOf([&] { c.restore(); }), std::string(kSourceOccupiedMessage));
    EXPECT_EQ(test::readFile(second.source), "otra foto");
    // Later records are already back; this one and the earlier ones keep their states, and the
    // journal says the restore stopped (not that a crash cut it short).
    EXPECT_EQ(
        manifestStatesOnDisk(c.sample),
        (std::vector<std::string>{"restore-stopped", "committed", "committed", "restored", "restored"}));
    EXPECT_EQ(test::fileHash(c.sample.plan.items[2].source), c.sample.plan.items[2].originalHash);

    // With the other file moved away, running it again finishes the job.
    fs::rename(second.source, c.sample.base / "otra foto.jpg");
    c.restore();
    EXPECT_EQ(c.now(), c.start) << test::describeDifference(c.start, c.now());
    EXPECT_EQ(manifestStatesOnDisk(c.sample).front(), "restored");
}

// Item 3 is the last record and so the first to be restored. Its bad backup stops the run before
// any other file has moved, which is why the whole snapshot can be compared.
TEST(JournalRestoreTest, DamagedBackupStopsBeforeItsRecordIsTouched)
{
    Completed c;
    const auto& last = c.sample.plan.items[3];
    const auto backup = c.folder / "Originals" / (last.id.toString() + ".jpg");
    test::writeFile(backup, "dañado");
    const auto before = c.now();
    EXPECT_EQ(messageOf([&] { c.restore(); }), std::string(kBackupMismatchMessage));
    EXPECT_EQ(c.now(), before);
}

// An organised file that another program changed afterwards stays, untouched; its original comes back
// all the same, and so does every other file of the operation.
TEST(JournalRestoreTest, AChangedOrganisedFileIsKeptAndTheRestoreGoesOn)
{
    Completed c;
    // The clip's organised file gets other bytes than the run gave it, so it may hold the user's
    // later work.
    const auto& clip = c.sample.plan.items[2];
    test::writeFile(clip.destination, "editada después");
    auto expected = c.start;
    // Both files are expected at the end: the original at its old place and the edited one at its
    // organised place.
    expected[clip.destination] = test::fileHash(clip.destination);
    EXPECT_EQ(messageOf([&] { c.restore(); }), "");
    EXPECT_EQ(c.now(), expected) << test::describeDifference(expected, c.now());
    EXPECT_EQ(manifestStatesOnDisk(c.sample),
              (std::vector<std::string>{"restored", "restored", "restored", "destination-kept", "restored"}));
    // The month folder the operation made holds the kept file: it stays.
    EXPECT_TRUE(fs::is_directory(clip.destination.parent_path()));
    // Nothing is left to do, and the kept file is never touched again.
    auto again = loadJournals(c.sample.dataDirectory).front();
    // Works on the journal loaded from disk, so the state that spares the kept file must have been
    // stored there.
    restoreChanges(again, c.folder, c.sample.grantedFolders());
    EXPECT_EQ(c.now(), expected);
}

// The organised copy passes its check and is replaced right after it. The removal must not trust
// the hash alone, or the edited photo would be lost.
TEST(JournalRestoreTest, AnOrganisedCopyReplacedAfterItsCheckIsKeptAndTheRestoreGoesOn)
{
    Completed c;
    const auto& first = c.sample.plan.items[0];
    WatchedFiles files;
    // The count is 1 because the hook is set after the organisation: only hashes made by the
    // restore are counted.
    replaceAfterHash(files, first.destination, 1, "editada");
    EXPECT_EQ(messageOf([&] { restoreChanges(c.journal, c.folder, c.sample.grantedFolders(), files); }), "");
    EXPECT_EQ(test::readFile(first.destination).rfind("editada", 0), 0u);
    // Its original is back beside it.
    EXPECT_EQ(test::fileHash(first.source), first.originalHash);
    EXPECT_EQ(manifestStatesOnDisk(c.sample),
              (std::vector<std::string>{"restored", "destination-kept", "restored", "restored", "restored"}));
}

TEST(JournalRestoreTest, AnOrganisedFolderThatIsALinkNowIsReportedAndNothingMoves)
{
    // The clip's month folder was moved away and a link to another place put at its path: the
    // organised clip cannot be reached to be removed.
    Completed c;
    TempDir elsewhere;
    const auto& clip = c.sample.plan.items[2];
    const auto month = clip.destination.parent_path();
    // The real month folder stays in the library under another name, with the clip in it.
    fs::rename(month, month.parent_path() / "01-aparte");
    fs::create_directory_symlink(elsewhere.path(), month);
    // Taken after the swap, so the comparison below is about what the restore did and not about
    // the swap itself.
    const auto before = c.now();
    EXPECT_EQ(messageOf([&] { c.restore(); }),
              "«clip.mov» no se restauró: su carpeta organizada «2024/01» es ahora un enlace a otro lugar, y "
              "la foto quedaría en dos sitios. Devuelve esa carpeta a su sitio y vuelve a restaurar. No se "
              "cambió ningún archivo.");
    EXPECT_EQ(c.now(), before);
    EXPECT_FALSE(fs::exists(clip.source));
    // Still "complete" and not "restore-stopped": the link was found before the first record was
    // begun.
    EXPECT_EQ(manifestStatesOnDisk(c.sample).front(), "complete");
}

// The paths in a manifest are data that may have been changed. The restore may write only inside
// the folders it was granted, whatever the records say.
TEST(JournalRestoreTest, ManifestPathsOutsideTheGrantedFoldersAreRefused)
{
    for (const std::string& bad :
         {std::string("/etc/ulv-planted.jpg"), std::string("INBOX/../../fuera.jpg")}) {
        Completed c;
        auto journal = loadJournals(c.sample.dataDirectory).front();
        // "INBOX" stands for the inbox, whose path is known only at run time; `substr(5)` drops
        // these five letters. The result begins with the inbox's path but climbs out of it through
        // "..", so comparing beginnings would not be enough to refuse it.
        const auto replaced =
            bad.rfind("INBOX", 0) == 0 ? fs::path(c.sample.inbox.string() + bad.substr(5)) : fs::path(bad);
        journal.records[0].source = replaced;
        // The stored backup path is ignored too: the backup always comes from the journal's folder.
        journal.records[1].backup = "/etc/passwd";
        const auto before = c.now();
        EXPECT_EQ(messageOf([&] { restoreChanges(journal, c.folder, c.sample.grantedFolders()); }),
                  std::string(kJournalOutsideMessage));
        EXPECT_EQ(c.now(), before);
        EXPECT_FALSE(fs::exists(replaced));
    }
}

TEST(JournalRestoreTest, FoldersGrantedThroughASymbolicLinkAreTheSameFolders)
{
    // The journal names resolved paths; the library may have been opened through a link.
    Completed c;
    const fs::path link = c.sample.base / "enlace";
    fs::create_directory_symlink(c.sample.base, link);
    // The same two folders with "enlace" in their paths: each is made relative to the base and
    // then attached to the link. No path begins like those in the journal, so the restore has to
    // recognise the folders by what they are.
    const std::vector<GrantedFolder> throughLink = {
        grantFolder(link / c.sample.library.lexically_relative(c.sample.base)),
        grantFolder(link / c.sample.inbox.lexically_relative(c.sample.base))};
    restoreChanges(c.journal, c.folder, throughLink);
    EXPECT_EQ(c.now(), c.start) << test::describeDifference(c.start, c.now());
}

// The counterpart of the month folder test for the way back. The original must not land in the
// place the link leads to, and the restore has to stop there.
TEST(JournalRestoreTest, SourceFolderSwappedForALinkDuringTheRestoreIsNeverWrittenThrough)
{
    // The second original goes back into Buzón/sub, checked and then swapped for a link to another
    // place just before the copy goes in.
    Completed c;
    TempDir elsewhere;
    const auto& second = c.sample.plan.items[1];
    WatchedFiles files;
    const auto swapped = swapForLinkAtFirstCopy(files, second.source.parent_path(), elsewhere.path());
    EXPECT_EQ(messageOf([&] { restoreChanges(c.journal, c.folder, c.sample.grantedFolders(), files); }),
              std::string(kFolderReplacedMessage));
    ASSERT_TRUE(*swapped);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    // Its organised copy stays until the original is back at its place.
    EXPECT_EQ(test::fileHash(second.destination), c.sample.expectedAfterHash(second));
    EXPECT_EQ(
        manifestStatesOnDisk(c.sample),
        (std::vector<std::string>{"restore-stopped", "committed", "committed", "restored", "restored"}));
}

// With an empty folder at the inbox's path a restore could seem to succeed and put the originals
// on the wrong disk. With none, making the folder would have the same effect.
TEST(JournalRestoreTest, AGrantedFolderThatIsGoneOrAnotherFolderNowIsNeitherWrittenIntoNorMade)
{
    // The inbox's drive is not mounted: its mount point is empty, or not there at all.
    for (const bool emptyFolderLeft : {true, false}) {
        SCOPED_TRACE(emptyFolderLeft ? "another folder" : "no folder");
        Completed c;
        fs::rename(c.sample.inbox, c.sample.base / "Buzón-disco");
        if (emptyFolderLeft) {
            fs::create_directory(c.sample.inbox);
        }
        // Only the library is compared, since the inbox has been moved aside.
        const auto library = test::snapshotTree({c.sample.library});
        EXPECT_EQ(messageOf([&] { c.restore(); }),
                  unavailableFolderMessage(c.sample.inbox) + " No se cambió ningún archivo.");
        // In the second case the folder must still be missing: the restore may not create it.
        EXPECT_EQ(fs::exists(c.sample.inbox), emptyFolderLeft);
        if (emptyFolderLeft) {
            EXPECT_TRUE(fs::is_empty(c.sample.inbox));
        }
        EXPECT_EQ(test::snapshotTree({c.sample.library}), library);
        // The journal keeps its state, so the restore can be started again once the drive is back.
        EXPECT_EQ(manifestStatesOnDisk(c.sample).front(), "complete");
    }
}

// The copy is named "restore-", an id, a dot and the old extension. A backup without an extension
// still gets the dot and ends in it.
TEST(JournalRestoreTest, RestoreFileKeepsTheExtensionDot)
{
    TempDir dir;
    test::writeFile(dir / "respaldo", "x");
    test::writeFile(dir / "respaldo.heic", "y");
    fs::create_directories(dir / "carpeta");
    const auto plain = copyBackupAsRestoreFile(dir / "respaldo", dir / "carpeta");
    const auto heic = copyBackupAsRestoreFile(dir / "respaldo.heic", dir / "carpeta");
    const auto plainName = plain.filename().string();
    EXPECT_EQ(plainName.rfind("restore-", 0), 0u);
    // 8 letters of prefix, 36 of the id and the dot: 45 in all.
    EXPECT_EQ(plainName.size(), std::string("restore-").size() + 36 + 1);
    EXPECT_EQ(plainName.back(), '.');
    // Skips the 8 letters of "restore-" and parses the next 36, which must be a valid id.
    EXPECT_TRUE(Uuid::fromString(plainName.substr(8, 36)));
    EXPECT_EQ(heic.extension(), ".heic");
    EXPECT_EQ(test::readFile(plain), "x");
    EXPECT_EQ(test::readFile(heic), "y");
    // A missing target folder is an error and is not created. The error of the file system library
    // derives from std::system_error, so either type is accepted.
    EXPECT_THROW(copyBackupAsRestoreFile(dir / "respaldo", dir / "no-existe"), std::system_error);
}

} // namespace
} // namespace ulv
