#pragma once

// The records of one library that are not part of its catalog: photo books, the face index, the
// learned placements and photo restorations, one JSON file each in a feature folder per library
// ("Features/<key>" in the account's data directory). Changed records are remembered and written
// when a feature calls save(), each file after keeping its previous content as "<name>.backup".
// A file that cannot be read or decoded blocks all writing for that library, so that it is never
// overwritten.
//
// Threads: lives on the main thread; every operation checks it. Loading and writing are synchronous.
// Published properties notify after every set.

#include "organizer/OrganizerRecords.h"
#include "platform/FileOperations.h"
#include "store/FeatureRecords.h"
#include "store/InboxLearning.h"

#include <QObject>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ulv {

class PhotoStore;

// The feature folder's name: lower-case hexadecimal SHA-256 of "demonstration" in the demonstration
// library, else of the library folder's standardized path, else of "disconnected".
std::string featureFolderKey(const std::optional<std::filesystem::path>& root, bool demo);

enum class FeatureFolderMove
{
    moved,
    nothingToMove, // the old path has no feature folder (or both paths have the same key)
    targetTaken,   // the new path has a feature folder of its own: neither is touched
};

// Gives the feature folder of a library folder that was renamed or moved the key of its new path,
// so its books, faces, learned placements and restorations follow it. Never replaces nor merges an
// existing folder. Throws std::system_error.
FeatureFolderMove moveFeatureFolder(const std::filesystem::path& dataDirectory,
                                    const std::filesystem::path& from, const std::filesystem::path& to,
                                    FileOperations& files = realFileOperations());

// The writers: create the folder, encode (pretty, sorted keys), copy an existing file to
// "<file>.backup", then write the file atomically. They throw the underlying error.
void writeFeatureArray(const std::vector<PhotoBookProject>& books, const std::filesystem::path& file);
void writeFeatureArray(const std::vector<RestorationProject>& restorations,
                       const std::filesystem::path& file);
void writeFaceLibrary(const FaceLibrary& faces, const std::filesystem::path& file);
void writeInboxLearning(const InboxLearning& learning, const std::filesystem::path& file);

class FeatureLibrary : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kBooksFile = "books.json";
    static constexpr const char* kFacesFile = "faces.json";
    static constexpr const char* kLearningFile = "learning.json";
    static constexpr const char* kRestorationsFile = "restorations.json";

    // `dataDirectory` is the account's data directory; nothing is read or created yet.
    explicit FeatureLibrary(const std::filesystem::path& dataDirectory, QObject* parent = nullptr);

    // Switches to the feature folder of the store's library (root and demonstration flag). Nothing
    // is reloaded when the folder is the active one.
    void activate(const PhotoStore& store);
    // Writes every changed file of the active folder; nothing while blocked.
    void save();

    const std::filesystem::path& baseDirectory() const { return m_baseDirectory; }
    const std::string& activeKey() const { return m_activeKey; }
    bool blocked() const { return m_blocked; }
    const std::set<std::string>& dirty() const { return m_dirty; }

    // Published.
    const std::filesystem::path& directory() const { return m_directory; }
    void setDirectory(std::filesystem::path directory);
    const std::vector<PhotoBookProject>& books() const { return m_books; }
    void setBooks(std::vector<PhotoBookProject> books);
    const FaceLibrary& faces() const { return m_faces; }
    void setFaces(FaceLibrary faces);
    const InboxLearning& learning() const { return m_learning; }
    void setLearning(InboxLearning learning);
    const std::vector<RestorationProject>& restorations() const { return m_restorations; }
    void setRestorations(std::vector<RestorationProject> restorations);
    const std::optional<std::string>& storageError() const { return m_storageError; }
    void setStorageError(std::optional<std::string> error);

    // ---- Learned placements -----------------------------------------------------------------

    // After a confirmed organisation: turns the plan's album name into an album of the moved photos
    // and, for files dropped on a date, learns where each source folder's files went.
    void learnFromOrganization(const ImportPlan& plan, const ChangeJournal& journal, PhotoStore& store);
    // One suggestion per inbox folder that has learned placements, most examples first.
    std::vector<PlacementSuggestion> placementSuggestions(PhotoStore& store) const;
    static std::optional<PlacementSuggestion> makeSuggestion(const std::string& folder,
                                                             const std::vector<PhotoAsset>& photos,
                                                             const std::vector<LearnedPlacement>& placements);

signals:
    void directoryChanged();
    void booksChanged();
    void facesChanged();
    void learningChanged();
    void restorationsChanged();
    void storageErrorChanged();

private:
    void requireOwnThread() const;

    std::filesystem::path m_baseDirectory;
    std::filesystem::path m_directory;
    std::vector<PhotoBookProject> m_books;
    FaceLibrary m_faces;
    InboxLearning m_learning;
    std::vector<RestorationProject> m_restorations;
    std::optional<std::string> m_storageError;
    std::string m_activeKey;
    bool m_blocked = false;
    std::set<std::string> m_dirty;
};

} // namespace ulv
