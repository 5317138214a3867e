/*
 * Keeps a library's photo books, face index, learned placements and restorations in memory and in
 * JSON files, in a folder named by a hash of the library's path. activate() picks the folder,
 * empties the four records and loads the files that exist; the record setters publish a value and
 * mark its file dirty; save() writes the dirty files. A failed load sets m_blocked, which makes
 * save() write nothing. learnFromOrganization() stores what a finished organisation teaches, and
 * placementSuggestions() matches it with the inbox. activate() has to precede the first save(),
 * because until then m_directory is the common base folder.
 */
#include "store/FeatureLibrary.h"

#include "organizer/MoveChecks.h"

#include "platform/AtomicFile.h"
#include "platform/FileOperations.h"
#include "platform/IcuDates.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"
#include "store/Bookmark.h"
#include "store/ErrorText.h"
#include "store/PhotoStore.h"

#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_set>

namespace ulv {
namespace {

constexpr std::string_view kLoadFailure =
    "No se pudo abrir la organización adicional. Se conserva el archivo original: ";
constexpr std::string_view kSaveFailure = "No se pudieron guardar los cambios: ";
constexpr const char* kFeaturesFolder = "Features";

// Only ENOENT counts as missing. With any other failure, such as a folder without access, the file
// counts as present, so activate() tries to read it and blocks saving instead of taking the
// library for an empty one. lstat does not follow links, so a link whose target is gone is also
// present.
bool fileIsMissing(const std::filesystem::path& file)
{
    struct stat st
    {};
    return ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
}

void writeFeatureFile(const std::string& text, const std::filesystem::path& file)
{
    // The feature folder may not exist before the first save, as activate() does not create it.
    createDirectories(file.parent_path());
    // The suffix is added to the whole name, so "books.json" is kept as "books.json.backup" beside
    // it.
    writeFileAtomicallyKeepingBackup(file, file.string() + ".backup", text);
}

// Works for a record type that has an encode overload for JsonWriter. An empty vector gives an
// empty list, which decodeArray reads back as no records.
template <typename Record> std::string encodeArray(const std::vector<Record>& records)
{
    json::JsonWriter out(json::Layout::pretty);
    out.startArray();
    for (const Record& record : records) {
        encode(out, record);
    }
    out.endArray();
    return out.take();
}

// All or nothing: an item whose decoder throws drops the whole list, so a caller never holds part
// of a file that a later save would write back shortened.
template <typename Record, typename Decode>
std::vector<Record> decodeArray(const std::string& text, Decode decode)
{
    const json::Document document = json::Document::parse(text);
    if (!document.root().IsArray()) {
        throw json::JsonDecodeError("se esperaba una lista");
    }
    std::vector<Record> records;
    for (const json::Value& item : document.root().GetArray()) {
        records.push_back(decode(item));
    }
    return records;
}

} // namespace

// The demonstration flag is tested first, so a demonstration library gets the same key whatever
// its root. The key depends on the path's text alone, which is why a renamed library folder needs
// moveFeatureFolder to keep its records.
std::string featureFolderKey(const std::optional<std::filesystem::path>& root, bool demo)
{
    const std::string text = demo   ? std::string("demonstration")
                             : root ? standardizedPath(*root).string()
                                    : std::string("disconnected");
    return sha256Hex(text);
}

// Both keys are computed as for ordinary libraries, never the demonstration one. The folder is
// renamed whole inside the base folder, so its files and their backups move together.
FeatureFolderMove moveFeatureFolder(const std::filesystem::path& dataDirectory,
                                    const std::filesystem::path& from, const std::filesystem::path& to,
                                    FileOperations& files)
{
    const std::filesystem::path base = dataDirectory / kFeaturesFolder;
    const std::filesystem::path source = base / featureFolderKey(from, false);
    const std::filesystem::path target = base / featureFolderKey(to, false);
    if (source == target || !files.linkStatus(source)) {
        return FeatureFolderMove::nothingToMove;
    }
    // Answers the usual case without trying the rename. It cannot rule out a folder that appears
    // before publish runs, so the handler below gives the same answer for that.
    if (files.linkStatus(target)) {
        return FeatureFolderMove::targetTaken;
    }
    try {
        files.publish(source, target);
    } catch (const std::system_error& error) {
        // Taken meanwhile: publish never replaces.
        if (error.code() == std::errc::file_exists) {
            return FeatureFolderMove::targetTaken;
        }
        throw;
    }
    // The rename changes entries of the base folder, so that is the folder to flush for the new
    // name to survive a power cut.
    files.syncDirectory(base);
    return FeatureFolderMove::moved;
}

void writeFeatureArray(const std::vector<PhotoBookProject>& books, const std::filesystem::path& file)
{
    writeFeatureFile(encodeArray(books), file);
}

void writeFeatureArray(const std::vector<RestorationProject>& restorations, const std::filesystem::path& file)
{
    writeFeatureFile(encodeArray(restorations), file);
}

void writeFaceLibrary(const FaceLibrary& faces, const std::filesystem::path& file)
{
    json::JsonWriter out(json::Layout::pretty);
    encode(out, faces);
    writeFeatureFile(out.take(), file);
}

void writeInboxLearning(const InboxLearning& learning, const std::filesystem::path& file)
{
    json::JsonWriter out(json::Layout::pretty);
    encode(out, learning);
    writeFeatureFile(out.take(), file);
}

// m_directory is copied from m_baseDirectory, which relies on the header declaring m_baseDirectory
// first, since members are initialised in declaration order. m_activeKey starts empty and so
// differs from any hash, which makes the first activate() always load.
FeatureLibrary::FeatureLibrary(const std::filesystem::path& dataDirectory, QObject* parent)
    : QObject(parent), m_baseDirectory(dataDirectory / kFeaturesFolder), m_directory(m_baseDirectory)
{}

// Compares with the thread this QObject belongs to. qFatal ends the program in release builds too,
// so a call from another thread cannot go on to race on the unlocked members.
void FeatureLibrary::requireOwnThread() const
{
    if (QThread::currentThread() != thread()) {
        qFatal("FeatureLibrary used outside its thread");
    }
}

// Changes only where files are written: the active key, the records and the dirty marks stay as
// they were.
void FeatureLibrary::setDirectory(std::filesystem::path directory)
{
    requireOwnThread();
    m_directory = std::move(directory);
    emit directoryChanged();
}

void FeatureLibrary::setBooks(std::vector<PhotoBookProject> books)
{
    requireOwnThread();
    m_books = std::move(books);
    emit booksChanged();
    m_dirty.insert(kBooksFile);
}

void FeatureLibrary::setFaces(FaceLibrary faces)
{
    requireOwnThread();
    m_faces = std::move(faces);
    emit facesChanged();
    m_dirty.insert(kFacesFile);
}

void FeatureLibrary::setLearning(InboxLearning learning)
{
    requireOwnThread();
    m_learning = std::move(learning);
    emit learningChanged();
    m_dirty.insert(kLearningFile);
}

void FeatureLibrary::setRestorations(std::vector<RestorationProject> restorations)
{
    requireOwnThread();
    m_restorations = std::move(restorations);
    emit restorationsChanged();
    m_dirty.insert(kRestorationsFile);
}

void FeatureLibrary::setStorageError(std::optional<std::string> error)
{
    requireOwnThread();
    m_storageError = std::move(error);
    emit storageErrorChanged();
}

// Records not saved yet are replaced here and their dirty marks cleared, so save() has to run
// before a switch for them to reach the old folder.
void FeatureLibrary::activate(const PhotoStore& store)
{
    requireOwnThread();
    const std::string key = featureFolderKey(store.root(), store.demo());
    if (key == m_activeKey) {
        return;
    }
    // The key is taken before loading, so after a failed load another call for the same library
    // returns early and the block stays until a different library is activated.
    m_activeKey = key;
    setDirectory(m_baseDirectory / key);
    m_blocked = false;
    setStorageError(std::nullopt);
    // Emptied before any file is read, so a file that is missing or fails to load leaves an empty
    // record and not the previous library's.
    setBooks({});
    setFaces({});
    setLearning({});
    setRestorations({});
    try {
        if (const auto file = m_directory / kBooksFile; !fileIsMissing(file)) {
            setBooks(decodeArray<PhotoBookProject>(readDataFile(file, kCatalogSizedFileLimit),
                                                   decodePhotoBookProject));
        }
        if (const auto file = m_directory / kFacesFile; !fileIsMissing(file)) {
            const std::string text = readDataFile(file, kCatalogSizedFileLimit);
            // The parsed document is a temporary that lives until the end of this statement, so
            // the decoder has to return copies and keep no reference into it.
            setFaces(decodeFaceLibrary(json::Document::parse(text).root()));
        }
        if (const auto file = m_directory / kLearningFile; !fileIsMissing(file)) {
            const std::string text = readDataFile(file, kCatalogSizedFileLimit);
            setLearning(decodeInboxLearning(json::Document::parse(text).root()));
        }
        if (const auto file = m_directory / kRestorationsFile; !fileIsMissing(file)) {
            setRestorations(decodeArray<RestorationProject>(readDataFile(file, kCatalogSizedFileLimit),
                                                            decodeRestorationProject));
        }
    } catch (const std::exception& failure) {
        // Files are read in a fixed order and the first failure stops the rest. If the faces file
        // is broken, the books are already published, while learning and restorations stay empty;
        // writing those empty values would destroy good files, so the block covers all four.
        m_blocked = true;
        setStorageError(std::string(kLoadFailure) + describeError(failure));
    }
    // The setters above marked all four files dirty. Without this, the next save would rewrite
    // files that were only loaded and create files for empty records.
    m_dirty.clear();
}

void FeatureLibrary::save()
{
    requireOwnThread();
    if (m_blocked) {
        return;
    }
    // The mark is erased only after the write returns. If the second of three dirty files throws,
    // the first is unmarked, the third is not tried, and the last two stay dirty for the next
    // save().
    const auto writeIfDirty = [this](const char* name, const auto& write) {
        if (!m_dirty.contains(name)) {
            return;
        }
        write(m_directory / name);
        m_dirty.erase(name);
    };
    try {
        writeIfDirty(kBooksFile,
                     [this](const std::filesystem::path& file) { writeFeatureArray(m_books, file); });
        writeIfDirty(kFacesFile,
                     [this](const std::filesystem::path& file) { writeFaceLibrary(m_faces, file); });
        writeIfDirty(kLearningFile,
                     [this](const std::filesystem::path& file) { writeInboxLearning(m_learning, file); });
        writeIfDirty(kRestorationsFile,
                     [this](const std::filesystem::path& file) { writeFeatureArray(m_restorations, file); });
    } catch (const std::exception& failure) {
        setStorageError(std::string(kSaveFailure) + describeError(failure));
    }
}

// ---- Learned placements ----------------------------------------------------------------------------

void FeatureLibrary::learnFromOrganization(const ImportPlan& plan, const ChangeJournal& journal,
                                           PhotoStore& store)
{
    requireOwnThread();
    // The album the user named for this organisation, made of the photos that arrived.
    if (plan.personalGroupName && !trimWhitespace(*plan.personalGroupName).empty()) {
        std::unordered_set<std::string> destinations;
        std::unordered_set<std::string> names;
        for (const ChangeRecord& record : journal.records) {
            // The catalog's paths below go through standardizedPath as well, because the set
            // compares plain strings.
            const std::filesystem::path destination = standardizedPath(record.destination);
            destinations.insert(destination.string());
            names.insert(destination.filename().string());
        }
        std::vector<Uuid> moved;
        for (const PhotoAsset& asset : store.catalog().assets) {
            // Locating a file checks the folders on disk; only photos with a moved file's name can
            // be one of them.
            if (!names.contains(
                    std::filesystem::path(asset.relativePath).lexically_normal().filename().string())) {
                continue;
            }
            const auto file = store.fileURL(asset);
            if (file && destinations.contains(standardizedPath(*file).string())) {
                moved.push_back(asset.id);
            }
        }
        if (!moved.empty()) {
            Story album;
            album.id = Uuid::random();
            album.kind = StoryKind::album;
            album.title = std::string(trimWhitespace(*plan.personalGroupName));
            album.photos = moved;
            // The photos are in catalog order, not journal order, so the cover is the first of
            // them the catalog lists.
            album.coverID = moved.front();
            album.proposed = false;
            store.editCatalog([&](Catalog& catalog) { catalog.stories.push_back(std::move(album)); });
            store.markChanged();
        }
    }
    // Independent of the album above: a named organisation without an assigned date still gets its
    // album but teaches no placement.
    if (!m_learning.enabled || plan.dateMode != ImportDateMode::assignedDate) {
        return;
    }
    // Edited as a copy, so that listeners get one learningChanged with the finished list.
    InboxLearning learning = m_learning;
    for (const auto& [folder, records] : groupRecordsByFolder(journal.records)) {
        // Learning the same journal again replaces its placement for the folder, so its files are
        // not counted twice.
        std::erase_if(learning.placements, [&, &sourceFolder = folder](const LearnedPlacement& placement) {
            return placement.id == journal.id && placement.sourceFolder == sourceFolder;
        });
        // One placement per source folder: a journal with 20 files from one folder and 10 from
        // another adds two, with counts 20 and 10 and the same id. That id is the journal's, which
        // lets placementSuggestions() recognise an undone organisation.
        learning.placements.push_back(LearnedPlacement{journal.id, folder, plan.target, plan.precision,
                                                       static_cast<std::int64_t>(records.size()),
                                                       plan.personalGroupName, journal.created});
    }
    // New placements are appended, so the front holds the ones learned earliest. With a limit of 3
    // and 5 placements, the range to erase ends at index 2 and the first two go.
    if (learning.placements.size() > InboxLearning::kPlacementLimit) {
        learning.placements.erase(learning.placements.begin(),
                                  learning.placements.end() -
                                      static_cast<std::ptrdiff_t>(InboxLearning::kPlacementLimit));
    }
    setLearning(std::move(learning));
    save();
}

std::vector<PlacementSuggestion> FeatureLibrary::placementSuggestions(PhotoStore& store) const
{
    requireOwnThread();
    std::vector<PlacementSuggestion> suggestions;
    if (!m_learning.enabled || !store.stagingRoot()) {
        return suggestions;
    }
    // An organisation that was undone teaches nothing.
    std::unordered_set<Uuid> restored;
    for (const ChangeJournal& journal : store.changeHistory()) {
        if (journal.state == journal_state::restored) {
            restored.insert(journal.id);
        }
    }
    std::vector<LearnedPlacement> usable;
    std::copy_if(m_learning.placements.begin(), m_learning.placements.end(), std::back_inserter(usable),
                 [&](const LearnedPlacement& placement) { return !restored.contains(placement.id); });
    const std::filesystem::path inboxFolder = *store.stagingRoot();
    // The folder text has to be spelled as groupRecordsByFolder spelled it when learning, since
    // makeSuggestion() compares the two for equality.
    std::map<std::string, std::vector<PhotoAsset>> groups;
    for (const PhotoAsset& photo : store.inboxPhotos()) {
        groups[inboxPhotoFolder(photo, inboxFolder)].push_back(photo);
    }
    for (const auto& [folder, photos] : groups) {
        if (auto suggestion = makeSuggestion(folder, photos, usable)) {
            suggestions.push_back(std::move(*suggestion));
        }
    }
    // The map yields folders in name order and the sort is stable, so folders with equally many
    // examples stay in name order.
    std::stable_sort(
        suggestions.begin(), suggestions.end(),
        [](const PlacementSuggestion& a, const PlacementSuggestion& b) { return a.examples > b.examples; });
    return suggestions;
}

// The most recently created placement of the folder decides the date, precision and album name;
// older ones only add weight when they agree with it. Gives none when nothing was learned for the
// folder.
std::optional<PlacementSuggestion>
FeatureLibrary::makeSuggestion(const std::string& folder, const std::vector<PhotoAsset>& photos,
                               const std::vector<LearnedPlacement>& placements)
{
    std::vector<LearnedPlacement> matching;
    std::copy_if(placements.begin(), placements.end(), std::back_inserter(matching),
                 [&](const LearnedPlacement& placement) { return placement.sourceFolder == folder; });
    if (matching.empty()) {
        return std::nullopt;
    }
    std::stable_sort(
        matching.begin(), matching.end(),
        [](const LearnedPlacement& a, const LearnedPlacement& b) { return a.created > b.created; });
    // Refers into matching, which must not be changed from here on.
    const LearnedPlacement& latest = matching.front();
    const TimelinePeriod latestPeriod(latest.date, latest.precision);
    // Sums files, not organisations. If the latest placement has 12 files, an older one for the
    // same period 5 and another for a different period 40, the result is 17.
    std::int64_t examples = 0;
    for (const LearnedPlacement& placement : matching) {
        if (TimelinePeriod(placement.date, placement.precision) == latestPeriod) {
            examples += placement.count;
        }
    }
    PlacementSuggestion suggestion;
    suggestion.sourceFolder = folder;
    suggestion.date = latest.date;
    suggestion.precision = latest.precision;
    suggestion.examples = examples;
    suggestion.photos = photos;
    suggestion.groupName = latest.groupName.value_or("");
    return suggestion;
}

} // namespace ulv

#include "moc_FeatureLibrary.cpp"
