#include "OrganizerFixtures.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "organizer/MoveChecks.h"
#include "organizer/OrganizationPlanner.h"
#include "platform/IcuDates.h"
#include "platform/Sha256.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <linux/magic.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return appCalendar().date(year, month, day, hour, minute, second);
}

std::string text(Date date)
{
    return PhotoDateCache::shared().formatDisplayDate(date, "yyyy-MM-dd HH:mm:ss");
}

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(DropTargetDateTest, PartsAboveThePrecisionComeFromTheTarget)
{
    struct Case
    {
        std::optional<Date> photo;
        Date target;
        DropPrecision precision;
        std::string expected;
    };
    const Date leapDay = utc(2020, 2, 29, 14, 5, 9);
    const std::vector<Case> cases = {
        {leapDay, utc(2023, 1, 1), DropPrecision::year, "2023-02-28 14:05:09"},
        {leapDay, utc(2024, 6, 1), DropPrecision::year, "2024-02-29 14:05:09"},
        {leapDay, utc(2023, 4, 1), DropPrecision::month, "2023-04-29 14:05:09"},
        {leapDay, utc(2023, 2, 1), DropPrecision::month, "2023-02-28 14:05:09"},
        {utc(2019, 8, 31, 1, 2, 3), utc(2023, 9, 1), DropPrecision::month, "2023-09-30 01:02:03"},
        // Week of Wednesday 7 June 2023 (Monday 5 to Sunday 11); a photo taken on a Sunday.
        {utc(2022, 1, 2, 8, 30, 0), utc(2023, 6, 7, 12), DropPrecision::week, "2023-06-11 08:30:00"},
        {utc(2022, 1, 3, 8, 30, 0), utc(2023, 6, 7, 12), DropPrecision::week, "2023-06-05 08:30:00"},
        // A week that straddles the new year keeps the chosen day's own year and month.
        {utc(2022, 1, 2, 7, 0, 0), utc(2020, 12, 30), DropPrecision::week, "2021-01-03 07:00:00"},
        {utc(2020, 3, 3, 18, 42, 17), utc(2023, 5, 1), DropPrecision::day, "2023-05-01 18:42:17"},
        {utc(2020, 3, 3, 18, 42, 17), utc(2023, 5, 1, 10), DropPrecision::hour, "2023-05-01 10:42:17"},
        {utc(2020, 3, 3, 18, 42, 17), utc(2023, 5, 1, 10, 15), DropPrecision::minute, "2023-05-01 10:15:17"},
        {std::nullopt, Date{utc(2023, 5, 1, 10, 15, 30).seconds + 0.75}, DropPrecision::month,
         "2023-05-01 10:15:30"},
    };
    for (const auto& c : cases) {
        const Date result = dropTargetDate(c.photo, c.target, c.precision);
        EXPECT_EQ(text(result), c.expected)
            << rawValue(c.precision) << " " << (c.photo ? text(*c.photo) : "-");
        EXPECT_EQ(result.seconds, std::floor(result.seconds));
    }
}

// A library and inbox of fake photos, planned with the fast stand-ins.
struct PlannerFixture
{
    TempDir dir;
    fs::path root;
    fs::path inbox;
    std::map<std::string, std::function<std::optional<PhotoAsset>(const fs::path&, bool)>> readers;
    // Files are read on several threads at once.
    std::mutex readsMutex;
    std::vector<std::pair<std::string, bool>> reads; // file name, quick, in the order they were made
    std::size_t primings = 0;                        // slices primed so far
    std::map<std::string, std::size_t> primingsBeforeRead;
    std::function<ScanResult(const fs::path&, const CancellationToken&)> scan;
    FileOperations* files = &realFileOperations();
    CaptureDatePriming prime;
    std::vector<std::pair<int, int>> progress;
    std::vector<HeldOriginal> held;

    PlannerFixture() : root(fs::canonical(dir.path()) / "Fotos"), inbox(fs::canonical(dir.path()) / "Buzón")
    {
        fs::create_directories(root);
        fs::create_directories(inbox);
    }

    fs::path photo(const fs::path& path, const std::string& capture)
    {
        test::writeFile(path, test::fakePhotoContent(path.filename().string(), capture));
        return path;
    }

    ImportPlan plan(const std::vector<fs::path>& sources, ImportDateMode mode, Date target = utc(2023, 7, 1),
                    DropPrecision precision = DropPrecision::month)
    {
        PlannerServices services;
        services.files = files;
        services.readAsset = [this](const fs::path& file, const fs::path& folder, bool quick) {
            {
                const std::lock_guard lock(readsMutex);
                reads.emplace_back(file.filename().string(), quick);
                primingsBeforeRead.emplace(file.filename().string(), primings);
            }
            const auto special = readers.find(file.filename().string());
            if (special != readers.end()) {
                return special->second(file, quick);
            }
            return test::fakeAssetReader()(file, folder, quick);
        };
        services.scanFolder = scan;
        services.primeCaptureDates = prime ? CaptureDatePriming([this](const std::vector<fs::path>& batch,
                                                                       const CancellationToken& stop) {
            prime(batch, stop);
            const std::lock_guard lock(readsMutex);
            ++primings;
        })
                                           : nullptr;
        return planOrganization(
            sources, root, target, precision, nullptr, mode,
            [this](int done, int total) { progress.emplace_back(done, total); }, CancellationToken(),
            services, held);
    }
};

std::vector<std::string> destinationsUnder(const ImportPlan& plan, const fs::path& root)
{
    std::vector<std::string> names;
    for (const auto& item : plan.items) {
        names.push_back(item.destination.path().lexically_relative(root).string());
    }
    return names;
}

TEST(PlannerTest, ClashesWithExistingFilesAndWithinThePlanGetNumbers)
{
    PlannerFixture f;
    f.photo(f.root / "2023" / "07" / "IMG_1.JPG", "2023:07:09 09:09:09");
    const auto a = f.photo(f.inbox / "a" / "IMG_1.JPG", "2019:01:01 10:00:00");
    const auto b = f.photo(f.inbox / "b" / "IMG_1.JPG", "2019:01:02 10:00:00");
    const auto c = f.photo(f.inbox / "c" / "IMG_1.JPG", "2019:01:03 10:00:00");
    const auto plan = f.plan({a, b, c}, ImportDateMode::assignedDate);
    EXPECT_EQ(
        destinationsUnder(plan, f.root),
        (std::vector<std::string>{"2023/07/IMG_1-2.JPG", "2023/07/IMG_1-3.JPG", "2023/07/IMG_1-4.JPG"}));
    EXPECT_EQ(text(plan.items[0].assigned), "2023-07-01 10:00:00");
    // Names that differ only in letter case are kept on a file system that tells them apart.
    const auto lower = f.photo(f.inbox / "d" / "img_1.jpg", "2019:01:04 10:00:00");
    EXPECT_EQ(destinationsUnder(f.plan({lower}, ImportDateMode::assignedDate), f.root),
              std::vector<std::string>{"2023/07/img_1.jpg"});
}

TEST(PlannerTest, ANameAtTheLengthLimitIsShortenedToTakeItsNumber)
{
    PlannerFixture f;
    // 255 bytes with the extension; "-2" must cut the stem, and not inside the two bytes of "ñ".
    const std::string name = std::string(248, 'a') + "ñb.jpg";
    ASSERT_EQ(name.size(), 255u);
    f.photo(f.root / "2023" / "07" / name, "2023:07:09 09:09:09");
    const auto dropped = f.photo(f.inbox / name, "2019:01:01 10:00:00");
    const auto plan = f.plan({dropped}, ImportDateMode::assignedDate);
    EXPECT_EQ(destinationsUnder(plan, f.root),
              std::vector<std::string>{"2023/07/" + std::string(248, 'a') + "-2.jpg"});
}

// The real layer, except that the destination paths of files named "larga..." are too long.
class TooLongDestinations : public FileOperations
{
public:
    explicit TooLongDestinations(fs::path root) : m_root(std::move(root)) {}
    std::optional<FileStatus> linkStatus(const fs::path& path) override
    {
        if (path.native().starts_with(m_root.native() + "/") &&
            path.filename().string().starts_with("larga")) {
            throw std::system_error(ENAMETOOLONG, std::generic_category(), "lstat");
        }
        return FileOperations::linkStatus(path);
    }

private:
    fs::path m_root;
};

TEST(PlannerTest, AFileWhoseDestinationPathIsTooLongIsLeftOutByName)
{
    for (const auto mode : {ImportDateMode::assignedDate, ImportDateMode::captureMetadata}) {
        PlannerFixture f;
        TooLongDestinations files(f.root);
        f.files = &files;
        const auto longOne = f.photo(f.inbox / "larga.jpg", "2019:01:01 10:00:00");
        const auto shortOne = f.photo(f.inbox / "corta.jpg", "2019:01:02 10:00:00");
        const auto plan = f.plan({longOne, shortOne}, mode);
        ASSERT_EQ(plan.items.size(), 1u);
        EXPECT_EQ(plan.items[0].source.filename(), "corta.jpg");
        ASSERT_EQ(plan.skipped.size(), 1u);
        EXPECT_EQ(plan.skipped[0].source.filename(), "larga.jpg");
        EXPECT_EQ(plan.skipped[0].reason, skip_reason::nameTooLong);
    }
}

// A destination volume that folds letter case (vfat, exFAT): a case-only clash gets a number
// instead of failing the whole batch when it is published.
class CaseFoldingVolume : public FileOperations
{
public:
    std::optional<std::int64_t> fileSystemType(const fs::path&) override { return MSDOS_SUPER_MAGIC; }
    std::vector<DirectoryEntry> listDirectory(const fs::path&) override { return {}; }
};

TEST(PlannerTest, CaseOnlyClashesOnACaseFoldingVolume)
{
    PlannerFixture f;
    CaseFoldingVolume volume;
    f.files = &volume;
    const auto upper = f.photo(f.inbox / "a" / "IMG_1.JPG", "2019:01:01 10:00:00");
    const auto lower = f.photo(f.inbox / "b" / "img_1.jpg", "2019:01:02 10:00:00");
    const auto plan = f.plan({upper, lower}, ImportDateMode::assignedDate);
    EXPECT_EQ(destinationsUnder(plan, f.root),
              (std::vector<std::string>{"2023/07/IMG_1.JPG", "2023/07/img_1-2.jpg"}));
}

TEST(PlannerTest, CaseSensitivityIsAskedOfTheFileSystem)
{
    TempDir dir;
    test::writeFile(dir / "Fotos" / "Foto.jpg", "x");
    EXPECT_FALSE(namesFoldCase(dir / "Fotos" / "2023" / "07"));
    CaseFoldingVolume volume;
    EXPECT_TRUE(namesFoldCase(dir / "Fotos", volume));

    // An entry whose case-swapped name is the same file tells a folding folder.
    class SameFileForAnyCase : public FileOperations
    {
    public:
        std::optional<FileStatus> linkStatus(const fs::path& path) override
        {
            auto lower = path.filename().string();
            for (auto& ch : lower) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            return FileOperations::linkStatus(path.parent_path() /
                                              (lower == "foto.jpg" ? "Foto.jpg" : path.filename().string()));
        }
    } folding;
    EXPECT_TRUE(namesFoldCase(dir / "Fotos", folding));
}

TEST(PlannerTest, AFileAlreadyAtItsPlaceKeepsIt)
{
    PlannerFixture f;
    const auto here = f.photo(f.root / "2023" / "07" / "aqui.jpg", "2023:07:05 10:00:00");
    f.photo(f.inbox / "aqui.jpg", "2023:07:06 10:00:00");
    const auto plan = f.plan({here, f.inbox / "aqui.jpg"}, ImportDateMode::captureMetadata);
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.items[0].destination, here);
    EXPECT_EQ(plan.items[1].destination, f.root / "2023" / "07" / "aqui-2.jpg");
}

TEST(PlannerTest, RecordsEveryFieldAndTheFileAccess)
{
    PlannerFixture f;
    const auto source = f.inbox / "clip.mov";
    test::writeFile(source, test::fakePhotoContent("clip", "2023:07:04 10:00:00", std::string("+02:00")));
    const auto plan = f.plan({source}, ImportDateMode::captureMetadata, utc(2024, 2, 2), DropPrecision::day);
    EXPECT_EQ(plan.root, f.root);
    EXPECT_EQ(plan.precision, DropPrecision::day);
    EXPECT_EQ(plan.target, utc(2024, 2, 2));
    EXPECT_EQ(plan.dateMode, ImportDateMode::captureMetadata);
    EXPECT_TRUE(plan.grantedRoots.empty());
    EXPECT_FALSE(plan.personalGroupName);
    ASSERT_TRUE(plan.fileAccess);
    EXPECT_EQ(plan.fileAccess->active(), (std::vector<fs::path>{source, f.root}));
    ASSERT_EQ(plan.items.size(), 1u);
    const auto& item = plan.items[0];
    EXPECT_EQ(item.source, source);
    EXPECT_EQ(item.destination, f.root / "2023" / "07" / "clip.mov");
    EXPECT_EQ(item.originalHash, sha256Hex(test::readFile(source)));
    EXPECT_EQ(item.originalDate, "2023:07:04 10:00:00");
    EXPECT_EQ(item.assigned, utc(2023, 7, 4, 10));
    EXPECT_EQ(item.timezone, "+02:00");
    EXPECT_EQ(item.sourceBytes, static_cast<std::int64_t>(fs::file_size(source)));
    EXPECT_EQ(item.dateSource, "Sin fecha de captura");
    // The automatic arrangement reads quickly first, then fully.
    EXPECT_EQ(f.reads, (std::vector<std::pair<std::string, bool>>{{"clip.mov", true}, {"clip.mov", false}}));
}

TEST(PlannerTest, SkipReasonsOfTheAutomaticArrangement)
{
    PlannerFixture f;
    const auto asset = [](std::optional<std::string> capture) {
        PhotoAsset a;
        a.kind = "JPG";
        a.sha256 = std::string(64, 'a');
        a.original.captureText = std::move(capture);
        return a;
    };
    f.readers["ilegible.jpg"] = [](const fs::path&, bool) { return std::nullopt; };
    f.readers["dañada.jpg"] = [&](const fs::path&, bool) {
        auto a = asset("2023:07:01 10:00:00");
        a.state = AssetState::damaged;
        return std::optional<PhotoAsset>(a);
    };
    f.readers["sin-verificar.jpg"] = [&](const fs::path&, bool) {
        auto a = asset("2023:07:01 10:00:00");
        a.original.dateMetadataVerified = false;
        return std::optional<PhotoAsset>(a);
    };
    f.readers["contradictoria.jpg"] = [&](const fs::path&, bool) {
        auto a = asset("2023:07:01 10:00:00");
        a.original.captureCandidates = std::vector<CaptureDateCandidate>{
            {"2023:07:01 10:00:00", "EXIF · DateTimeOriginal", std::nullopt, false},
            {"2021:01:01 10:00:00", "XMP · CreateDate", std::nullopt, false}};
        return std::optional<PhotoAsset>(a);
    };
    f.readers["sin-fecha.jpg"] = [&](const fs::path&, bool) {
        return std::optional<PhotoAsset>(asset(std::nullopt));
    };
    f.readers["ilegible-fecha.jpg"] = [&](const fs::path&, bool) {
        return std::optional<PhotoAsset>(asset("2023:02:30 10:00:00"));
    };
    f.readers["cambiada.jpg"] = [&](const fs::path&, bool quick) {
        return std::optional<PhotoAsset>(asset(quick ? "2023:07:01 10:00:00" : "2023:07:01 10:00:01"));
    };
    std::vector<fs::path> sources;
    for (const char* name : {"ilegible.jpg", "dañada.jpg", "sin-verificar.jpg", "contradictoria.jpg",
                             "sin-fecha.jpg", "ilegible-fecha.jpg", "cambiada.jpg"}) {
        sources.push_back(f.photo(f.inbox / name, "2023:07:01 10:00:00"));
    }
    // With only skipped files there is no plan.
    EXPECT_EQ(messageOf([&] { f.plan(sources, ImportDateMode::captureMetadata); }),
              "Ningún archivo pendiente tiene una fecha de captura válida en sus metadatos. Permanecen en el "
              "buzón; puedes arrastrarlos a una fecha para asignársela.");
    sources.push_back(f.photo(f.inbox / "buena.jpg", "2023:07:01 10:00:00"));
    const auto plan = f.plan(sources, ImportDateMode::captureMetadata);
    ASSERT_EQ(plan.items.size(), 1u);
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const auto& s : plan.skipped) {
        skipped.emplace_back(s.source.filename().string(), s.reason);
    }
    EXPECT_EQ(skipped,
              (std::vector<std::pair<std::string, std::string>>{
                  {"ilegible.jpg", "No tiene una lectura válida"},
                  {"dañada.jpg", "No tiene una lectura válida"},
                  {"sin-verificar.jpg", "No se pudieron verificar las fechas; revisar antes de acomodar"},
                  {"contradictoria.jpg", "Fechas de captura contradictorias; revisar antes de acomodar"},
                  {"sin-fecha.jpg", "Sin fecha de captura en los metadatos"},
                  {"ilegible-fecha.jpg", "Sin fecha de captura en los metadatos"},
                  {"cambiada.jpg", "No se pudo verificar la fotografía y su fecha"},
              }));
}

TEST(PlannerTest, AssignedDatesPlanFilesWithoutDateAndLeaveUnreadableOnesInTheInbox)
{
    PlannerFixture f;
    f.readers["sin-fecha.jpg"] = [](const fs::path& file, bool quick) {
        auto a = test::fakeAssetReader()(file, file.parent_path(), quick);
        a->original.captureText.reset();
        return a;
    };
    const auto undated = f.photo(f.inbox / "sin-fecha.jpg", "x");
    const auto plan = f.plan({undated}, ImportDateMode::assignedDate, utc(2023, 7, 9, 8, 7, 6));
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].assigned, utc(2023, 7, 9, 8, 7, 6));

    // One unreadable file among readable ones no longer holds the others back: it stays in the
    // inbox with its reason, as in the automatic arrangement.
    f.readers["rota.jpg"] = [](const fs::path&, bool) { return std::nullopt; };
    f.readers["dañada.jpg"] = [](const fs::path& file, bool quick) {
        auto a = test::fakeAssetReader()(file, file.parent_path(), quick);
        a->state = AssetState::damaged;
        return a;
    };
    const auto broken = f.photo(f.inbox / "rota.jpg", "2023:07:01 10:00:00");
    const auto damaged = f.photo(f.inbox / "dañada.jpg", "2023:07:01 10:00:00");
    const auto good = f.photo(f.inbox / "buena.jpg", "2023:07:02 10:00:00");
    const auto mixed = f.plan({broken, undated, damaged, good}, ImportDateMode::assignedDate);
    std::vector<fs::path> planned;
    for (const auto& item : mixed.items) {
        planned.push_back(item.source);
    }
    EXPECT_EQ(planned, (std::vector<fs::path>{undated, good}));
    std::vector<std::pair<fs::path, std::string>> skipped;
    for (const auto& s : mixed.skipped) {
        skipped.emplace_back(s.source, s.reason);
    }
    EXPECT_EQ(skipped,
              (std::vector<std::pair<fs::path, std::string>>{{broken, "No tiene una lectura válida"},
                                                             {damaged, "No tiene una lectura válida"}}));

    // With nothing readable there is no plan, and every unreadable file is named.
    const auto other = f.photo(f.inbox / "otra rota.jpg", "2023:07:01 10:00:00");
    f.readers["otra rota.jpg"] = f.readers["rota.jpg"];
    f.progress.clear();
    EXPECT_EQ(messageOf([&] {
                  f.plan({broken, damaged, other}, ImportDateMode::assignedDate);
              }),
              "No se pueden organizar «rota.jpg», «dañada.jpg» y «otra rota.jpg»: no tienen una lectura "
              "válida. Permanecen en el buzón.");
    EXPECT_EQ(f.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(messageOf([&] { f.plan({broken}, ImportDateMode::assignedDate); }),
              "No se puede organizar «rota.jpg»: no tiene una lectura válida. Permanece en el buzón.");
}

class HeldFiles : public ::testing::TestWithParam<ImportDateMode>
{};

// A file that an unfinished operation holds (at its original's place, with its content) is left out
// in both date modes, and alone it ends planning with a refusal that names it; another file at such a
// place is planned.
TEST_P(HeldFiles, AreLeftOutAndNamedWhenNothingElseGoes)
{
    PlannerFixture f;
    const auto held = f.photo(f.inbox / "f129.jpg", "2023:07:01 10:00:00");
    const auto other = f.photo(f.inbox / "f130.jpg", "2023:07:02 10:00:00");
    f.held = {{held, test::fakeAssetReader()(held, f.inbox, false)->sha256}, {other, "otro contenido"}};
    const auto plan = f.plan({held, other}, GetParam());
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].source.path(), other);
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_EQ(plan.skipped[0].source, held);
    EXPECT_EQ(plan.skipped[0].reason, skip_reason::heldByUnfinishedOperation);
    EXPECT_EQ(messageOf([&] { f.plan({held}, GetParam()); }),
              "No se organizó «f129.jpg»: una organización anterior que se interrumpió antes de terminar lo "
              "dejó pendiente. Ábrela en Historial, donde aparece como «Requiere revisión», y restáurala "
              "primero.");
}

INSTANTIATE_TEST_SUITE_P(DateModes, HeldFiles,
                         ::testing::Values(ImportDateMode::assignedDate, ImportDateMode::captureMetadata),
                         [](const auto& param) {
                             return std::string(param.param == ImportDateMode::assignedDate
                                                    ? "assignedDate"
                                                    : "captureMetadata");
                         });

// A file held by the journal of an unfinished operation, in the state that journal was left in.
struct HeldBy
{
    const char* name;
    std::string_view journalState;
    std::string_view reason;
};

struct HoldingCase
{
    const char* name;
    std::vector<HeldBy> held;
    const char* refusal;
};

class HeldFilesWording : public ::testing::TestWithParam<HoldingCase>
{};

// The reason a held file stays and the refusal of a plan of such files alone say what holds it: an
// organisation cut short, or a restore that was cut short or stopped, which is run again.
TEST_P(HeldFilesWording, SayWhetherAnOrganisationOrARestoreHoldsThem)
{
    const HoldingCase& c = GetParam();
    PlannerFixture f;
    std::vector<ChangeJournal> journals;
    std::vector<fs::path> held;
    for (const HeldBy& file : c.held) {
        held.push_back(f.photo(f.inbox / file.name, "2023:07:01 10:00:00"));
        ChangeRecord record;
        record.id = Uuid::random();
        record.source = held.back();
        record.destination = f.root / "2023" / "07" / file.name;
        record.beforeHash = test::fakeAssetReader()(held.back(), f.inbox, false)->sha256;
        record.state = std::string(record_state::committed);
        ChangeJournal journal;
        journal.id = Uuid::random();
        journal.state = std::string(file.journalState);
        journal.records = {record};
        journals.push_back(journal);
    }
    f.held = originalsHeldByUnfinishedJournals(journals);
    std::vector<fs::path> sources = held;
    sources.push_back(f.photo(f.inbox / "libre.jpg", "2023:07:02 10:00:00"));

    const auto plan = f.plan(sources, ImportDateMode::captureMetadata);
    ASSERT_EQ(plan.items.size(), 1u);
    ASSERT_EQ(plan.skipped.size(), c.held.size());
    for (std::size_t i = 0; i < c.held.size(); ++i) {
        EXPECT_EQ(plan.skipped[i].source, held[i]);
        EXPECT_EQ(plan.skipped[i].reason, c.held[i].reason);
    }
    EXPECT_EQ(messageOf([&] { f.plan(held, ImportDateMode::captureMetadata); }), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, HeldFilesWording,
    ::testing::Values(
        HoldingCase{
            "organisationCutShort",
            {{"a.jpg", journal_state::committing, skip_reason::heldByUnfinishedOperation}},
            "No se organizó «a.jpg»: una organización anterior que se interrumpió antes de terminar lo "
            "dejó pendiente. Ábrela en Historial, donde aparece como «Requiere revisión», y "
            "restáurala primero."},
        HoldingCase{"restoreCutShort",
                    {{"a.jpg", journal_state::restoring, skip_reason::heldByUnfinishedRestore}},
                    "No se organizó «a.jpg»: una restauración anterior que se interrumpió antes de terminar "
                    "lo dejó pendiente. Ábrela en Historial, donde aparece como «Requiere revisión», y "
                    "vuelve a restaurarla primero."},
        HoldingCase{"restoreStopped",
                    {{"a.jpg", journal_state::restoreStopped, skip_reason::heldByUnfinishedRestore},
                     {"b.jpg", journal_state::restoreStopped, skip_reason::heldByUnfinishedRestore}},
                    "No se organizaron «a.jpg» y «b.jpg»: una restauración anterior que se interrumpió antes "
                    "de terminar los dejó pendientes. Ábrela en Historial, donde aparece como «Requiere "
                    "revisión», y vuelve a restaurarla primero."},
        HoldingCase{
            "oneOfEach",
            {{"a.jpg", journal_state::restoring, skip_reason::heldByUnfinishedRestore},
             {"b.jpg", journal_state::committing, skip_reason::heldByUnfinishedOperation}},
            "No se organizó «b.jpg»: una organización anterior que se interrumpió antes de terminar lo "
            "dejó pendiente. Ábrela en Historial, donde aparece como «Requiere revisión», y "
            "restáurala primero. No se organizó «a.jpg»: una restauración anterior que se "
            "interrumpió antes de terminar lo dejó pendiente. Ábrela en Historial, donde aparece "
            "como «Requiere revisión», y vuelve a restaurarla primero."}),
    [](const ::testing::TestParamInfo<HoldingCase>& tested) { return std::string(tested.param.name); });

TEST(PlannerTest, AFileWhoseNameIsNotTextIsNeverPlanned)
{
    // The catalog's JSON text could not record the name.
    PlannerFixture f;
    const auto good = f.photo(f.inbox / "buena.jpg", "2023:07:01 10:00:00");
    const auto bad = f.photo(f.inbox / "foto\xff.jpg", "2023:07:02 10:00:00");
    EXPECT_EQ(messageOf([&] {
                  f.plan({good, bad, good}, ImportDateMode::assignedDate);
              }),
              "No se puede organizar «foto\uFFFD.jpg»: su nombre no es texto válido y no se podría guardar "
              "en el índice. Cámbiale el nombre y vuelve a arrastrarlo.");
    // Progress is reported for the candidate whose error ends planning, too, and for none after it.
    EXPECT_EQ(f.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
    f.progress.clear();

    const auto plan = f.plan({bad, good}, ImportDateMode::captureMetadata);
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].source, good);
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_EQ(plan.skipped[0].source, bad);
    EXPECT_EQ(plan.skipped[0].reason, "El nombre no es texto válido; renombrar antes de acomodar");
    EXPECT_EQ(std::count_if(f.reads.begin(), f.reads.end(),
                            [](const auto& read) { return read.first == "foto\xff.jpg"; }),
              0);
}

TEST(PlannerTest, DuplicatesLinksAndFolders)
{
    PlannerFixture f;
    const auto a = f.photo(f.inbox / "a.jpg", "2023:07:01 10:00:00");
    const auto b = f.photo(f.inbox / "sub" / "b.jpg", "2023:07:02 10:00:00");
    fs::create_symlink(a, f.inbox / "enlace.jpg");
    f.scan = [&](const fs::path& folder, const CancellationToken&) {
        ScanResult result;
        for (const char* relative : {"a.jpg", "sub/b.jpg"}) {
            PhotoAsset asset;
            asset.relativePath = relative;
            result.assets.push_back(asset);
        }
        PhotoAsset damaged;
        damaged.relativePath = "sub/dañada.jpg";
        damaged.state = AssetState::damaged;
        result.assets.push_back(damaged);
        EXPECT_EQ(folder, f.inbox);
        return result;
    };
    const auto plan = f.plan({a, f.inbox / "enlace.jpg", f.inbox, a, f.inbox / "sub" / ".." / "a.jpg"},
                             ImportDateMode::captureMetadata);
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.items[0].source, a);
    EXPECT_EQ(plan.items[1].source, b);
    EXPECT_EQ(f.progress.back(), std::make_pair(5, 5)); // a, the folder's a and b, a again, a once more

    EXPECT_EQ(messageOf([&] { f.plan({f.inbox / "enlace.jpg"}, ImportDateMode::assignedDate); }),
              "No se encontraron fotografías o vídeos compatibles en lo que arrastraste.");
    EXPECT_EQ(messageOf([&] { f.plan({}, ImportDateMode::assignedDate); }),
              "No se encontraron fotografías o vídeos compatibles en lo que arrastraste.");

    f.scan = [](const fs::path&, const CancellationToken&) {
        ScanResult result;
        result.complete = false;
        result.unreadableFolders = 1;
        return result;
    };
    EXPECT_EQ(messageOf([&] { f.plan({f.inbox}, ImportDateMode::assignedDate); }),
              "No se pudo leer completa la carpeta que arrastraste.");
}

TEST(PlannerTest, PrimesCaptureDatesBeforeEachSliceOfCandidates)
{
    PlannerFixture f;
    std::vector<fs::path> sources;
    for (int i = 0; i < 130; ++i) {
        sources.push_back(f.photo(f.inbox / ("IMG_" + std::to_string(i) + ".jpg"), "2023:07:01 10:00:00"));
    }
    sources.push_back(sources.front()); // already handled: neither primed nor read again
    std::vector<std::vector<fs::path>> primed;
    f.prime = [&](const std::vector<fs::path>& files, const CancellationToken&) { primed.push_back(files); };

    f.plan(sources, ImportDateMode::assignedDate);

    const std::vector<fs::path> first(sources.begin(), sources.begin() + 128);
    const std::vector<fs::path> second(sources.begin() + 128, sources.begin() + 130);
    EXPECT_EQ(primed, (std::vector<std::vector<fs::path>>{first, second}));
    ASSERT_EQ(f.reads.size(), 130u);
    // No file is read before the run of its own slice; the next slice's run may overlap the reads.
    for (int i = 0; i < 130; ++i) {
        const std::string name = "IMG_" + std::to_string(i) + ".jpg";
        EXPECT_GT(f.primingsBeforeRead.at(name), i < 128 ? 0u : 1u) << name;
    }

    // A stand-in reader without a priming of its own must not start the real tool.
    f.prime = nullptr;
    const std::size_t runsBefore = CaptureMetadataReader::shared().toolRunCount();
    f.plan(sources, ImportDateMode::assignedDate);
    EXPECT_EQ(CaptureMetadataReader::shared().toolRunCount(), runsBefore);
}

TEST(PlannerTest, ProtectedPlacesAndFoldersLeadingOutside)
{
    PlannerFixture f;
    const auto a = f.photo(f.inbox / "a.jpg", "2023:07:01 10:00:00");
    const auto library =
        f.photo(f.dir / "Fotos.photoslibrary" / "originals" / "x.jpg", "2023:07:01 10:00:00");
    try {
        f.plan({a, library}, ImportDateMode::assignedDate);
        ADD_FAILURE() << "no error";
    } catch (const CatalogError& error) {
        EXPECT_EQ(error.errorCase(), CatalogError::Case::photosLibrary);
    }

    const auto appRoot = f.dir / "Programa.app" / "Fotos";
    fs::create_directories(appRoot);
    EXPECT_EQ(messageOf([&] {
                  planOrganization({a}, appRoot, utc(2023, 7, 1), DropPrecision::month, nullptr,
                                   ImportDateMode::assignedDate);
              }),
              std::string(kProtectedDestinationMessage));

    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), f.root / "2023");
    EXPECT_EQ(messageOf([&] { f.plan({a}, ImportDateMode::assignedDate); }),
              "La carpeta de destino apunta fuera de la ubicación elegida.");
}

} // namespace
} // namespace ulv
