// The whole road on real media made at run time: the planner with the real asset reader, the
// executor with ExifTool, the tags read back with exiftool, then the restore.

#include "OrganizerFixtures.h"

#include "catalog/AssetReader.h"
#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogErrors.h"
#include "catalog/OriginalsScan.h"
#include "catalog/PhotoDateCache.h"
#include "organizer/JournalRestore.h"
#include "organizer/OrganizationExecutor.h"
#include "organizer/OrganizationPlanner.h"
#include "platform/IcuDates.h"
#include "platform/Json.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Maps "group:tag" to its text, for example "ExifIFD:DateTimeOriginal". When exiftool fails, this
// records a test failure and returns an empty map, so the caller's first `at` throws instead of
// comparing an empty value.
std::map<std::string, std::string> readTags(const fs::path& file)
{
    // `-G1` puts the specific group before each tag name and `-a` keeps tags repeated in several
    // groups; the lookups in the tests depend on both.
    const auto result = test::runExiftool({"-j", "-G1", "-a", "-s", "-time:all", "--", file.string()});
    std::map<std::string, std::string> tags;
    if (result.exitCode != 0) {
        ADD_FAILURE() << result.output;
        return tags;
    }
    const auto document = json::Document::parse(result.output);
    // One file was asked for, so its tags are in the first element of the JSON array. Values that
    // are not strings, such as plain numbers, are left out of the map.
    for (const auto& member : document.root()[0].GetObject()) {
        if (member.value.IsString()) {
            tags[member.name.GetString()] = member.value.GetString();
        }
    }
    return tags;
}

// Makes an empty library and an inbox with three real files, each with a 2019 capture date. The
// order of `sources` matters: the tests address the plan's items by position, with the JPEG at 0,
// the HEIC at 1 and the movie at 2.
struct RealLibrary
{
    TempDir dir;
    fs::path data;
    fs::path root;
    fs::path inbox;
    std::vector<fs::path> sources;

    RealLibrary()
    {
        // Resolved first, so that a symlink in the temporary path cannot make an expected path
        // differ from one that was resolved elsewhere.
        const auto base = fs::canonical(dir.path());
        data = base / "datos";
        root = base / "Fotos";
        inbox = base / "Buzón";
        fs::create_directories(data);
        fs::create_directories(root);
        fs::create_directories(inbox);
        const auto jpeg = inbox / "playa.jpg";
        test::makeJpeg(jpeg, 64, 48);
        test::tagWithExiftool(
            jpeg, {"-EXIF:DateTimeOriginal=2019:05:05 05:05:05", "-EXIF:OffsetTimeOriginal=-06:00"});
        // Unlike the JPEG, this photo gets no UTC offset, so both a date with a zone and one
        // without go through the planner and the rewrite.
        const auto heic = inbox / "volcán.heic";
        test::makeHeic(heic, 64, 48);
        test::tagWithExiftool(heic, {"-EXIF:DateTimeOriginal=2019:05:06 06:06:06"});
        const auto movie = inbox / "clip.mov";
        // Both texts name the same instant: 07:07:07 at +02:00 is 05:07:07 UTC. The rewritten
        // movie has to keep that relation.
        test::makeVideo(movie, std::string("2019-05-07T05:07:07Z"), std::string("2019-05-07T07:07:07+02:00"));
        sources = {jpeg, heic, movie};
    }
};

// With month precision the year and month come from the target and the rest from the file:
// 2019:05:05 05:05:05 dropped on July 2023 becomes 2023:07:05 05:05:05.
TEST(OrganizeRealFilesTest, DroppedOnAMonthThenRestored)
{
    RealLibrary lib;
    // Taken after tagging and before any move, as the state the restore has to bring back. The
    // data folder is left out, because the run leaves its journal there.
    const auto start = test::snapshotTree({lib.root, lib.inbox});
    const Date target = appCalendar().date(2023, 7, 1);
    auto plan = planOrganization(lib.sources, lib.root, target, DropPrecision::month, nullptr,
                                 ImportDateMode::assignedDate);
    // The grants are added to the plan by the caller before it is executed, and the same list is
    // handed to the restore at the end.
    plan.grantedRoots = {grantFolder(lib.inbox), grantFolder(lib.root)};
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].destination, lib.root / "2023" / "07" / "playa.jpg");
    EXPECT_EQ(plan.items[0].timezone, "-06:00");
    EXPECT_EQ(plan.items[2].timezone, "+02:00");

    std::vector<std::pair<int, int>> progress;
    // The counter belongs to a shared reader and grows over the whole process, so only a
    // difference means anything. Reading it after planning keeps the planner's own runs out of the
    // count.
    const auto runsBefore = CaptureMetadataReader::shared().toolRunCount();
    const auto journal = executeOrganization(
        plan, lib.data, Catalog{}, [&](int done, int total) { progress.emplace_back(done, total); });
    // The sources' dates come from the planner's reads; the three new dates from one run.
    EXPECT_EQ(CaptureMetadataReader::shared().toolRunCount() - runsBefore, 1u);
    EXPECT_EQ(journal.state, "complete");
    // Three files give a total of 6, so each counts twice, and the last report must have reached
    // that total.
    EXPECT_EQ(progress.back(), std::make_pair(6, 6));

    const auto jpeg = readTags(lib.root / "2023" / "07" / "playa.jpg");
    // The new date has to agree in EXIF, XMP and IPTC, where `DateCreated` holds the day alone.
    // The offset is expected to stay as it was tagged.
    EXPECT_EQ(jpeg.at("ExifIFD:DateTimeOriginal"), "2023:07:05 05:05:05");
    EXPECT_EQ(jpeg.at("XMP-xmp:CreateDate"), "2023:07:05 05:05:05");
    EXPECT_EQ(jpeg.at("IPTC:DateCreated"), "2023:07:05");
    EXPECT_EQ(jpeg.at("ExifIFD:OffsetTimeOriginal"), "-06:00");
    const auto heic = readTags(lib.root / "2023" / "07" / "volcán.heic");
    EXPECT_EQ(heic.at("ExifIFD:DateTimeOriginal"), "2023:07:06 06:06:06");
    EXPECT_EQ(heic.at("XMP-photoshop:DateCreated"), "2023:07:06 06:06:06");
    const auto movie = readTags(lib.root / "2023" / "07" / "clip.mov");
    // `CreationDate` holds local time with its offset, while the QuickTime dates are in UTC:
    // 07:07:07 less two hours is 05:07:07.
    EXPECT_EQ(movie.at("Keys:CreationDate"), "2023:07:07 07:07:07+02:00");
    EXPECT_EQ(movie.at("QuickTime:CreateDate"), "2023:07:07 05:07:07");
    EXPECT_EQ(movie.at("Track1:MediaCreateDate"), "2023:07:07 05:07:07");
    for (const auto& source : lib.sources) {
        EXPECT_FALSE(fs::exists(source));
    }
    // Each organised file reads back with its new date and the checksum the journal recorded.
    for (const auto& record : journal.records) {
        const auto asset = readAsset(record.destination, lib.root, nullptr, false);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->sha256, record.afterHash);
        EXPECT_EQ(captureDateOf(asset->original.captureText), record.assigned);
    }

    // The journal is loaded from disk instead of reusing the returned one, so the restore is
    // tested on what was really saved.
    auto onDisk = loadJournals(lib.data).front();
    restoreChanges(onDisk, journalFolder(lib.data, plan.id), plan.grantedRoots);
    const auto now = test::snapshotTree({lib.root, lib.inbox});
    EXPECT_EQ(now, start) << test::describeDifference(start, now);
}

// In this mode the files go to the folder of their own capture date, 2019/05, although the target
// passed is today. No date is written, so each hash must still be the one taken at planning.
TEST(OrganizeRealFilesTest, AutomaticArrangementKeepsEveryByte)
{
    RealLibrary lib;
    auto plan = planOrganization(lib.sources, lib.root, Date::now(), DropPrecision::day, nullptr,
                                 ImportDateMode::captureMetadata);
    plan.grantedRoots = {grantFolder(lib.inbox), grantFolder(lib.root)};
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_TRUE(plan.skipped.empty());
    EXPECT_EQ(plan.items[1].destination, lib.root / "2019" / "05" / "volcán.heic");
    EXPECT_EQ(plan.items[2].destination, lib.root / "2019" / "05" / "clip.mov");
    executeOrganization(plan, lib.data, Catalog{});
    for (const auto& item : plan.items) {
        EXPECT_EQ(test::fileHash(item.destination), item.originalHash);
        EXPECT_FALSE(fs::exists(item.source));
    }
}

// Reading back eleven moved files, the three originals and eight copies, must cost one tool start
// in total.
TEST(OrganizeRealFilesTest, TheMovedFilesAreReadBackWithOneExifToolRun)
{
    RealLibrary lib;
    // More photos than one: read back one by one, each would start the tool.
    for (int i = 0; i < 8; ++i) {
        const auto copy = lib.inbox / ("playa-" + std::to_string(i) + ".jpg");
        // Copied after tagging, so the copies share bytes and date with the first photo and differ
        // in name alone. The size check below also proves that none of them was dropped as a
        // duplicate.
        fs::copy_file(lib.sources[0], copy);
        lib.sources.push_back(copy);
    }
    auto plan = planOrganization(lib.sources, lib.root, Date::now(), DropPrecision::day, nullptr,
                                 ImportDateMode::captureMetadata);
    plan.grantedRoots = {grantFolder(lib.inbox), grantFolder(lib.root)};
    ASSERT_EQ(plan.items.size(), lib.sources.size());
    const auto journal = executeOrganization(plan, lib.data, Catalog{});

    // Read after the execution, so that the runs it needed do not count towards the read-back.
    const auto runsBefore = CaptureMetadataReader::shared().toolRunCount();
    const auto moved = readMovedFiles(journal.records, lib.root, OrganizerServices());
    EXPECT_EQ(CaptureMetadataReader::shared().toolRunCount() - runsBefore, 1u);
    ASSERT_EQ(moved.size(), journal.records.size());
    // Results are matched to records by position, so an entry that could not be read has to stay
    // in its place as an empty one.
    for (std::size_t i = 0; i < moved.size(); ++i) {
        ASSERT_TRUE(moved[i]) << journal.records[i].destination;
        EXPECT_EQ(moved[i]->relativePath, relativePathOf(journal.records[i].destination, lib.root));
        EXPECT_EQ(moved[i]->sha256, journal.records[i].afterHash);
        EXPECT_TRUE(moved[i]->original.dateMetadataVerified);
    }
    // Searched by path, so the test does not depend on where the copy ended up in the list. The
    // lambda dereferences each entry, which relies on the loop above having ended the test at an
    // empty one.
    const auto playa = std::find_if(moved.begin(), moved.end(), [](const auto& asset) {
        return asset->relativePath == "2019/05/playa-3.jpg";
    });
    ASSERT_NE(playa, moved.end());
    EXPECT_EQ((*playa)->original.captureText, "2019:05:05 05:05:05");
}

// More files than a scan's slice: the tool still starts once, and each file is read (hashed,
// decoded) while it runs, its capture date taken from that run.
TEST(OrganizeRealFilesTest, AReadBackLongerThanAScanSliceRunsTheToolOnce)
{
    test::requireFixtureTool(test::FixtureTool::exiftool);
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path tagged = root / "modelo.jpg";
    test::makeJpeg(tagged, 16, 16);
    test::tagWithExiftool(tagged, {"-EXIF:DateTimeOriginal=2019:05:05 05:05:05"});
    std::vector<fs::path> files;
    // Three files over the slice size: reading slice by slice would need a second run and show up
    // in the counter.
    for (std::size_t i = 0; i < kScanCaptureRunSize + 3; ++i) {
        files.push_back(root / "2019" / "05" / ("foto-" + std::to_string(i) + ".jpg"));
        fs::create_directories(files.back().parent_path());
        fs::copy_file(tagged, files.back());
    }
    std::vector<std::size_t> runs;
    OrganizerServices services;
    // Wraps the default priming to record the size of each batch before passing it on. `prime` is
    // created together with the lambda, while `runs` is held by reference and has to outlive
    // `services`.
    services.primeCaptureDates = [&, prime = defaultCaptureDatePriming()](const std::vector<fs::path>& batch,
                                                                          const CancellationToken& stop) {
        runs.push_back(batch.size());
        prime(batch, stop);
    };

    const auto runsBefore = CaptureMetadataReader::shared().toolRunCount();
    const auto assets = readFilesInBatches(files, root, services);
    EXPECT_EQ(CaptureMetadataReader::shared().toolRunCount() - runsBefore, 1u);
    // The braces build a list with one element, so this expects a single batch that holds all the
    // files.
    EXPECT_EQ(runs, std::vector<std::size_t>{files.size()});
    ASSERT_EQ(assets.size(), files.size());
    // All the files are copies of the tagged model, so one hash serves for the whole list.
    const std::string hash = test::fileHash(tagged);
    for (std::size_t i = 0; i < assets.size(); ++i) {
        ASSERT_TRUE(assets[i]) << files[i];
        EXPECT_EQ(assets[i]->relativePath, relativePathOf(files[i], root));
        EXPECT_EQ(assets[i]->sha256, hash);
        EXPECT_EQ(assets[i]->state, AssetState::available);
        EXPECT_TRUE(assets[i]->original.dateMetadataVerified);
        EXPECT_EQ(assets[i]->original.captureText, "2019:05:05 05:05:05");
    }
}

// A run that fails ends the read-back with its error, whatever the files' own reads gave.
TEST(OrganizeRealFilesTest, AReadBackEndsWithTheErrorOfItsRun)
{
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    std::vector<fs::path> files;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        files.push_back(root / name);
        test::makeJpeg(files.back(), 8, 8);
    }
    OrganizerServices services;
    // The files themselves are readable JPEGs, so the error can come from the priming alone. It
    // replaces the default, so the tool count must not move either.
    services.primeCaptureDates = [](const std::vector<fs::path>&, const CancellationToken&) {
        throw OrganizationError("sin herramienta");
    };
    const auto runsBefore = CaptureMetadataReader::shared().toolRunCount();
    EXPECT_THROW(readFilesInBatches(files, root, services), OrganizationError);
    EXPECT_EQ(CaptureMetadataReader::shared().toolRunCount(), runsBefore);
}

} // namespace
} // namespace ulv
