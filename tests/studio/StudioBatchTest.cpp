/*
 * Exports batches of photos into a temporary folder and checks what lands there, what the returned
 * report says and which copies of it were published on the way. The fixture's run() takes the
 * destination, held originals folders, settings and file operations from members, so a test
 * changes those first and then calls it. Renders are real, with m_beforeRender called just ahead
 * of them so that a test can cancel, delete or move things at a known photo. When a run throws
 * there is no returned report, so the outcome is read from m_published. Two tests need no batch:
 * one maps exceptions to sentences, the other checks which reports the progress model accepts.
 */
#include "StudioTestSupport.h"

#include "DotDroppingFolder.h"
#include "ViewTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "media/StudioEngine.h"
#include "organizer/MoveChecks.h"
#include "platform/Json.h"
#include "store/ExportDestination.h"
#include "studio/StudioBatch.h"
#include "studio/StudioProgressModel.h"
#include "support/DriveTests.h"
#include "support/FileSizeLimit.h"
#include "support/FuseDrive.h"
#include "support/Spellings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string_view>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ulv::studio {
namespace {

using test::TempDir;

class BatchExport : public ::testing::Test
{
protected:
    BatchExport()
    {
        // The destination has to exist before a run, because a missing one is refused with
        // OrganizationError (see RefusedFoldersGetNoFileAndNoReport).
        std::filesystem::create_directories(m_originals);
        std::filesystem::create_directories(m_destination);
    }

    // Gives an input with a fresh id and no edits. The picture is written only if the path is
    // free, so a second call with the same name reuses the file and ignores the size asked for.
    StudioBatchInput photo(const std::string& relative, int width = 120, int height = 90)
    {
        const auto file = m_originals / relative;
        std::filesystem::create_directories(file.parent_path());
        if (!std::filesystem::exists(file)) {
            test::writeFlatPhoto(file, width, height, QColor(90, 140, 60));
        }
        return {Uuid::random(), file, {}};
    }

    // Collects the published copies in order. Nothing here empties m_published, so a test that
    // runs several batches and inspects it must clear it between them.
    StudioBatchReport run(const std::vector<StudioBatchInput>& inputs, const CancellationToken& cancel = {})
    {
        return runStudioBatch(
            inputs, m_destination, m_originalsFolders, m_settings,
            [this](const StudioBatchReport& copy) { m_published.push_back(copy); }, cancel,
            [this](const StudioBatchInput& input, const CancellationToken& token) {
                // The hook runs inside the render callback, so a token cancelled there is already
                // cancelled when this same photo reaches the engine, not just when the next one
                // does.
                if (m_beforeRender) {
                    m_beforeRender(input);
                }
                return m_engine.renderOutput(input.source, input.edits, m_settings, token);
            },
            *m_files);
    }

    // Every file in the destination, hidden ones included.
    std::vector<std::string> destinationNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_destination)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator promises no order, so the names are sorted before tests compare them
        // with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first because the two paths below are built from it during member initialisation.
    TempDir m_dir;
    std::filesystem::path m_originals = m_dir / "originales";
    std::filesystem::path m_destination = m_dir / "exportadas";
    std::vector<HeldOriginalsFolder> m_originalsFolders;
    // 160 x 120, fitted instead of cropped, without super-resolution. The default 120 x 90 photo
    // has the same 4:3 shape.
    StudioOutputSettings m_settings{160, 120, false, false};
    StudioEngine m_engine{nullptr};
    std::vector<StudioBatchReport> m_published;
    std::function<void(const StudioBatchInput&)> m_beforeRender;
    // Not owned. A test that points it at a local object must keep that object alive for the whole
    // run.
    FileOperations* m_files = &realFileOperations();
};

TEST_F(BatchExport, NamesNeverReplaceAFileAndTheReportListsEveryItem)
{
    const StudioBatchInput first = photo("2024/IMG_0001.png");
    const StudioBatchInput twin = photo("2025/IMG_0001.png");
    // The user's file takes the plain name, so the first copy moves on to -2, and its twin from
    // the other year, finding both names taken, to -3.
    test::writeFile(m_destination / "IMG_0001-ULV.jpg", "del usuario");

    const StudioBatchReport report = run({first, twin});
    EXPECT_EQ(test::states(report), (std::vector<std::string>{kStateCompleted, kStateCompleted}));
    EXPECT_EQ(report.items[0].output, (m_destination / "IMG_0001-ULV-2.jpg").string());
    EXPECT_EQ(report.items[1].output, (m_destination / "IMG_0001-ULV-3.jpg").string());
    EXPECT_EQ(test::readFile(m_destination / "IMG_0001-ULV.jpg"), "del usuario");
    EXPECT_EQ(test::imageOf(*report.items[0].output).size(), QSize(160, 120));

    // Sequences 1 to 2n + 1, the last after the report file is written.
    ASSERT_EQ(m_published.size(), 5U);
    for (std::size_t i = 0; i < m_published.size(); ++i) {
        EXPECT_EQ(m_published[i].sequence, static_cast<std::int64_t>(i + 1));
    }
    // The first copy published already shows item 0 as processing, so a listener sees a photo
    // begin and not just end.
    EXPECT_EQ(m_published[0].items[0].state, kStateProcessing);

    // The report is read back from disk, so these checks cover the written file and not just the
    // object that run() returned.
    const std::string text = test::readFile(m_destination / reportFileName(report.id));
    const auto document = json::Document::parse(text);
    const json::ObjectReader root(document.root(), "report");
    EXPECT_EQ(root.integer("width"), 160);
    EXPECT_EQ(root.integer("height"), 120);
    EXPECT_EQ(root.uuid("id"), report.id);
    const auto& items = root.array("items");
    ASSERT_EQ(items.Size(), 2U);
    const json::ObjectReader item(items[0], "item");
    EXPECT_EQ(item.string("state"), kStateCompleted);
    EXPECT_EQ(item.string("name"), "IMG_0001.png");
    EXPECT_EQ(item.find("error"), nullptr);
    // Sorted keys: "created" first, "width" last; upper-case identifiers.
    EXPECT_LT(text.find("\"created\""), text.find("\"height\""));
    EXPECT_LT(text.find("\"sequence\""), text.find("\"width\""));
    EXPECT_NE(text.find(report.id.toString()), std::string::npos);
    // The four are the user's file, the two copies and the report.
    EXPECT_EQ(destinationNames().size(), 4U) << "no temporary file is left";
}

TEST_F(BatchExport, AnUnreadablePhotoFailsAloneAndNothingIsWrittenForIt)
{
    // photo() writes the file and the next line removes it, which leaves an input whose path is
    // well formed but leads nowhere. It is placed between two good photos to show that the batch
    // carries on after the failure.
    StudioBatchInput missing = photo("b.png");
    std::filesystem::remove(missing.source);
    const StudioBatchReport report = run({photo("a.png"), missing, photo("c.png")});
    EXPECT_EQ(test::states(report),
              (std::vector<std::string>{kStateCompleted, kStateFailed, kStateCompleted}));
    EXPECT_EQ(report.items[1].error, std::string(kPhotoUnreadable));
    EXPECT_FALSE(report.items[1].output.has_value());
    EXPECT_EQ(report.completed(), 2);
    EXPECT_EQ(report.failed(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_destination / "b-ULV.jpg"));
}

TEST_F(BatchExport, CancellingDuringARenderStopsBeforeTheNextAndStillWritesTheReport)
{
    std::vector<StudioBatchInput> inputs;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) {
        inputs.push_back(photo(name));
    }
    CancellationToken cancel;
    int rendered = 0;
    // The count is 1 for a.png and 2 for b.png, so the token is cancelled just before b.png is
    // rendered. That photo therefore ends cancelled, not completed, and the three after it never
    // reach this hook, which keeps the count at 2.
    m_beforeRender = [&](const StudioBatchInput&) {
        if (++rendered == 2) {
            cancel.cancel();
        }
    };
    const StudioBatchReport report = run(inputs, cancel);
    EXPECT_EQ(test::states(report),
              (std::vector<std::string>{kStateCompleted, kStateCancelled, kStateCancelled, kStateCancelled,
                                        kStateCancelled}));
    EXPECT_EQ(rendered, 2);
    // Cancelling is not an error: run() returns normally and the report file is written with the
    // cancelled items in it.
    EXPECT_TRUE(std::filesystem::exists(m_destination / reportFileName(report.id)));
    EXPECT_FALSE(std::filesystem::exists(m_destination / "b-ULV.jpg"));
}

TEST_F(BatchExport, AnEmptyBatchWritesAnEmptyReportAndPublishesOnce)
{
    const StudioBatchReport report = run({});
    EXPECT_TRUE(report.items.empty());
    // With no photos, the 2n + 1 publications of a batch come down to 1, the one made once the
    // report file is written.
    ASSERT_EQ(m_published.size(), 1U);
    EXPECT_EQ(m_published[0].sequence, 1);
    EXPECT_TRUE(std::filesystem::exists(m_destination / reportFileName(report.id)));
}

// The run vets the folder with one probe, which is both written and named there; the names of
// the probe files closed after writing tell how many were made.
TEST_F(BatchExport, TheFolderTakesOneWriteProbe)
{
    // The watch must be in place before the run, since inotify reports nothing that happened
    // earlier. IN_NONBLOCK makes the read loop below end with an error once the queue is empty,
    // where a blocking read would hang the test.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, m_destination.c_str(), IN_CLOSE_WRITE), 0);
    run({photo("a.png")});
    int probes = 0;
    // Aligned because the bytes are read in place through an inotify_event pointer.
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
        // One read may return several events of different lengths: a 16-byte header followed by
        // len bytes of padded name. An event with len 32 at offset 0 puts the next one at 48.
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event about the watched folder itself has len 0 and carries no name, so len is
            // tested before name is read.
            if (event->len > 0 && std::string_view(event->name).starts_with(".ulv-permission-")) {
                ++probes;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_EQ(probes, 1);
}

TEST_F(BatchExport, RefusedFoldersGetNoFileAndNoReport)
{
    // An empty directory with this extension, so the name alone has to bring the refusal.
    const auto package = m_dir / "Fotos.photoslibrary";
    std::filesystem::create_directories(package);
    // The second path is never created. The loop does not clear m_published, so its check also
    // covers the pass before.
    for (const auto& folder : {package, m_dir / "no-existe"}) {
        m_destination = folder;
        EXPECT_THROW(run({photo("a.png")}), OrganizationError) << folder;
        EXPECT_TRUE(m_published.empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(package));
}

// No library or inbox is held here, so the loss of the folder is met with nothing to compare its
// place against. AFolderDeletedMidwayFailsTheRestWithoutMakingThem repeats it with a library held.
TEST_F(BatchExport, AFolderThatVanishesFailsTheRestAndLosesNoOriginal)
{
    const std::vector<StudioBatchInput> inputs = {photo("a.png"), photo("b.png"), photo("c.png")};
    int rendered = 0;
    // The folder goes after a.png is finished and before b.png is rendered, so b.png can still be
    // read and rendered but has nowhere to be written.
    m_beforeRender = [&](const StudioBatchInput&) {
        if (++rendered == 2) {
            std::filesystem::remove_all(m_destination);
        }
    };
    // The photos' own failures stay in their items. What leaves run() is the failure to write the
    // report, which has no item to be recorded in.
    try {
        run(inputs);
        FAIL() << "the report was written into a removed folder";
    } catch (const std::system_error& error) {
        EXPECT_EQ(exportErrorMessage(std::current_exception()), kFolderVanished);
    }
    // run() threw, so the last published copy is the only account of the three items.
    const StudioBatchReport& last = m_published.back();
    EXPECT_EQ(test::states(last), (std::vector<std::string>{kStateCompleted, kStateFailed, kStateFailed}));
    EXPECT_EQ(last.items[2].error, std::string(kFolderVanished));
    for (const StudioBatchInput& input : inputs) {
        EXPECT_TRUE(std::filesystem::exists(input.source));
    }
}

TEST_F(BatchExport, AFullDiskFailsTheItemsWithoutLeavingPartialFiles)
{
    // A file size limit gives the same failure as a full disk, whoever runs the test.
    const std::vector<StudioBatchInput> inputs = {photo("grande.png", 1200, 900),
                                                  photo("otra.png", 1200, 900)};
    // At 1200 x 900 a copy is larger than the 8 KiB limit set below, while the report of two items
    // still fits under it.
    m_settings = {1200, 900, false, false};
    // Declared outside the block so that it outlives the limit, which must be gone before the
    // results are checked. The photos are likewise written before the limit starts.
    std::optional<StudioBatchReport> report;
    {
        const test::FileSizeLimit limit(8 * 1024);
        report = run(inputs);
    }
    ASSERT_TRUE(report);
    EXPECT_EQ(test::states(*report), (std::vector<std::string>{kStateFailed, kStateFailed}));
    EXPECT_EQ(report->items[0].error, std::string(kFolderFull));
    EXPECT_EQ(destinationNames(), std::vector<std::string>{reportFileName(report->id)});
}

// exFAT through FUSE: renameat2 refuses RENAME_NOREPLACE as unknown, and link() is not permitted.
class DriveWithoutLinks : public FileOperations
{
protected:
    // The error number is the return value itself, not -1 with errno set. An override added here
    // has to follow the same convention.
    int renameWithoutReplacing(int, const char*, const char*) override { return EINVAL; }
    int makeHardLink(int, const char*, const char*) override { return EPERM; }
};

TEST_F(BatchExport, ADriveThatCannotNameAFileWithoutRiskIsRefusedBeforeAnythingIsWritten)
{
    const StudioBatchInput input = photo("a.png");
    const std::string original = test::readFile(input.source);
    DriveWithoutLinks files;
    m_files = &files;
    int rendered = 0;
    // Counts renders to show that the drive is refused before the first photo is made, not when
    // its copy asks for a name.
    m_beforeRender = [&](const StudioBatchInput&) { ++rendered; };
    try {
        run({input});
        ADD_FAILURE() << "the batch ran";
    } catch (const OrganizationError& error) {
        // The sentence is spelled out in full instead of taken from a constant, so a change of
        // wording has to be made here too.
        EXPECT_EQ(
            std::string(error.what()),
            "La unidad de la carpeta de exportación no permite guardar archivos sin riesgo de reemplazar "
            "otros (sistema de archivos sin enlaces ni renombrado sin reemplazo). Elige una carpeta de "
            "otra unidad; tus originales no cambiaron.");
    } catch (const std::exception& error) {
        // Another kind of exception also fails the test, but its text is shown and the checks
        // below still run.
        ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(rendered, 0);
    EXPECT_TRUE(m_published.empty());
    EXPECT_TRUE(destinationNames().empty()) << "no copy, no temporary file, no probe, no report";
    EXPECT_EQ(test::readFile(input.source), original);
}

// A batch killed while a copy waited for its name leaves that copy's hidden file, held by no one
// once the program is gone: the next batch into that folder removes it (once it is a minute old),
// and leaves its own copies and report.
TEST_F(BatchExport, WhatAKilledBatchLeftGoesWithTheNextOne)
{
    // Dies at the step that gives the written copy its final name. SIGKILL cannot be caught, so no
    // destructor or handler gets to remove the hidden file, just as when a real batch is killed.
    class KilledBeforeTheName : public FileOperations
    {
    public:
        void publishAt(const OpenFolder&, const std::string&, const std::string&) override
        {
            ::raise(SIGKILL);
        }
    };
    // The kill has to hit a process of its own, or it would take the whole test program with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must leave through _exit. Returning or letting an exception out would carry on
        // with the test in a second process and run the destructor of the TempDir it shares with
        // the parent. Code 0 means that the write returned and 2 that it threw; neither is death
        // by SIGKILL, so both fail the assertion on status.
        try {
            KilledBeforeTheName files;
            writeWithoutReplacing(
                openDestinationFolder(m_destination), "una copia a medias",
                [](int) { return std::string("a-ULV.jpg"); }, true, files);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::vector<std::string> left = destinationNames();
    ASSERT_EQ(left.size(), 1u);
    // The leftover holds the whole text, so the content was written before the name was asked for.
    EXPECT_EQ(test::readFile(m_destination / left.front()), "una copia a medias");
    // Backdated by an hour, well past the minute that a leftover must age, so the test needs no
    // waiting.
    std::filesystem::last_write_time(m_destination / left.front(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

    const StudioBatchReport report = run({photo("a.png")});
    // Upper-case letters sort before lower-case ones, so the report comes first. The copy gets the
    // plain name and not -2, because the killed batch never took it.
    EXPECT_EQ(destinationNames(),
              (std::vector<std::string>{"ULV-Lote-" + report.id.toString() + ".json", "a-ULV.jpg"}));
}

struct MessageCase
{
    const char* name;
    // Held as exception_ptr so that exceptions of unrelated types fit in one table and reach
    // exportErrorMessage as a caught one would.
    std::exception_ptr error;
    std::string message;
};

TEST(ExportMessages, EachFailureGetsItsSentence)
{
    const auto errnoError = [](int value) {
        return std::make_exception_ptr(std::system_error(value, std::generic_category()));
    };
    // A full disk and an exceeded quota share one sentence. An OrganizationError keeps its own
    // text, and EBUSY stands for the codes that have no sentence of their own and get the general
    // one.
    const std::vector<MessageCase> cases = {
        {"full", errnoError(ENOSPC), kFolderFull},
        {"quota", errnoError(EDQUOT), kFolderFull},
        {"read-only", errnoError(EROFS), kFolderReadOnly},
        {"vanished", errnoError(ENOENT), kFolderVanished},
        {"permission", errnoError(EACCES), std::string(kPermissionMessage)},
        {"unreadable", std::make_exception_ptr(CatalogError(CatalogError::Case::format)), kPhotoUnreadable},
        {"size", std::make_exception_ptr(OrganizationError(kOutputSizeMessage)), kOutputSizeMessage},
        {"other", errnoError(EBUSY), std::string(kGeneralFailureMessage)},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(exportErrorMessage(c.error), c.message) << c.name;
    }
}

// The run itself refuses the folders of originals, as it opens the folder: whatever a caller checked
// earlier, the path may lead into the library by then.
TEST_F(BatchExport, TheLibraryTheInboxAndWhatLiesInsideGetNoFileAndNoReport)
{
    const auto library = m_dir / "Fotos";
    const auto inbox = m_dir / "Buzon";
    std::filesystem::create_directories(library / "2024");
    std::filesystem::create_directories(inbox);
    // A sibling whose name merely begins like the library's. Comparing the paths as text by prefix
    // would refuse it wrongly.
    std::filesystem::create_directories(m_dir / "Fotos 2");
    // The link stands outside the library but leads into it, so the refusal has to go by where the
    // folder really is and not by the path given.
    std::filesystem::create_directory_symlink(library / "2024", m_dir / "atajo");
    m_originalsFolders = {holdOriginalsFolder(HeldOriginalsFolder::Role::library, library),
                          holdOriginalsFolder(HeldOriginalsFolder::Role::inbox, inbox)};
    const StudioBatchInput input = photo("a.png");
    // The last case is the parent of both folders. It is accepted: what counts is lying inside the
    // library or the inbox, not containing them.
    const std::vector<std::pair<std::filesystem::path, bool>> cases = {
        {library, true}, {library / "2024", true},   {m_dir / "atajo", true},
        {inbox, true},   {m_dir / "Fotos 2", false}, {m_dir.path(), false},
    };
    for (const auto& [folder, refused] : cases) {
        m_destination = folder;
        m_published.clear();
        if (refused) {
            try {
                run({input});
                ADD_FAILURE() << folder << " took the batch";
            } catch (const OrganizationError& error) {
                EXPECT_EQ(error.what(), std::string(kOriginalsFolderRefusal)) << folder;
            }
            EXPECT_TRUE(m_published.empty()) << folder;
        } else {
            EXPECT_EQ(test::states(run({input})), std::vector<std::string>{kStateCompleted}) << folder;
        }
    }
    // The library itself is not in this list because it holds 2024 and so is never empty.
    for (const auto& folder : {library / "2024", inbox}) {
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    }
}

// A folder moved into the library or the inbox while the batch runs gets no further copy and no
// report: its place is checked again before each copy and the report take their names, and so is
// where the library and the inbox are: once one of them stands at its path as another folder (a
// drive that forgot the folder numbers it anew; here it is renamed and a new one made in its place),
// a folder moved into what is at that path is refused too. The photos after the refused one fail at
// once, none of them made.
TEST_F(BatchExport, AFolderMovedAmongTheOriginalsMidwayGetsNoFurtherCopyNorTheReport)
{
    const auto library = m_dir / "Fotos";
    const auto inbox = m_dir / "Buzon";
    struct Case
    {
        std::filesystem::path into;
        bool replacedFirst; // the library or inbox `into` is renamed and a new folder made there
    };
    // The first two cases move the destination into folders that are still the held ones; the last
    // two first put a new folder at the held path. Each pass builds its folders again, since the
    // end of the loop removes them.
    for (const Case& c :
         {Case{library / "2024", false}, Case{inbox, false}, Case{library, true}, Case{inbox, true}}) {
        std::filesystem::create_directories(library / "2024");
        std::filesystem::create_directories(inbox);
        // Held anew in each pass, while the folders are still the ones just made. The hook below
        // replaces them afterwards, which is what the run has to notice.
        m_originalsFolders = {holdOriginalsFolder(HeldOriginalsFolder::Role::library, library),
                              holdOriginalsFolder(HeldOriginalsFolder::Role::inbox, inbox)};
        m_destination = m_dir / "Salida";
        std::filesystem::create_directories(m_destination);
        const std::vector<StudioBatchInput> inputs = {photo("a.png"), photo("b.png"), photo("c.png")};
        std::vector<Uuid> rendered;
        // The move happens at b.png, after a.png has its copy. Renaming a folder does not
        // invalidate a handle already open on it, so without another check the writes would simply
        // follow it into the library.
        m_beforeRender = [&](const StudioBatchInput& input) {
            rendered.push_back(input.id);
            if (input.id == inputs[1].id) {
                if (c.replacedFirst) {
                    // The held folder now stands at "antes" and a different one at its old path,
                    // so the path and the folder held at the start no longer agree.
                    std::filesystem::rename(c.into, m_dir / "antes");
                    std::filesystem::create_directories(c.into);
                }
                std::filesystem::rename(m_destination, c.into / "Salida");
            }
        };
        // Index 0 is the library and 1 the inbox, in the order they were held above. Case{inbox,
        // true} picks 1; the case for library / "2024" never gets to this choice because it
        // replaces nothing.
        const std::string refusal =
            c.replacedFirst
                ? originalsFolderReplacedRefusal(m_originalsFolders[c.into == library ? 0 : 1].role,
                                                 m_originalsFolders[c.into == library ? 0 : 1].path)
                : std::string(kOriginalsFolderRefusal);
        m_published.clear();
        try {
            run(inputs);
            ADD_FAILURE() << c.into << ": the report was written";
        } catch (const OrganizationError& error) {
            EXPECT_EQ(error.what(), refusal) << c.into;
        }
        ASSERT_FALSE(m_published.empty());
        const StudioBatchReport& last = m_published.back();
        EXPECT_EQ(test::states(last), (std::vector<std::string>{kStateCompleted, kStateFailed, kStateFailed}))
            << c.into;
        EXPECT_EQ(last.items[1].error, refusal);
        EXPECT_EQ(last.items[2].error, refusal);
        // c.png has no entry: it took over the reason for b.png's failure without being rendered.
        EXPECT_EQ(rendered, (std::vector<Uuid>{inputs[0].id, inputs[1].id})) << c.into;
        // The folder lives under c.into by now, so destinationNames() has to look there. The copy
        // of a.png made before the move stays, with no hidden file and no report beside it.
        m_destination = c.into / "Salida";
        EXPECT_EQ(destinationNames(), std::vector<std::string>{"a-ULV.jpg"}) << c.into;
        // "antes" must go or the next rename onto it would fail. It exists only in the replaced
        // cases, and remove_all accepts a path that is not there.
        for (const auto& folder : {m_dir / "antes", library, inbox}) {
            std::filesystem::remove_all(folder);
        }
    }
}

// A folder deleted while the batch runs cannot be checked any more: that photo fails, and every
// photo after it fails at once with the same reason, none of them made.
TEST_F(BatchExport, AFolderDeletedMidwayFailsTheRestWithoutMakingThem)
{
    const std::vector<StudioBatchInput> inputs = {photo("a.png"), photo("b.png"), photo("c.png")};
    // Holding the folder of the sources as the library gives the run a place to check the
    // destination against, which the earlier test of a vanished folder lacks.
    m_originalsFolders = {holdOriginalsFolder(HeldOriginalsFolder::Role::library, m_originals)};
    std::vector<Uuid> rendered;
    m_beforeRender = [&](const StudioBatchInput& input) {
        rendered.push_back(input.id);
        if (input.id == inputs[1].id) {
            std::filesystem::remove_all(m_destination);
        }
    };
    // The type of the exception is left open, since the reason that matters is checked in the
    // items below.
    EXPECT_THROW(run(inputs), std::exception);
    ASSERT_FALSE(m_published.empty());
    const StudioBatchReport& last = m_published.back();
    EXPECT_EQ(test::states(last), (std::vector<std::string>{kStateCompleted, kStateFailed, kStateFailed}));
    EXPECT_EQ(last.items[1].error, std::string(kFolderVanished));
    EXPECT_EQ(last.items[2].error, std::string(kFolderVanished));
    EXPECT_EQ(rendered, (std::vector<Uuid>{inputs[0].id, inputs[1].id}));
}

// On an exFAT drive served through FUSE every spelling the drive takes for the library or the inbox
// is that folder, whatever letters its name holds and however the library was chosen: the batch is
// refused there before anything is written.
struct ExfatNames
{
    const char* name;
    std::string library;
    std::string inbox;
    // Another spelling of library, used to open it, so the path the store is given differs from
    // the name the folder was created with.
    std::string chosenLibrary;

    // GoogleTest finds this by argument-dependent lookup and prints the short name where it would
    // otherwise dump the bytes of the struct.
    friend void PrintTo(const ExfatNames& names, std::ostream* out) { *out << names.name; }
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one that BatchExport already derives from.
class BatchExportOnExfat : public BatchExport, public testing::WithParamInterface<ExfatNames>
{};

TEST_P(BatchExportOnExfat, EverySpellingOfTheLibraryAndTheInboxIsRefused)
{
    test::LibraryFixture fixture;
    std::filesystem::create_directories(fixture.dir / "imagen");
    // Declared after the fixture and so destroyed before it, while the folder that backs the drive
    // still exists.
    const test::FuseDrive drive(test::FuseDrive::Driver::exfatFuse, fixture.dir / "imagen");
    // A machine that cannot mount such a drive skips the test, whereas one that can but fails to
    // mount it fails the assertion below.
    if (!drive.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
    }
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    const ExfatNames& names = GetParam();
    std::filesystem::create_directories(drive / names.library / "2024");
    std::filesystem::create_directories(drive / names.inbox);
    fixture.store->openLibrary(drive / names.chosenLibrary, LibraryReference{Uuid::random(), "", ""});
    // The library opens and is scanned in the background, so the folders are asked of the store
    // only once both have ended.
    ASSERT_TRUE(
        test::waitUntil([&] { return !fixture.store->openingLibrary() && !fixture.store->scanning(); }));
    fixture.store->setStagingRoot(drive / names.inbox);
    m_originalsFolders = originalsFolders(*fixture.store);
    const StudioBatchInput input = photo("a.png");

    int refusedSpellings = 0;
    // The second part of each pair is a subfolder to try as well. It is empty for the inbox, which
    // has none.
    for (const auto& [folder, below] :
         {std::pair(names.library, std::string("2024")), std::pair(names.inbox, std::string())}) {
        for (const std::string& spelling : test::spellingsOf(folder)) {
            std::vector<std::filesystem::path> destinations = {drive / spelling};
            if (!below.empty()) {
                destinations.push_back(drive / spelling / below);
            }
            for (const std::filesystem::path& destination : destinations) {
                if (!std::filesystem::is_directory(destination)) {
                    continue; // not a name the drive takes for it
                }
                m_destination = destination;
                m_published.clear();
                try {
                    run({input});
                    ADD_FAILURE() << destination << " took the batch";
                } catch (const OrganizationError& error) {
                    EXPECT_EQ(error.what(), std::string(kOriginalsFolderRefusal)) << destination;
                }
                EXPECT_TRUE(m_published.empty()) << destination;
                // Counts just the spellings that differ from the name on disk. An accepted
                // spelling of the library counts twice, once for itself and once for its 2024.
                refusedSpellings += spelling != folder ? 1 : 0;
            }
        }
    }
    // Guards against a test that passes because the drive took none of the other spellings and the
    // loop skipped them all. One other spelling of the library gives 2, so two of the inbox make
    // up the 4.
    EXPECT_GE(refusedSpellings, 4);
    EXPECT_TRUE(std::filesystem::is_empty(drive / names.library / "2024"));
    EXPECT_TRUE(std::filesystem::is_empty(drive / names.inbox));
    fixture.store->shutdown();
}

// Each set has a letter whose change of case is not a plain pair: ß becomes SS in full upper case,
// İ lowers to a dotted i, and the micro sign has the Greek capital Mu as its upper case. The short
// names become part of the test names, so they must stay alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Names, BatchExportOnExfat,
    testing::Values(ExfatNames{"SharpS", "Fotos Straße", "Buzón Groß", "fotos straße"},
                    ExfatNames{"DottedI", "Fotos İstanbul", "Buzón İzmir", "FOTOS İSTANBUL"},
                    ExfatNames{"Micro", "µFotos", "µBuzón", "µfotos"}),
    [](const testing::TestParamInfo<ExfatNames>& item) { return std::string(item.param.name); });

// A folder whose name the drive takes for an entry that cannot be told (a rule of the drive's own,
// each spelling numbered apart) gets no batch, and says why.
TEST_F(BatchExport, AFolderWhoseSpellingCannotBeToldGetsNoBatch)
{
    test::writeFile(m_dir / "disco/Montaña/nota.txt", "del usuario");
    std::filesystem::create_directories(m_dir / "unidad");
    const test::DotDroppingFolder drive(m_dir / "disco", m_dir / "unidad",
                                        test::DotDroppingFolder::Numbering::eachSpelling,
                                        test::DotDroppingFolder::Letters::withoutAccents);
    if (!drive.mounted()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.failure());
    }
    // Makes sure that the drive really answers to the name without its accent. Otherwise the
    // refusal below could come from a folder that is simply missing.
    ASSERT_EQ(test::readFile(m_dir / "unidad/Montana/nota.txt"), "del usuario");
    m_destination = m_dir / "unidad/Montana";
    try {
        run({photo("a.png")});
        ADD_FAILURE() << "the batch ran";
    } catch (const OrganizationError& error) {
        EXPECT_EQ(error.what(), std::string(kUnrecognisedNameRefusal));
    }
    EXPECT_TRUE(m_published.empty());
}

TEST(ProgressModel, DropsOtherGenerationsAndOlderCopies)
{
    StudioProgressModel model;
    const Uuid old = model.generation();
    const Uuid current = model.begin();
    StudioBatchReport report;
    report.sequence = 5;
    model.publish(report, old);
    EXPECT_FALSE(model.report().has_value());
    model.publish(report, current);
    ASSERT_TRUE(model.report().has_value());
    // The copy keeps the report's id, so the sequence alone decides: 4 arrives after 5 and is
    // dropped.
    StudioBatchReport older = report;
    older.sequence = 4;
    model.publish(older, current);
    EXPECT_EQ(model.report()->sequence, 5);
    StudioBatchReport another; // another run's report of the same generation replaces it
    another.sequence = 1;
    model.publish(another, current);
    EXPECT_EQ(model.report()->id, another.id);
}

} // namespace
} // namespace ulv::studio
