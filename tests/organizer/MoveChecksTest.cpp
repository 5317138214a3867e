/*
 * Exercises the checks that an import has to pass before any original is moved: movable sources,
 * writable destinations, drives that can publish without replacing, and free space. Most tests
 * hand the checks a ScriptedFiles, which makes the real calls in a temporary folder except where a
 * test has set an answer, and which records the probes made and the capacities asked for. Its
 * hooks run in the middle of a check, around the making and removal of a probe, so a test can
 * change the folder or run a second check at that very instant. The checks refuse by throwing;
 * messageOf turns that into text, and many tests then look at what is left on disk.
 */
#include "organizer/MoveChecks.h"

#include "catalog/CatalogErrors.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The real layer, with the answers a test needs for calls that root or this file system cannot give.
class ScriptedFiles : public FileOperations
{
public:
    // An empty function means the real call is made, so a test sets only what it needs; accessible
    // works the same way, and the hooks that return nothing are skipped while empty.
    std::function<std::optional<std::uint32_t>(const fs::path&)> flags;
    std::function<bool(const fs::path&, int)> accessible;
    std::function<void(const fs::path&)> beforeCreate;
    // Counts down: each removal uses one up and throws EIO, and once it is zero removals reach the
    // disk again.
    int failingRemovals = 0;
    // Looked up by the exact path, with no fallback to the real call: a folder that is not listed
    // has no known volume, even if its parent is listed.
    std::map<fs::path, std::string> volumes;
    std::map<std::string, std::int64_t> capacities; // by volume
    // Noted before the file is made, so a probe whose creation fails is counted too.
    std::vector<fs::path> probes;
    std::vector<fs::path> capacityQueries;

    std::optional<std::uint32_t> inodeFlags(const fs::path& path) override
    {
        return flags ? flags(path) : FileOperations::inodeFlags(path);
    }
    bool isAccessible(const fs::path& path, int mode) override
    {
        return accessible ? accessible(path, mode) : FileOperations::isAccessible(path, mode);
    }
    std::function<void(const fs::path&)> afterCreate;
    // The order matters: beforeCreate can occupy the name before the real creation, while
    // afterCreate runs with the file on disk but before the caller gets control back. An exception
    // from afterCreate therefore leaves the file behind.
    void createEmptyFileAt(const OpenFolder& folder, const std::string& name) override
    {
        const auto file = folder.path() / name;
        probes.push_back(file);
        if (beforeCreate) {
            beforeCreate(file);
        }
        FileOperations::createEmptyFileAt(folder, name);
        if (afterCreate) {
            afterCreate(file);
        }
    }
    std::function<void(const fs::path&)> beforeRemove;
    // The hook comes before the scripted failure, so it runs for each attempt, including one that
    // then throws without touching the file.
    void removeFileAt(const OpenFolder& folder, const std::string& name) override
    {
        if (beforeRemove) {
            beforeRemove(folder.path() / name);
        }
        if (failingRemovals > 0) {
            --failingRemovals;
            throw std::system_error(EIO, std::generic_category(), "unlink");
        }
        FileOperations::removeFileAt(folder, name);
    }
    std::optional<std::string> volumeIdentifier(const fs::path& path) override
    {
        const auto found = volumes.find(path);
        return found == volumes.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // The answers of renameat2 with RENAME_NOREPLACE and of linkat; absent: the real calls.
    std::optional<int> renameError;
    std::optional<int> linkError;

    // The query is noted before the lookup, so a test can tell which folders were asked about even
    // when the answer is unknown, either for want of a volume or of a capacity for it.
    std::optional<std::int64_t> availableCapacity(const fs::path& path) override
    {
        capacityQueries.push_back(path);
        const auto volume = volumeIdentifier(path);
        if (!volume || capacities.count(*volume) == 0) {
            return std::nullopt;
        }
        return capacities.at(*volume);
    }

protected:
    // A set value is returned as the errno of the call and nothing on disk changes; the same goes
    // for makeHardLink.
    int renameWithoutReplacing(int folder, const char* from, const char* to) override
    {
        return renameError ? *renameError : FileOperations::renameWithoutReplacing(folder, from, to);
    }
    int makeHardLink(int folder, const char* from, const char* to) override
    {
        return linkError ? *linkError : FileOperations::makeHardLink(folder, from, to);
    }
};

// Gives the text of what the action throws, or an empty string if it returns normally, so
// comparing with "" asserts success. Only std::exception is caught: Killed passes through.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Errors that carry a text of their own keep it, refusals of permission share one sentence, and
// everything else gets the general one, so that internal detail such as "detalle interno" does not
// reach the user.
TEST(OrganizationErrorMessageTest, MapsEveryErrorToOneSentence)
{
    const std::string permission(kPermissionMessage);
    const std::string general(kGeneralFailureMessage);
    EXPECT_EQ(organizationErrorMessage(OrganizationError("Texto propio.")), "Texto propio.");
    EXPECT_EQ(organizationErrorMessage(CatalogError(CatalogError::Case::corrupt)),
              CatalogError::message(CatalogError::Case::corrupt));
    EXPECT_EQ(organizationErrorMessage(std::system_error(EACCES, std::generic_category())), permission);
    // EPERM counts as well as EACCES, and the system category as well as the generic one, since
    // real calls may report either.
    EXPECT_EQ(organizationErrorMessage(std::system_error(EPERM, std::system_category())), permission);
    EXPECT_EQ(organizationErrorMessage(
                  fs::filesystem_error("x", std::make_error_code(std::errc::permission_denied))),
              permission);
    EXPECT_EQ(organizationErrorMessage(std::system_error(ENOENT, std::generic_category())), general);
    EXPECT_EQ(organizationErrorMessage(std::system_error(ENOSPC, std::generic_category())), general);
    EXPECT_EQ(organizationErrorMessage(std::runtime_error("detalle interno")), general);
    EXPECT_EQ(organizationErrorMessage(CancelledError()), general);
    // An exception that is not a std::exception must still get a sentence, and one wrapped in an
    // exception_ptr must be judged by what it holds.
    EXPECT_EQ(organizationErrorMessage(std::make_exception_ptr(42)), general);
    EXPECT_EQ(
        organizationErrorMessage(std::make_exception_ptr(std::system_error(EACCES, std::generic_category()))),
        permission);
}

TEST(ProtectedLocationTest, ComponentSuffixesInAnyCase)
{
    // The suffix has to end a whole component, dot included: "xapp" and "photoslibrary" have no
    // dot, and "foto.app.jpg" ends in ".jpg". Dots are resolved first, so "Mi.app/../a.jpg"
    // becomes "/home/ana/a.jpg" and is free, while "./Mi.App" is still protected.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/Applications/Fotos.app/Contents/a.jpg", true},
        {"/home/ana/Biblioteca.PHOTOSLIBRARY/originals/a.heic", true},
        {"/home/ana/Vieja.photolibrary", true},
        {"/home/ana/xapp/a.jpg", false},
        {"/home/ana/photoslibrary/a.jpg", false},
        {"/home/ana/foto.app.jpg", false},
        {"/home/ana/Mi.app/../a.jpg", false},
        {"/home/ana/./Mi.App/a.jpg", true},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(isProtectedLocation(path), expected) << path;
    }
}

TEST(ProtectedLocationTest, LinksAreResolved)
{
    TempDir dir;
    fs::create_directories(dir / "Herramienta.app");
    fs::create_directory_symlink(dir / "Herramienta.app", dir / "enlace");
    // The name "enlace" gives nothing away, so only following the link finds the ".app". The file
    // a.jpg does not exist, which must not stop the existing part of the path from being resolved.
    EXPECT_TRUE(isProtectedLocation(dir / "enlace" / "a.jpg"));
    EXPECT_FALSE(isProtectedLocation(dir / "otra" / "a.jpg"));
}

TEST(MovableSourceTest, RefusalsInOrderWithTheirTexts)
{
    TempDir dir;
    test::writeFile(dir / "buzon" / "a.jpg", "x");
    test::writeFile(dir / "Fototeca.photoslibrary" / "b.jpg", "x");
    fs::create_symlink(dir / "buzon" / "a.jpg", dir / "buzon" / "enlace.jpg");

    ScriptedFiles files;
    EXPECT_EQ(messageOf([&] { checkMovableSource("relativo/a.jpg", files); }),
              "Elige un archivo local para moverlo.");
    EXPECT_EQ(
        messageOf([&] { checkMovableSource(dir / "Fototeca.photoslibrary" / "b.jpg", files); }),
        "«b.jpg» pertenece a una aplicación o a una fototeca protegida. Ese archivo se conserva en su "
        "ubicación. Elige tus fotografías desde una carpeta del buzón; las fotos de demostración sirven "
        "para explorar la interfaz.");
    EXPECT_EQ(messageOf([&] { checkMovableSource(dir / "buzon" / "enlace.jpg", files); }),
              "«enlace.jpg» es un enlace. Elige la carpeta que contiene el archivo original.");
    // A missing file gets no sentence about the source: the system error itself comes through.
    EXPECT_THROW(checkMovableSource(dir / "buzon" / "falta.jpg", files), std::system_error);
    EXPECT_NO_THROW(checkMovableSource(dir / "buzon" / "a.jpg", files));

    // Either flag is enough by itself to count as locked.
    for (std::uint32_t flag : {std::uint32_t{FS_IMMUTABLE_FL}, std::uint32_t{FS_APPEND_FL}}) {
        files.flags = [flag](const fs::path&) { return flag; };
        EXPECT_EQ(
            messageOf([&] { checkMovableSource(dir / "buzon" / "a.jpg", files); }),
            "«a.jpg» está bloqueado. Desbloquéalo en el gestor de archivos antes de moverlo; no se cambió "
            "ningún archivo.");
    }
    // A file system without inode flags (vfat, NFS) has no locked files.
    files.flags = [](const fs::path&) { return std::nullopt; };
    // Replaces the append-only answer left by the loop, with which a.jpg would still be refused.
    EXPECT_NO_THROW(checkMovableSource(dir / "buzon" / "a.jpg", files));

    // A readable file in a read-only folder.
    files.accessible = [&](const fs::path& path, int mode) {
        // Refuses only questions about writing in the folder itself; every other answer is yes, so
        // the refusal can come only from the folder, not from the file.
        return !(path == dir / "buzon" && (mode & W_OK));
    };
    EXPECT_EQ(messageOf([&] { checkMovableSource(dir / "buzon" / "a.jpg", files); }),
              "ULV Fotos no tiene permiso para mover «a.jpg» desde su carpeta. Vuelve a elegir la carpeta de "
              "origen como buzón para autorizar lectura y escritura. Si está bloqueada o en un disco de solo "
              "lectura, revísala en el gestor de archivos. No se movió ningún archivo.");
    files.accessible = [&](const fs::path& path, int mode) {
        // The reverse case: the folder grants everything, but the file cannot be read. A fragment
        // of the text is enough, as the whole was compared above.
        return !(path.filename() == "a.jpg" && (mode & R_OK));
    };
    EXPECT_NE(messageOf([&] { checkMovableSource(dir / "buzon" / "a.jpg", files); }).find("no tiene permiso"),
              std::string::npos);
}

TEST(WritableDestinationTest, ProbesTheNearestExistingFolderAndLeavesNothing)
{
    TempDir dir;
    fs::create_directories(dir / "Fotos");
    ScriptedFiles files;
    // Neither "2024" nor "05" exists, so the probe goes into "Fotos". The check must not create
    // the missing folders either, which the empty folder below confirms.
    checkWritableDestination(dir / "Fotos" / "2024" / "05", files);
    ASSERT_EQ(files.probes.size(), 1u);
    EXPECT_EQ(files.probes[0].parent_path(), dir / "Fotos");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(files.probes[0].filename().string().rfind(".ulv-permission-", 0), 0u);
    EXPECT_TRUE(fs::is_empty(dir / "Fotos"));
    EXPECT_EQ(nearestExistingAncestor("/no-existe/a/b", files), fs::path("/"));
    // "x" does not exist, yet "x/.." cancels out in the text of the path, and the final slash does
    // not add a level.
    EXPECT_EQ(nearestExistingAncestor(dir / "Fotos" / "x" / ".." / "y/", files), dir / "Fotos");
}

TEST(WritableDestinationTest, FailuresNameTheFolderAndNeverReplaceAFile)
{
    TempDir dir;
    fs::create_directories(dir / "Fotos");
    const std::string expected = "ULV Fotos no puede escribir en «Fotos». Vuelve a elegir esa carpeta para "
                                 "autorizar el acceso, o elige una ubicación con permiso de escritura. No se "
                                 "movieron originales.";
    ScriptedFiles files;
    // A file already at the probe's name is refused, not replaced.
    files.beforeCreate = [](const fs::path& probe) { test::writeFile(probe, "ajeno"); };
    // The planted file makes the exclusive creation fail. One recorded probe means that no second
    // name was tried, and the content read afterwards shows the file was left as it was.
    EXPECT_EQ(messageOf([&] { checkWritableDestination(dir / "Fotos" / "2024", files); }), expected);
    ASSERT_EQ(files.probes.size(), 1u);
    EXPECT_EQ(test::readFile(files.probes[0]), "ajeno");
    fs::remove(files.probes[0]);

    // The first removal fails: tried once more, the folder is refused, and no probe stays.
    ScriptedFiles flaky;
    // The first removal throws EIO and the second reaches the disk: the probe is gone, yet the
    // folder is refused because it did not behave.
    flaky.failingRemovals = 1;
    EXPECT_EQ(messageOf([&] { checkWritableDestination(dir / "Fotos", flaky); }), expected);
    EXPECT_TRUE(fs::is_empty(dir / "Fotos"));

    fs::create_directories(dir / "Otro.app" / "x");
    // The files object still plants a file at any probe's name, which would lead to the other
    // message; getting this one shows that protection is decided before a probe is made.
    EXPECT_EQ(messageOf([&] { checkWritableDestination(dir / "Otro.app" / "x" / "2024", files); }),
              std::string(kProtectedDestinationMessage));
}

TEST(WritableDestinationTest, AFolderSwappedForALinkAfterTheProbeWasMadeLeavesNoProbeAnywhere)
{
    TempDir dir;
    fs::create_directories(dir / "Fotos");
    fs::create_directories(dir / "fuera");
    ScriptedFiles files;
    // Once the probe exists, "Fotos" becomes a link to "fuera" and the real folder gets another
    // name. A removal by path would look in "fuera" and leave the probe in "Fotos-aparte"; going
    // through the open folder finds it.
    files.afterCreate = [&](const fs::path&) {
        fs::rename(dir / "Fotos", dir / "Fotos-aparte");
        fs::create_directory_symlink(dir / "fuera", dir / "Fotos");
    };
    EXPECT_EQ(messageOf([&] { checkWritableDestination(dir / "Fotos" / "2024", files); }), "");
    EXPECT_TRUE(fs::is_empty(dir / "Fotos-aparte"));
    EXPECT_TRUE(fs::is_empty(dir / "fuera"));
}

// Thrown as a kill stops the process: no handler of the program's own takes it.
struct Killed
{};

// When another program checks the same folder, while this one makes its probe there.
enum class Moment
{
    afterTheProbeWasMadeAndTheProgramKilled,
    beforeTheProbeIsHeld, // the instant between its making and its lock
    beforeTheProbeIsRemoved,
};

struct ProbeSweepCase
{
    const char* name;
    Moment moment;
    // Which check the first program runs: probePublishingAt if true, checkWritableDestination if
    // false.
    bool publishing;
    bool minutesOld; // the probe was made long enough ago to be taken for a leftover, were it not held
    bool nextChecksPublishing = false; // the next program probes the folder as the studio's batch does
    // What was written into the killed program's probe before the next check: a probe is always
    // empty, so a file of its name with something in it is someone's own.
    std::string_view writtenInto = {};
};

class ProbeSweepTest : public ::testing::TestWithParam<ProbeSweepCase>
{};

// A probe a killed program left in the library goes with the next check of that folder; the probe of
// a program still on its way stays, whichever check comes and however long it takes.
TEST_P(ProbeSweepTest, TheNextCheckRemovesAKilledProgramsProbeAndNoOtherProbe)
{
    const ProbeSweepCase& c = GetParam();
    TempDir dir;
    const fs::path library = dir / "Fotos";
    fs::create_directories(library);
    fs::path probe;
    bool probeStayed = false;
    // Sets the modification time two minutes back, so a probe can look like a leftover without the
    // test having to wait.
    const auto makeOld = [&](const fs::path& file) {
        if (c.minutesOld) {
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(2));
        }
    };
    // Plays the second program. It uses the real file layer, not the scripted one, so its own
    // probe does not set off the hooks again. Whether the first probe stayed is noted at once,
    // before the first program goes on to remove it.
    const auto anotherProgramChecks = [&](const fs::path& made) {
        probe = made;
        makeOld(made);
        if (c.nextChecksPublishing) {
            probePublishingAt(OpenFolder(::open(library.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), library));
        } else {
            checkWritableDestination(library / "2024");
        }
        probeStayed = fs::exists(made);
    };
    ScriptedFiles files;
    switch (c.moment) {
    case Moment::afterTheProbeWasMadeAndTheProgramKilled:
        // The throw comes after the real creation and skips the removal, as a kill would.
        files.afterCreate = [&](const fs::path& made) {
            probe = made;
            throw Killed{};
        };
        break;
    case Moment::beforeTheProbeIsHeld:
        // At this point the creation has not yet returned, so the first program cannot have locked
        // its probe; in the "justMade" case only its recent time protects it.
        files.afterCreate = anotherProgramChecks;
        break;
    case Moment::beforeTheProbeIsRemoved:
        // Here the probe is held and, in these cases, looks two minutes old: the lock alone must
        // keep the other check from removing it.
        files.beforeRemove = anotherProgramChecks;
        break;
    }
    const auto check = [&] {
        if (c.publishing) {
            probePublishingAt(files.openFolder(library), files);
        } else {
            checkWritableDestination(library / "2024", files);
        }
    };

    if (c.moment == Moment::afterTheProbeWasMadeAndTheProgramKilled) {
        EXPECT_THROW(check(), Killed);
        ASSERT_TRUE(fs::exists(probe));
        if (!c.writtenInto.empty()) {
            // Writing renews the modification time, but anotherProgramChecks sets it back before
            // checking, so only the content can save the file. The temporary stream closes at the
            // end of the statement, with the text already written.
            std::ofstream(probe, std::ios::binary | std::ios::app) << c.writtenInto;
        }
        anotherProgramChecks(probe);
        // An empty leftover must be gone, and one with something in it must stay.
        EXPECT_EQ(probeStayed, !c.writtenInto.empty());
    } else {
        // The first program must finish without an error although another check ran halfway
        // through its own.
        EXPECT_EQ(messageOf([&] { check(); }), "");
        EXPECT_TRUE(probeStayed);
    }
    // Still empty if the hook did not run, in which case the test would have proved nothing.
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.filename().string().rfind(".ulv-permission-", 0), 0u);
    // Someone's own file is checked and taken away here, so that the last expectation holds for
    // every case and anything else found is a probe left behind.
    if (!c.writtenInto.empty() && fs::exists(probe)) {
        EXPECT_EQ(test::readFile(probe), c.writtenInto);
        fs::remove(probe);
    }
    EXPECT_TRUE(fs::is_empty(library));
}

// The two flags after the moment are publishing and minutesOld, and the optional third is
// nextChecksPublishing: "heldLongWhileABatchProbes" has false, true, true, an old probe of the
// writing check met by a publishing probe.
INSTANTIATE_TEST_SUITE_P(
    Moments, ProbeSweepTest,
    ::testing::Values(
        ProbeSweepCase{"killedAfterMakingIt", Moment::afterTheProbeWasMadeAndTheProgramKilled, false, true},
        ProbeSweepCase{"killedAfterMakingItThenABatchProbes", Moment::afterTheProbeWasMadeAndTheProgramKilled,
                       false, true, true},
        ProbeSweepCase{"heldLongWhileABatchProbes", Moment::beforeTheProbeIsRemoved, false, true, true},
        ProbeSweepCase{"justMade", Moment::beforeTheProbeIsHeld, false, false},
        ProbeSweepCase{"heldLong", Moment::beforeTheProbeIsRemoved, false, true},
        ProbeSweepCase{"heldLongUnderItsSecondName", Moment::beforeTheProbeIsRemoved, true, true},
        ProbeSweepCase{"killedAfterMakingItThenWrittenInto", Moment::afterTheProbeWasMadeAndTheProgramKilled,
                       false, true, false, "notas"},
        ProbeSweepCase{"killedAfterMakingItThenWrittenIntoThenABatchProbes",
                       Moment::afterTheProbeWasMadeAndTheProgramKilled, false, true, true, "notas"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanLocationsTest, OneProbePerDistinctFolderAndCancellation)
{
    TempDir dir;
    ImportPlan plan;
    plan.root = dir / "Fotos";
    fs::create_directories(plan.root);
    fs::create_directories(dir / "data");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        test::writeFile(dir / "buzon" / name, "x");
        ImportItem item;
        item.source = dir / "buzon" / name;
        item.destination = plan.root / "2023" / "07" / name;
        plan.items.push_back(item);
    }
    ScriptedFiles files;
    // Three sources in one inbox and three destinations in one month folder, plus the data
    // directory, come down to three folders to probe.
    checkPlanLocations(plan, dir / "data", CancellationToken(), files);
    EXPECT_EQ(files.probes.size(), 3u); // inbox, the month folder (probed in the library), data

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(checkPlanLocations(plan, dir / "data", cancelled, files), CancelledError);

    // One protected destination among three items is enough to refuse the whole plan.
    plan.items[1].destination = dir / "Paquete.app" / "b.jpg";
    EXPECT_EQ(messageOf([&] { checkPlanLocations(plan, dir / "data", CancellationToken(), files); }),
              std::string(kProtectedDestinationMessage));
}

struct PublishingCase
{
    const char* name;
    // An errno to answer with, or nothing to let the real call run in the temporary folder.
    std::optional<int> renameError;
    std::optional<int> linkError;
    const char* outcome; // "published", "unsupported" (the drive lacks both ways) or "failed"
};

class PublishingProbeTest : public ::testing::TestWithParam<PublishingCase>
{};

TEST_P(PublishingProbeTest, TellsADriveWithoutLinksFromOtherFailuresAndLeavesNothing)
{
    TempDir dir;
    fs::create_directories(dir / "Fotos");
    ScriptedFiles files;
    files.renameError = GetParam().renameError;
    files.linkError = GetParam().linkError;
    std::string outcome = "published";
    try {
        probePublishingAt(files.openFolder(dir / "Fotos"), files);
    } catch (const PublishingUnsupportedError&) {
        outcome = "unsupported";
    } catch (const std::system_error&) {
        outcome = "failed";
    }
    // An exception of another type would escape both handlers and fail the test.
    EXPECT_EQ(outcome, GetParam().outcome);
    EXPECT_TRUE(fs::is_empty(dir / "Fotos"));
}

// A link is tried only when the rename says the drive lacks the feature (EINVAL, ENOSYS). In
// "refused_rename" the real link would work, yet EACCES from the rename already means "failed".
// The same EACCES from the link, after EINVAL, means "unsupported", while EIO remains a failure.
INSTANTIATE_TEST_SUITE_P(Answers, PublishingProbeTest,
                         ::testing::Values(PublishingCase{"renamed", std::nullopt, std::nullopt, "published"},
                                           PublishingCase{"linked", EINVAL, std::nullopt, "published"}, // NFS
                                           PublishingCase{"exfat_fuse", EINVAL, EPERM, "unsupported"},
                                           PublishingCase{"no_rename2", ENOSYS, EOPNOTSUPP, "unsupported"},
                                           PublishingCase{"refused_rename", EACCES, std::nullopt, "failed"},
                                           // Drives that word their refusal of links otherwise.
                                           PublishingCase{"link_not_allowed", EINVAL, EACCES, "unsupported"},
                                           PublishingCase{"link_read_only", EINVAL, EROFS, "unsupported"},
                                           PublishingCase{"failed_link", EINVAL, EIO, "failed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlanLocationsTest, ADriveWithoutLinksIsRefusedOnlyWhereFilesArePublished)
{
    TempDir dir;
    ImportPlan plan;
    plan.root = dir / "Fotos";
    fs::create_directories(plan.root / "2023");
    fs::create_directories(dir / "data");
    test::writeFile(dir / "Buzón" / "a.jpg", "x");
    plan.items.push_back({});
    plan.items[0].source = dir / "Buzón" / "a.jpg";
    plan.items[0].destination = plan.root / "2023" / "07" / "a.jpg";
    plan.grantedRoots = {grantFolder(dir / "Buzón"), grantFolder(plan.root)};
    ScriptedFiles files;
    files.renameError = EINVAL;
    files.linkError = EPERM;

    // The drive refuses both ways of publishing, but this check only makes and removes a file, so
    // it passes.
    EXPECT_EQ(messageOf([&] { checkWritableDestination(dir / "data", files); }), "")
        << "the data directory only takes new files";
    EXPECT_EQ(
        messageOf([&] { checkPlanLocations(plan, dir / "data", CancellationToken(), files); }),
        "La unidad de «Buzón» no permite guardar archivos sin riesgo de reemplazar otros (sistema de "
        "archivos sin enlaces ni renombrado sin reemplazo). Elige para el buzón y la biblioteca carpetas de "
        "otra unidad. No se movieron originales.");
    // The first probe is from the direct check above, so the plan check made just one: it stopped
    // at the inbox, before the library and the data directory.
    EXPECT_EQ(files.probes.size(), 2u) << "the data directory's, then the inbox's, and no other";
    EXPECT_EQ(test::readFile(dir / "Buzón" / "a.jpg"), "x");
    EXPECT_EQ(fs::directory_iterator(dir / "Buzón")->path().filename(), "a.jpg");
    EXPECT_TRUE(fs::is_empty(dir / "data"));
}

TEST(FreeSpaceTest, RequirementsPerVolume)
{
    constexpr std::int64_t GB = 1000LL * 1000 * 1000;
    TempDir dir;
    fs::create_directories(dir / "Fotos");
    fs::create_directories(dir / "data");
    ScriptedFiles files;
    files.volumes = {{dir / "Fotos", "1"}, {dir / "data", "1"}};
    files.capacities = {{"1", 10 * GB}};
    // On one shared volume the batch counts three times: 3 × 4 GB = 12 GB, more than the 10 GB
    // there are.
    EXPECT_EQ(
        messageOf([&] { checkFreeSpace(dir / "Fotos", dir / "data", 4 * GB, files); }),
        "Falta espacio para respaldar y preparar el lote. Se necesitan aproximadamente 12 GB; hay 10 GB "
        "disponibles. No se movieron archivos.");

    files.volumes = {{dir / "Fotos", "1"}, {dir / "data", "2"}};
    files.capacities = {{"1", 10 * GB}, {"2", 10 * GB}};
    // The same 10 GB are enough on each volume once the needs are split between two.
    EXPECT_NO_THROW(checkFreeSpace(dir / "Fotos", dir / "data", 4 * GB, files));

    // Short on the library's volume only.
    files.capacities = {{"1", 3 * GB}, {"2", 10 * GB}};
    // "2024/01" does not exist and only "Fotos" has a volume here, so the answer must come from
    // the nearest existing folder: 3 GB where 4 are needed.
    EXPECT_EQ(messageOf([&] { checkFreeSpace(dir / "Fotos" / "2024" / "01", dir / "data", 4 * GB, files); }),
              "No hay espacio suficiente en el destino: se necesitan 4 GB. No se movieron archivos.");

    // An unknown volume counts as another one, and an unknown capacity passes.
    files.volumes = {{dir / "data", "2"}};
    files.capacities = {{"2", 9 * GB}};
    // 9 GB is less than the 12 a shared volume would need, so passing shows that the library was
    // taken to be elsewhere.
    EXPECT_NO_THROW(checkFreeSpace(dir / "Fotos", dir / "data", 4 * GB, files));

    files.volumes = {{dir / "Fotos", "1"}, {dir / "data", "2"}};
    files.capacities = {{"1", 0}, {"2", 0}};
    files.capacityQueries.clear();
    // With nothing to store, no free bytes are enough, and the library's volume is not even asked:
    // the one query is for the data directory.
    EXPECT_NO_THROW(checkFreeSpace(dir / "Fotos", dir / "data", 0, files));
    EXPECT_EQ(files.capacityQueries, std::vector<fs::path>{dir / "data"});
}

TEST(FreeSpaceTest, ByteCountsAsFileSizes)
{
    // Units are steps of 1000, with a decimal comma and no trailing zeros. The unit is chosen
    // after rounding: 999499 gives "999 kB", but 999999 would round to 1000 kB and so becomes "1
    // MB". Kilobytes are whole (34567 gives 35), while 12345678901 keeps two decimals as "12,35
    // GB".
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 bytes"},          {1, "1 byte"},
        {999, "999 bytes"},      {1000, "1 kB"},
        {34567, "35 kB"},        {999499, "999 kB"},
        {999999, "1 MB"},        {4200000, "4,2 MB"},
        {12000000000, "12 GB"},  {12345678901, "12,35 GB"},
        {3000000000000, "3 TB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(formatByteCount(bytes), text) << bytes;
    }
}

} // namespace
} // namespace ulv
