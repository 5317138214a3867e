/*
 * Runs enumerateOriginals, scanOriginals and Catalog::mergeScan on temporary folders and on
 * hand-made records, and checks which files are listed, which are read again and which old record
 * each photo takes over. ScriptedFileSystem and FakeExifTool take the place of the file system and
 * the metadata tool, so listing failures and tool runs can be set up and counted. Data takes the
 * same road in the larger tests: a scan gives assets and a completeness flag, the merge turns both
 * into a catalog, and that catalog goes into the next scan. The matching rules are then tried on
 * bare records, first in a table of cases and then on random catalogs compared with
 * referenceMerge, which spells the rules out in plain containers.
 */
#include "catalog/OriginalsScan.h"
#include "catalog/AssetReader.h"
#include "catalog/CatalogErrors.h"
#include "catalog/StorySearch.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace ulv {
namespace {

using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

// The real file calls, with chosen folders failing to list and chosen phantom entries added, as a
// permission error or a file deleted after the listing would.
class ScriptedFileSystem : public FileSystem
{
public:
    // Paths are compared exactly as the caller passes them, so tests build them from the same root
    // value that they hand to the scan.
    std::set<fs::path> unlistable;
    std::map<fs::path, std::vector<DirectoryEntry>> phantoms;
    mutable std::size_t listings = 0;

    // The failure is decided before the disk is touched, and phantom entries are added only after
    // a real listing that succeeded. A folder in both sets therefore fails and shows no phantoms.
    std::error_code listDirectory(const fs::path& folder, std::vector<DirectoryEntry>& entries) const override
    {
        ++listings;
        if (unlistable.count(folder) != 0) {
            // Entries left by an earlier call must not look like the content of the folder that
            // failed.
            entries.clear();
            return std::make_error_code(std::errc::permission_denied);
        }
        const std::error_code error = FileSystem::listDirectory(folder, entries);
        if (const auto extra = phantoms.find(folder); !error && extra != phantoms.end()) {
            entries.insert(entries.end(), extra->second.begin(), extra->second.end());
        }
        return error;
    }
};

// A capture-date reader whose stand-in tool answers "no date" for every file and keeps the batches,
// in the order of their first files (two runs may overlap).
struct FakeExifTool
{
    // Kept sorted by the runner on insertion, so a test can index batches whatever order the runs
    // finished in.
    std::vector<std::vector<std::string>> batches;
    // The returned runner holds a pointer to this object, so the FakeExifTool must outlive each
    // reader built from the config. The script is an empty file that is there only to exist: the
    // runner answers in its place and no process starts.
    CaptureMetadataReader::Config config(const fs::path& folder)
    {
        writeFile(folder / "fake-exiftool", "");
        CaptureMetadataReader::Config config;
        config.scriptPath = folder / "fake-exiftool";
        config.runner = [this](const ProcessRequest& request) {
            ProcessResult result;
            result.outcome = ProcessOutcome::exited;
            // What follows the "--" argument is taken as the list of files. The separator must be
            // there, since the next line steps one past it.
            const auto dashes = std::find(request.args.begin(), request.args.end(), "--");
            const std::vector<std::string> batch(dashes + 1, request.args.end());
            {
                // Guards only the shared list; the answer below is built from local data, so
                // overlapping runs do not wait for each other there.
                const std::lock_guard lock(m_mutex);
                // Vectors compare element by element, so batches without a common file are ordered
                // by their first file: the run that starts with 000.jpg goes before a later one
                // even if it ends after it.
                batches.insert(std::upper_bound(batches.begin(), batches.end(), batch), batch);
            }
            result.standardOutput = "[";
            for (const std::string& file : batch) {
                // The opening bracket makes the length 1, so only the first file goes without a
                // comma. For files a and b the answer is [{"SourceFile":"a"},{"SourceFile":"b"}],
                // with no date field in either object.
                result.standardOutput += (result.standardOutput.size() > 1 ? ",{" : "{");
                result.standardOutput += "\"SourceFile\":\"" + file + "\"}";
            }
            result.standardOutput += "]";
            return result;
        };
        return config;
    }

private:
    std::mutex m_mutex;
};

// Keeps the order of the input, so comparing the names also checks the order of the listing.
std::vector<std::string> relativeNames(const std::vector<fs::path>& files, const fs::path& root)
{
    std::vector<std::string> names;
    for (const fs::path& file : files) {
        names.push_back(relativePathOf(file, root));
    }
    return names;
}

TEST(EnumerateOriginals, ListsRegularFilesAndLeavesOutWhatScansNeverRead)
{
    TempDir dir;
    const fs::path root = dir / "Fotos";
    // Besides two plain photos there are a text file, hidden files and folders, packages whose
    // suffix is written in different letter cases, and names with bytes that are not UTF-8, both
    // on files and on folders.
    for (const char* name :
         {"2024/a.jpg", "2024/05/b.png", "notes.txt", ".hidden.jpg", ".cache/c.jpg", "2024/.thumbs/d.jpg",
          "Viaje.photoslibrary/originals/e.jpg", "Editor.APP/f.jpg", "Vieja.PhotoLibrary/g.jpg",
          "odd\xff.jpg", "dir\xfe/h.jpg", "2024/06/i.HEIC", "nota\xff.txt", "Otra\xfd.app/k.jpg"}) {
        writeFile(root / name, "x");
    }
    // Lies beside the root, so it could only turn up in the listing through the folder link made
    // below.
    writeFile(dir / "outside/j.jpg", "x");
    fs::create_symlink(root / "2024/a.jpg", root / "link.jpg");
    fs::create_directory_symlink(dir / "outside", root / "linked-folder");

    const EnumeratedOriginals listing = enumerateOriginals(root, CancellationToken());

    // The text file is listed, because choosing photos is not the work of the enumeration. The
    // order is by relative path: "2024/05" and "2024/06" come before "2024/a.jpg" because digits
    // sort before letters.
    EXPECT_EQ(relativeNames(listing.files, root),
              (std::vector<std::string>{"2024/05/b.png", "2024/06/i.HEIC", "2024/a.jpg", "notes.txt"}));
    EXPECT_EQ(listing.unreadableCount, 0u);
    // The four are odd\xff.jpg, nota\xff.txt, dir\xfe and Otra\xfd.app. The files inside the two
    // folders are not counted, since a skipped folder is not entered.
    EXPECT_EQ(listing.skippedNonUtf8Names, 4u);
    EXPECT_EQ(listing.skippedNonUtf8Media, 1u);   // odd\xff.jpg, not the text file
    EXPECT_EQ(listing.skippedNonUtf8Folders, 1u); // dir\xfe, not the package
}

TEST(EnumerateOriginals, CountsFoldersThatCannotBeListedAndGoesOn)
{
    TempDir dir;
    const fs::path root = dir / "Fotos";
    for (const char* name : {"a/1.jpg", "b/2.jpg", "b/c/3.jpg", "d/4.jpg"}) {
        writeFile(root / name, "x");
    }
    ScriptedFileSystem files;
    // Hides b/2.jpg and, with it, the whole subfolder b/c. The count below is still 1, because it
    // counts folders that failed and not the files or folders lost under them.
    files.unlistable = {root / "b"};
    // The enumeration goes by the type given in the listing and does not look at the file, so
    // gone.jpg is returned although it is not on disk.
    files.phantoms[root / "d"] = {{"gone.jpg", DirectoryEntry::Type::regular}};

    const EnumeratedOriginals listing = enumerateOriginals(root, CancellationToken(), files);

    EXPECT_EQ(relativeNames(listing.files, root),
              (std::vector<std::string>{"a/1.jpg", "d/4.jpg", "d/gone.jpg"}));
    EXPECT_EQ(listing.unreadableCount, 1u);

    // Replaces the earlier set, so b can be listed again and only the root fails. A failing
    // subfolder is counted, but a failing root leaves nothing to report and throws.
    files.unlistable = {root};
    try {
        enumerateOriginals(root, CancellationToken(), files);
        ADD_FAILURE() << "an unreadable root must fail";
    } catch (const CatalogError& error) {
        EXPECT_EQ(error.errorCase(), CatalogError::Case::unavailable);
    }

    const CancellationToken cancelled;
    // Cancelled before the call, so the test does not depend on how far a scan gets in a given
    // time.
    cancelled.cancel();
    EXPECT_THROW(enumerateOriginals(root, cancelled), CancelledError);
}

TEST(ScanOriginals, RefusesRootsItCannotOrMustNotScan)
{
    TempDir dir;
    writeFile(dir / "file.jpg", "x");
    writeFile(dir / "Fotos.PhotosLibrary/originals/a.jpg", "x");
    writeFile(dir / "Vieja.photolibrary/Masters/a.jpg", "x");
    fs::create_directories(dir / "Fotos");
    ScriptedFileSystem unreadable;
    unreadable.unlistable = {dir / "Fotos"};
    // Leaves the listing calls as they are and denies only isReadable, so this refusal is told
    // apart from the one for a folder that fails to list.
    struct NotReadable : FileSystem
    {
        bool isReadable(const fs::path&) const override { return false; }
    } notReadable;

    // The last case starts inside a library package: the folder name Masters has no package suffix
    // of its own, so the parents of the root must be looked at too. The suffix is recognised in
    // both spellings and regardless of letter case.
    const std::vector<std::tuple<fs::path, const FileSystem*, CatalogError::Case>> cases = {
        {dir / "missing", &realFileSystem(), CatalogError::Case::unavailable},
        {dir / "file.jpg", &realFileSystem(), CatalogError::Case::unavailable},
        {dir / "Fotos", &notReadable, CatalogError::Case::unavailable},
        {dir / "Fotos", &unreadable, CatalogError::Case::unavailable},
        {dir / "Fotos.PhotosLibrary", &realFileSystem(), CatalogError::Case::photosLibrary},
        {dir / "Vieja.photolibrary/Masters", &realFileSystem(), CatalogError::Case::photosLibrary},
    };
    FakeExifTool tool;
    CaptureMetadataReader reader(tool.config(dir.path()));
    for (const auto& [root, files, expected] : cases) {
        try {
            scanOriginals(root, {}, CancellationToken(), *files, reader);
            ADD_FAILURE() << root << " was scanned";
        } catch (const CatalogError& error) {
            EXPECT_EQ(error.errorCase(), expected) << root;
        }
    }
    // One tool serves all the cases, so an empty list here shows that each refusal came before any
    // file was sent to it.
    EXPECT_TRUE(tool.batches.empty());
}

// One small real photo per name, each with its own content.
void makePhotos(const fs::path& root, const std::vector<std::string>& names)
{
    // Moves red up and green down by 7 for each photo. Different content matters because the merge
    // matches by digest only when the content is unique. The colours stay in range for up to 29
    // names: the last has shade 196, which gives red 206 and green 4.
    int shade = 0;
    for (const std::string& name : names) {
        test::makeJpeg(root / name, 8, 8, QColor(10 + shade, 200 - shade, 90));
        shade += 7;
    }
}

// A merged catalog can hold two records with one path, the new photo and the missing one it
// displaced, and the state picks between them. Without a state the first in catalog order is
// returned. The pointer goes into the vector and lasts only until that is reassigned or resized.
PhotoAsset* findByPath(std::vector<PhotoAsset>& assets, const std::string& path,
                       std::optional<AssetState> state = std::nullopt)
{
    for (PhotoAsset& asset : assets) {
        if (asset.relativePath == path && (!state || asset.state == *state)) {
            return &asset;
        }
    }
    return nullptr;
}

// The whole road on a real folder: scan, merge, the user's data, changes on disk, scan and merge.
TEST(ScanAndMerge, PersonalDataFollowsFilesThroughRenamesMovesAndReplacements)
{
    TempDir dir;
    const fs::path root = dir / "Fotos";
    makePhotos(root, {"2024/renamed.jpg", "2024/moved.jpg", "2024/restored.jpg", "2024/replaced.jpg",
                      "2024/deleted.jpg", "2024/kept.jpg", "2024/unreadable/inside.jpg"});
    writeFile(root / "2024/notes.txt", "no photo");
    writeFile(root / "2024/.hidden.jpg", "never read");
    writeFile(root / "2024/odd\xff.jpg", "never read");
    writeFile(root / "Biblioteca.photoslibrary/originals/x.jpg", "never read");
    fs::create_symlink(root / "2024/kept.jpg", root / "2024/link.jpg");
    FakeExifTool tool;
    CaptureMetadataReader reader(tool.config(dir.path()));

    const ScanResult first = scanOriginals(root, {}, CancellationToken(), realFileSystem(), reader);
    ASSERT_TRUE(first.complete) << "a name that is not UTF-8 is skipped, not unreadable";
    EXPECT_EQ(first.skippedNonUtf8Names, 1u);
    // Seven are the photos made above: the text file is listed by the enumeration but gives no
    // asset, and neither do the hidden file, the badly named one, the package or the link.
    ASSERT_EQ(first.assets.size(), 7u);
    std::vector<PhotoAsset> catalog = Catalog::mergeScan({}, first.assets, first.complete);
    for (PhotoAsset& asset : catalog) {
        EXPECT_EQ(asset.state, AssetState::available) << asset.relativePath;
        // The title carries the path of the first scan, so after the files have moved it still
        // tells which record the data came from.
        asset.personal.title = "título de " + asset.relativePath;
    }
    // Taken before anything changes on disk and keyed by the first paths, since after the merges
    // an asset may carry another path.
    const std::map<std::string, Uuid> idOf = [&] {
        std::map<std::string, Uuid> ids;
        for (const PhotoAsset& asset : catalog) {
            ids[asset.relativePath] = asset.id;
        }
        return ids;
    }();

    // A rename keeps the inode, so these two are found again by file identity together with an
    // equal digest.
    fs::rename(root / "2024/renamed.jpg", root / "2024/new name.jpg");
    fs::create_directories(root / "2023");
    fs::rename(root / "2024/moved.jpg", root / "2023/moved.jpg");
    // Put back from a copy into another folder: new identity, same content.
    fs::create_directories(root / "2022");
    // The copy gets its own identity, so only its digest can lead back to the old record. The
    // source has to go as well: with both files present the content would occur twice and the old
    // path would still be in use, and either one rules out a match by content.
    fs::copy_file(root / "2024/restored.jpg", root / "2022/restored.jpg");
    fs::remove(root / "2024/restored.jpg");
    // Another photo copied in where one was deleted, at the same path (it takes the old place and
    // data) and at a new path (a reused inode alone must not hand it the deleted photo's data).
    // Whether ext4 reuses the inode number is up to the file system, so the catalog is told it did.
    fs::remove(root / "2024/replaced.jpg");
    test::makeJpeg(root / "2024/replaced.jpg", 8, 8, QColor(1, 2, 3));
    fs::remove(root / "2024/deleted.jpg");
    test::makeJpeg(root / "2024/newcomer.jpg", 8, 8, QColor(4, 5, 6));
    for (PhotoAsset& asset : catalog) {
        if (asset.relativePath == "2024/replaced.jpg") {
            // The content is new, so the record can be kept only through the same path with an
            // equal identity. If the identity differed too, the merge would give a new photo and
            // leave the old one missing.
            asset.fileIdentity = readFileAttributes(root / "2024/replaced.jpg")->fileIdentity;
        }
        if (asset.relativePath == "2024/deleted.jpg") {
            // Here the identity is equal but path and digest both differ, so the two are different
            // photos and newcomer.jpg must come out without personal data.
            asset.fileIdentity = readFileAttributes(root / "2024/newcomer.jpg")->fileIdentity;
        }
    }

    ScriptedFileSystem files;
    files.unlistable = {root / "2024/unreadable"};
    // A scan with a failed subfolder still returns the rest. The result is merged only to look at
    // it; catalog itself is left alone and is the base for the full scan below as well.
    const ScanResult partial = scanOriginals(root, catalog, CancellationToken(), files, reader);
    EXPECT_FALSE(partial.complete);
    EXPECT_EQ(partial.unreadableFolders, 1u);
    std::vector<PhotoAsset> merged = Catalog::mergeScan(catalog, partial.assets, partial.complete);
    // deleted.jpg really is gone, yet it must also keep its state here: after an incomplete scan,
    // absence cannot be told from a folder that was not read.
    EXPECT_TRUE(std::none_of(merged.begin(), merged.end(), [](const PhotoAsset& a) {
        return a.state == AssetState::missing;
    })) << "an incomplete scan marks nothing missing";
    ASSERT_NE(findByPath(merged, "2024/unreadable/inside.jpg"), nullptr);
    EXPECT_EQ(findByPath(merged, "2024/unreadable/inside.jpg")->id, idOf.at("2024/unreadable/inside.jpg"));

    const ScanResult full = scanOriginals(root, catalog, CancellationToken(), realFileSystem(), reader);
    ASSERT_TRUE(full.complete);
    merged = Catalog::mergeScan(catalog, full.assets, full.complete);

    struct Expectation
    {
        const char* path;
        AssetState state;
        const char* keepsDataOf; // nullptr: a new photo with a new id and no personal data
    };
    const std::vector<Expectation> expectations = {
        {"2024/new name.jpg", AssetState::available, "2024/renamed.jpg"},
        {"2023/moved.jpg", AssetState::available, "2024/moved.jpg"},
        {"2022/restored.jpg", AssetState::available, "2024/restored.jpg"},
        {"2024/kept.jpg", AssetState::available, "2024/kept.jpg"},
        {"2024/unreadable/inside.jpg", AssetState::available, "2024/unreadable/inside.jpg"},
        {"2024/replaced.jpg", AssetState::available, "2024/replaced.jpg"},
        {"2024/newcomer.jpg", AssetState::available, nullptr},
        {"2024/deleted.jpg", AssetState::missing, "2024/deleted.jpg"},
    };
    // Eight records: the seven known photos, one of them now missing, and newcomer.jpg. An equal
    // size means that nothing outside the table is in the catalog.
    EXPECT_EQ(merged.size(), expectations.size());
    std::set<Uuid> ids;
    for (const Expectation& e : expectations) {
        const PhotoAsset* asset = findByPath(merged, e.path, e.state);
        ASSERT_NE(asset, nullptr) << e.path << " " << rawText(e.state);
        ids.insert(asset->id);
        if (e.keepsDataOf != nullptr) {
            EXPECT_EQ(asset->id, idOf.at(e.keepsDataOf)) << e.path;
            EXPECT_EQ(asset->personal.title, std::string("título de ") + e.keepsDataOf) << e.path;
        } else {
            EXPECT_EQ(asset->personal, PersonalInfo()) << e.path;
        }
    }
    // If two assets had taken the same old record, the set would be smaller than the catalog.
    EXPECT_EQ(ids.size(), merged.size()) << "every id appears once";
    EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end(), catalogPhotoOrder));
}

TEST(ScanOriginals, ReadsCaptureDatesInBatchesAndSkipsThemForUnchangedFiles)
{
    TempDir dir;
    const fs::path root = dir / "Fotos";
    test::makeJpeg(dir / "model.jpg", 8, 8);
    fs::create_directories(root);
    // One more than a run holds, the smallest number of files that needs a second run.
    constexpr int kFiles = static_cast<int>(kScanCaptureRunSize) + 1;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        // Zero padding makes the order of the names the numeric order, so the file with the
        // highest number is the one left for the second run.
        std::snprintf(name, sizeof name, "%03d.jpg", i);
        fs::copy_file(dir / "model.jpg", root / name);
    }
    FakeExifTool tool;
    CaptureMetadataReader reader(tool.config(dir.path()));

    const ScanResult first = scanOriginals(root, {}, CancellationToken(), realFileSystem(), reader);

    ASSERT_EQ(first.assets.size(), static_cast<std::size_t>(kFiles));
    ASSERT_EQ(tool.batches.size(), 2u) << "the last file starts the second run";
    EXPECT_EQ(tool.batches[0].size(), kScanCaptureRunSize);
    char last[32];
    std::snprintf(last, sizeof last, "%03d.jpg", kFiles - 1);
    EXPECT_EQ(tool.batches[1], std::vector<std::string>{(root / last).string()});

    // The catalog after the first scan, with a digest that no file has: a record that is read again
    // shows the real digest, a reused one keeps this.
    std::vector<PhotoAsset> catalog = Catalog::mergeScan({}, first.assets, true);
    for (PhotoAsset& asset : catalog) {
        ASSERT_EQ(asset.state, AssetState::available);
        // The tool gave no date, but the answer itself is recorded as verified. That is what lets
        // the next scan leave these files out instead of asking again for each photo without a
        // date.
        ASSERT_EQ(asset.original.dateMetadataVerified, true);
        asset.sha256 = "recorded digest of " + asset.relativePath;
    }
    FakeExifTool freshTool; // a new process: nothing cached
    CaptureMetadataReader freshReader(freshTool.config(dir.path()));

    const ScanResult rescan =
        scanOriginals(root, catalog, CancellationToken(), realFileSystem(), freshReader);

    // The fresh reader has asked nothing before, so zero runs can only come from what the catalog
    // recorded.
    EXPECT_EQ(freshReader.toolRunCount(), 0u);
    ASSERT_EQ(rescan.assets.size(), static_cast<std::size_t>(kFiles));
    for (const PhotoAsset& asset : rescan.assets) {
        EXPECT_EQ(asset.sha256, "recorded digest of " + asset.relativePath) << "read again";
    }

    // One changed file: only it goes to the tool, and only it is hashed again.
    writeFile(root / "050.jpg", test::readFile(dir / "model.jpg") + "trailing bytes");
    // The added bytes change the size, so the file differs from its record even if its
    // modification time were the same.
    const ScanResult changed =
        scanOriginals(root, catalog, CancellationToken(), realFileSystem(), freshReader);
    // The rescan before sent nothing to this tool, so the single batch belongs to this scan.
    ASSERT_EQ(freshTool.batches.size(), 1u);
    EXPECT_EQ(freshTool.batches[0], std::vector<std::string>{(root / "050.jpg").string()});
    for (const PhotoAsset& asset : changed.assets) {
        // Both sides must agree: for 050.jpg the recorded digest must be gone, false on both
        // sides, and for any other file it must still be there, true on both.
        EXPECT_EQ(asset.sha256 == "recorded digest of " + asset.relativePath, asset.relativePath != "050.jpg")
            << asset.relativePath;
    }
}

TEST(ScanOriginals, FilesThatVanishMakeTheScanIncompleteAndStopsWhenCancelledOrWhenTheToolFails)
{
    TempDir dir;
    const fs::path root = dir / "Fotos";
    makePhotos(root, {"a.jpg", "b.jpg"});
    ScriptedFileSystem files;
    // Listed, then gone when it is read: the library was renamed and back while the scan ran.
    files.phantoms[root] = {{"vanished.jpg", DirectoryEntry::Type::regular}};
    FakeExifTool tool;
    CaptureMetadataReader reader(tool.config(dir.path()));

    const ScanResult result = scanOriginals(root, {}, CancellationToken(), files, reader);
    // A file that is listed but cannot be read counts as vanished and not as a failed folder.
    // Either is enough to make the scan incomplete.
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.vanishedFiles, 1u);
    EXPECT_EQ(result.unreadableFolders, 0u);
    ASSERT_EQ(result.assets.size(), 2u);
    EXPECT_EQ(result.assets[0].relativePath, "a.jpg");
    EXPECT_EQ(result.assets[1].relativePath, "b.jpg");
    // So the merge keeps the photo the catalog knew there as it was, not missing.
    PhotoAsset before;
    before.id = Uuid::random();
    before.relativePath = "vanished.jpg";
    before.state = AssetState::available;
    before.personal.title = "Playa";
    // No scanned asset has this path, so the incomplete flag is all that keeps the record from
    // being marked missing.
    const auto merged = Catalog::mergeScan({before}, result.assets, result.complete);
    const auto kept = std::find_if(merged.begin(), merged.end(), [](const PhotoAsset& asset) {
        return asset.relativePath == "vanished.jpg";
    });
    ASSERT_NE(kept, merged.end());
    EXPECT_EQ(kept->state, AssetState::available);
    EXPECT_EQ(kept->personal.title, "Playa");

    const CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(scanOriginals(root, {}, cancelled, realFileSystem(), reader), CancelledError);

    // With no script at the given path the dates cannot be read. The whole scan then ends in an
    // exception and returns no assets, rather than assets whose dates were never looked for.
    CaptureMetadataReader::Config missing;
    missing.scriptPath = dir / "no-exiftool";
    CaptureMetadataReader withoutTool(missing);
    EXPECT_THROW(scanOriginals(root, {}, CancellationToken(), realFileSystem(), withoutTool),
                 OrganizationError);
}

// The merge's matching rules on records alone.
PhotoAsset known(const char* title, const char* path, const char* identity, const char* digest,
                 AssetState state = AssetState::available)
{
    PhotoAsset asset;
    asset.relativePath = path;
    asset.fileIdentity = identity;
    asset.sha256 = digest;
    // Size and date are the same in each record made here, so the fallback comparison for records
    // without a digest agrees unless a case changes one of them.
    asset.bytes = 100;
    asset.modified = Date{1000};
    asset.state = state;
    asset.personal.title = title;
    return asset;
}

// The empty title is what marks a scanned record: if it is still empty after the merge, no old
// record was taken and describe calls it "nuevo".
PhotoAsset scanned(const char* path, const char* identity, const char* digest)
{
    return known("", path, identity, digest);
}

struct MergeCase
{
    const char* name;
    std::vector<PhotoAsset> existing;
    std::vector<PhotoAsset> scanned;
    bool complete;
    // One text per merged asset: "<path> <state> <title or 'nuevo'>", in any order.
    std::multiset<std::string> expected;
};

// Leaves the order out, which other tests check, but keeps repeated texts, so a record that
// appears twice is noticed.
std::multiset<std::string> describe(const std::vector<PhotoAsset>& assets)
{
    std::multiset<std::string> texts;
    for (const PhotoAsset& asset : assets) {
        texts.insert(asset.relativePath + " " + rawText(asset.state) + " " +
                     (asset.personal.title.empty() ? "nuevo" : asset.personal.title));
    }
    return texts;
}

TEST(MergeScan, MatchesByPathIdentityOrUniqueContent)
{
    // Has the path and the identity of record A, so it matches by path although it has no digest
    // to compare.
    PhotoAsset undigested = scanned("a.jpg", "1:10", "");
    PhotoAsset otherSize = scanned("b.jpg", "1:10", "");
    // Known records have 100 bytes. The identity 1:10 is equal, but without a digest the size has
    // to agree too, and 101 against 100 makes this a new photo.
    otherSize.bytes = 101;
    // Each case is built so that one rule decides. In the case without digests, c.jpg shares 1:11
    // with B, whose digest is empty, so equal size and date give it B. In the case of a path still
    // present, a.jpg was scanned with other content, so A is not offered to x/a.jpg although the
    // digest s1 is equal.
    const std::vector<MergeCase> cases = {
        {"same path and file",
         {known("A", "a.jpg", "1:10", "s1")},
         {scanned("a.jpg", "1:10", "s1")},
         true,
         {"a.jpg available A"}},
        {"same path, same content, new identity",
         {known("A", "a.jpg", "1:10", "s1")},
         {scanned("a.jpg", "1:99", "s1")},
         true,
         {"a.jpg available A"}},
        {"same path and identity, edited in place",
         {known("A", "a.jpg", "1:10", "s1")},
         {scanned("a.jpg", "1:10", "s2")},
         true,
         {"a.jpg available A"}},
        {"renamed",
         {known("A", "a.jpg", "1:10", "s1")},
         {scanned("b.jpg", "1:10", "s1")},
         true,
         {"b.jpg available A"}},
        {"reused inode at another path",
         {known("A", "a.jpg", "1:10", "s1")},
         {scanned("b.jpg", "1:10", "s2")},
         true,
         {"b.jpg available nuevo", "a.jpg missing A"}},
        {"an empty identity is no identity",
         {known("A", "a.jpg", ":", "s1"), known("B", "b.jpg", "", "s2")},
         {scanned("c.jpg", ":", "s3"), scanned("b.jpg", "", "s4")},
         true,
         {"c.jpg available nuevo", "b.jpg available nuevo", "a.jpg missing A", "b.jpg missing B"}},
        {"no digest: size and date decide",
         {known("A", "a.jpg", "1:10", "s1"), known("B", "b.jpg", "1:11", "")},
         {undigested, scanned("c.jpg", "1:11", "s9")},
         true,
         {"a.jpg available A", "c.jpg available B"}},
        {"no digest and another size at another path",
         {known("A", "a.jpg", "1:10", "s1")},
         {otherSize},
         true,
         {"b.jpg available nuevo", "a.jpg missing A"}},
        {"put back elsewhere: unique content",
         {known("A", "a.jpg", "1:10", "s1")},
         {scanned("x/a.jpg", "2:5", "s1")},
         true,
         {"x/a.jpg available A"}},
        {"two copies of one content take nothing",
         {known("A", "a.jpg", "1:10", "s1")},
         {scanned("x/a.jpg", "2:5", "s1"), scanned("y/a.jpg", "2:6", "s1")},
         true,
         {"x/a.jpg available nuevo", "y/a.jpg available nuevo", "a.jpg missing A"}},
        {"one content known twice takes nothing",
         {known("A", "a.jpg", "1:10", "s1"), known("B", "b.jpg", "1:11", "s1")},
         {scanned("x/a.jpg", "2:5", "s1")},
         true,
         {"x/a.jpg available nuevo", "a.jpg missing A", "b.jpg missing B"}},
        {"content of a path still present is not moved",
         {known("A", "a.jpg", "1:10", "s1")},
         {scanned("a.jpg", "2:7", "s2"), scanned("x/a.jpg", "2:5", "s1")},
         true,
         {"a.jpg available nuevo", "x/a.jpg available nuevo", "a.jpg missing A"}},
        {"a missing photo comes back",
         {known("A", "a.jpg", "1:10", "s1", AssetState::missing)},
         {scanned("a.jpg", "1:12", "s1")},
         true,
         {"a.jpg available A"}},
        {"incomplete scan keeps states",
         {known("A", "a.jpg", "1:10", "s1"), known("B", "b.jpg", "1:11", "s2", AssetState::damaged)},
         {},
         false,
         {"a.jpg available A", "b.jpg damaged B"}},
        {"empty folder: everything missing",
         {known("A", "a.jpg", "1:10", "s1"), known("B", "b.jpg", "1:11", "s2", AssetState::damaged)},
         {},
         true,
         {"a.jpg missing A", "b.jpg missing B"}},
        {"each old record is taken once",
         {known("A", "a.jpg", "1:10", "s1")},
         {scanned("a.jpg", "1:10", "s1"), scanned("b.jpg", "1:10", "s1")},
         true,
         {"a.jpg available A", "b.jpg available nuevo"}},
    };
    for (const MergeCase& c : cases) {
        const std::vector<PhotoAsset> merged = Catalog::mergeScan(c.existing, c.scanned, c.complete);
        EXPECT_EQ(describe(merged), c.expected) << c.name;
        for (const PhotoAsset& asset : merged) {
            // Titles are unique within a case and so identify the old record. An empty title finds
            // none, and new photos skip the id check.
            const auto old = std::find_if(c.existing.begin(), c.existing.end(), [&](const PhotoAsset& e) {
                return !asset.personal.title.empty() && e.personal.title == asset.personal.title;
            });
            if (old != c.existing.end()) {
                EXPECT_EQ(asset.id, old->id) << c.name << ": the id follows the personal data";
            }
        }
    }
}

// The merge as first written, with maps of position lists; the merge must keep giving exactly its
// results, order included, whatever shape the catalog has.
std::vector<PhotoAsset> referenceMerge(const std::vector<PhotoAsset>& existing,
                                       std::vector<PhotoAsset> scanned, bool complete)
{
    // Both sides of the colon must be filled: "1:10" is usable, while "", ":", "1:" and ":5" are
    // not. Otherwise records that lack an identity would match one another.
    const auto usable = [](const std::string& identity) {
        return !identity.empty() && identity.front() != ':' && identity.back() != ':';
    };
    // An equal identity is needed but not enough, since inodes are reused. When both digests are
    // known they alone decide; size and date count only if one is absent.
    const auto sameFile = [&](const PhotoAsset& known, const PhotoAsset& asset) {
        if (!usable(asset.fileIdentity) || known.fileIdentity != asset.fileIdentity) {
            return false;
        }
        if (!known.sha256.empty() && !asset.sha256.empty()) {
            return known.sha256 == asset.sha256;
        }
        return known.bytes == asset.bytes && known.modified == asset.modified;
    };
    std::set<std::string> scannedPaths;
    // Counted over the whole scan before any matching, because whether a content is unique must
    // not depend on which asset comes first.
    std::map<std::string, std::size_t> contentCount;
    for (const PhotoAsset& asset : scanned) {
        scannedPaths.insert(asset.relativePath);
        if (!asset.sha256.empty()) {
            ++contentCount[asset.sha256];
        }
    }
    // Positions are added in catalog order, so among several suitable records the earliest is
    // taken.
    std::map<std::string, std::vector<std::size_t>> byPath, byIdentity, byContent;
    for (std::size_t k = 0; k < existing.size(); ++k) {
        byPath[existing[k].relativePath].push_back(k);
        if (usable(existing[k].fileIdentity)) {
            byIdentity[existing[k].fileIdentity].push_back(k);
        }
        // Records whose path was scanned stay out of the content table: the place is still
        // occupied, so their content elsewhere is a copy and not a move.
        if (!existing[k].sha256.empty() && scannedPaths.count(existing[k].relativePath) == 0) {
            byContent[existing[k].sha256].push_back(k);
        }
    }
    // Holds ids and not positions. If a damaged catalog repeats an id, taking one of its records
    // uses up the others as well, and they are not carried over as leftovers below.
    std::set<std::string> used;
    const auto isFree = [&](std::size_t k) { return used.count(existing[k].id.toString()) == 0; };
    const auto firstFree = [&](const auto& table, const std::string& key,
                               const auto& accepts) -> const PhotoAsset* {
        const auto group = table.find(key);
        if (group == table.end()) {
            return nullptr;
        }
        for (const std::size_t k : group->second) {
            if (isFree(k) && accepts(existing[k])) {
                return &existing[k];
            }
        }
        return nullptr;
    };
    // Assets are served in scan order and each takes at most one record, so an earlier asset can
    // use up a record that a later one would have matched too. The three rules go from strongest
    // to weakest, and each is tried only if the one before found nothing.
    for (PhotoAsset& asset : scanned) {
        // The path alone is not enough: the identity or the digest must agree as well. With
        // identity 1:10 and digest s1 known, a scanned 1:99 with s1 matches, and so does 1:10 with
        // s2, but 2:7 with s2 does not.
        const PhotoAsset* match = firstFree(byPath, asset.relativePath, [&](const PhotoAsset& known) {
            return (usable(known.fileIdentity) && known.fileIdentity == asset.fileIdentity) ||
                   (!known.sha256.empty() && known.sha256 == asset.sha256);
        });
        if (match == nullptr) {
            // The table has only usable identities as keys, so an asset with an empty or partial
            // one finds no group.
            match = firstFree(byIdentity, asset.fileIdentity,
                              [&](const PhotoAsset& known) { return sameFile(known, asset); });
        }
        // The lookup cannot fail, because each digest that is not empty was counted above. A
        // content scanned twice gives nothing to either copy, since nothing tells which of them is
        // the old photo.
        if (match == nullptr && !asset.sha256.empty() && contentCount.at(asset.sha256) == 1) {
            if (const auto group = byContent.find(asset.sha256); group != byContent.end()) {
                const PhotoAsset* only = nullptr;
                // Used records do not count, so the content must lead to exactly one record that
                // is still free. With two free ones the choice would be a guess, and the asset
                // stays new.
                std::size_t freeCount = 0;
                for (const std::size_t k : group->second) {
                    if (isFree(k)) {
                        ++freeCount;
                        only = &existing[k];
                    }
                }
                if (freeCount == 1) {
                    match = only;
                }
            }
        }
        if (match != nullptr) {
            // Only the id and the personal data come from the old record. The state stays as
            // scanned, which is how a missing photo becomes available again.
            asset.id = match->id;
            asset.personal = match->personal;
            used.insert(match->id.toString());
        }
    }
    std::vector<PhotoAsset> result = std::move(scanned);
    // Records that nobody took are appended. A complete scan proves that they are gone and marks
    // them missing, whatever their state was; after an incomplete one they keep it, damaged
    // included.
    for (const PhotoAsset& asset : existing) {
        if (used.count(asset.id.toString()) != 0) {
            continue;
        }
        PhotoAsset& kept = result.emplace_back(asset);
        if (complete) {
            kept.state = AssetState::missing;
        }
    }
    // Has to come last, since the leftovers were added behind the scanned assets.
    sortPhotos(result, PhotoOrder::catalog);
    return result;
}

TEST(MergeScan, GivesTheResultsOfTheFirstMergeOnRandomCatalogs)
{
    // Few paths, identities, contents and dates, so that every rule meets collisions: shared
    // identities and contents, empty and unusable identities, empty contents, repeated ids.
    std::mt19937 random(15);
    // The seed above is fixed, so a failing round comes back on the next run. The distributions
    // are not specified bit for bit, so another standard library may produce other rounds.
    const auto pick = [&](std::initializer_list<const char*> choices) {
        return std::string(
            *(choices.begin() + std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)));
    };
    const auto record = [&] {
        PhotoAsset asset;
        // With six paths and up to eight records, a full list must repeat at least one path.
        asset.relativePath = pick({"a.jpg", "b.jpg", "x/a.jpg", "y/b.jpg", "c.heic", "d.mov"});
        asset.fileIdentity = pick({"1:10", "1:11", "1:12", "2:5", ":", "", "1:"});
        asset.sha256 = pick({"s1", "s2", "s3", ""});
        // Two sizes and two dates make the fallback agree in about a quarter of the pairs, so both
        // of its outcomes come up often.
        asset.bytes = std::uniform_int_distribution<int>(100, 101)(random);
        asset.modified = Date{static_cast<double>(std::uniform_int_distribution<int>(1000, 1001)(random))};
        asset.state = std::bernoulli_distribution(0.2)(random) ? AssetState::missing : AssetState::available;
        // The last text has a month 13, which does not exist, so the sort also meets a capture
        // text that is not a valid date.
        const std::string capture =
            pick({"2020:01:01 10:00:00", "2021:05:05 10:00:00", "", "2021:13:01 00:00:00"});
        if (!capture.empty()) {
            asset.original.captureText = capture;
        }
        return asset;
    };
    int merged = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<PhotoAsset> existing(std::uniform_int_distribution<std::size_t>(0, 8)(random));
        for (std::size_t k = 0; k < existing.size(); ++k) {
            existing[k] = record();
            // Titles are unique within a round, and scanned records get none, so a title in the
            // result shows which old record it came from.
            existing[k].personal.title = "T" + std::to_string(k);
            if (k > 0 && std::bernoulli_distribution(0.1)(random)) {
                // Copies the id of the record just before, so three or more in a row can share
                // one.
                existing[k].id = existing[k - 1].id; // a damaged catalog
            }
        }
        std::vector<PhotoAsset> scanned(std::uniform_int_distribution<std::size_t>(0, 8)(random));
        for (PhotoAsset& asset : scanned) {
            asset = record();
        }
        const bool complete = std::bernoulli_distribution(0.7)(random);
        const std::vector<PhotoAsset> result = Catalog::mergeScan(existing, scanned, complete);
        // Compares whole records and their order, and stops at the first round that differs, as
        // the rounds after it would only repeat the message.
        ASSERT_EQ(result, referenceMerge(existing, scanned, complete)) << "round " << round;
        merged += static_cast<int>(std::count_if(result.begin(), result.end(), [](const PhotoAsset& asset) {
            return !asset.personal.title.empty() && asset.state == AssetState::available;
        }));
    }
    // Two merges that left every record unmatched would also agree with each other, so agreement
    // alone would prove little.
    EXPECT_GT(merged, 1000) << "the rounds must match many records, not only leave them missing";
}

TEST(MergeScan, TakesEverythingButIdAndPersonalDataFromTheScanAndSortsTheResult)
{
    // Shares identity and digest with the scanned b.jpg, so the two match as a rename. The capture
    // text of 2001 is there to be replaced: if it survived, the comparison at the end would fail.
    PhotoAsset old = known("A", "a.jpg", "1:10", "s1");
    old.kind = "JPG";
    old.personal.favorite = true;
    old.original.captureText = "2001:01:01 00:00:00";
    PhotoAsset now = scanned("b.jpg", "1:10", "s1");
    now.kind = "JPG";
    now.original.captureText = "2020:05:05 10:00:00";
    now.changeStamp = "5:6";
    now.metadataVersion = 2;
    PhotoAsset later = scanned("c.jpg", "1:11", "s2");
    later.original.captureText = "2021:01:01 00:00:00";
    // Its name would sort first, but it has no capture date.
    PhotoAsset undated = scanned("0.jpg", "1:12", "s3");

    // Given in an order that is not the expected one, so the result shows the sorting: 2021 first,
    // then 2020, and the photo without a date last.
    const auto merged = Catalog::mergeScan({old}, {now, undated, later}, true);

    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].relativePath, "c.jpg");
    EXPECT_EQ(merged[1].relativePath, "b.jpg");
    EXPECT_EQ(merged[2].relativePath, "0.jpg");
    // Starts from the scanned record and changes only two members, so any other field taken from
    // the old record makes the comparison fail.
    PhotoAsset expected = now;
    expected.id = old.id;
    expected.personal = old.personal;
    EXPECT_EQ(merged[1], expected);
}

} // namespace
} // namespace ulv
