#include "store/ExportDestination.h"

#include "catalog/CatalogErrors.h"
#include "catalog/MediaClassification.h"
#include "catalog/PrivateTemporary.h"
#include "store/ErrorText.h"
#include "store/Logging.h"
#include "store/PhotoStore.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ulv {

namespace {

std::optional<FileStatus> entryStatus(const OpenFolder& folder, const std::string& name)
{
    try {
        return realFileOperations().statusAt(folder, name);
    } catch (const std::system_error& error) {
        // What cannot be examined cannot be compared; the rename itself will meet the same failure.
        qCDebug(storeLog) << "Export destination not examined:" << error.what();
        return std::nullopt;
    }
}

std::optional<OpenFolder> openToExamine(const std::optional<std::filesystem::path>& folder)
{
    if (!folder) {
        return std::nullopt;
    }
    try {
        return openDestinationFolder(*folder);
    } catch (const std::system_error& error) {
        qCDebug(storeLog) << "Folder of originals not examined:" << error.what();
        return std::nullopt;
    }
}

enum class Original
{
    own,
    other,
};

// Which original an existing file is, by whatever name it was reached: a hard link under another
// name, or a name its drive takes for another (FAT and exFAT drop trailing dots and answer to 8.3
// short names). Every catalog original and every scanned inbox file is examined, one call each.
std::optional<Original> originalWithIdentity(const PhotoStore& store, const FileIdentity& file,
                                             const std::optional<Uuid>& own)
{
    const auto which = [&](const PhotoAsset& asset) {
        return own && asset.id == *own ? Original::own : Original::other;
    };
    if (store.demo()) {
        // The demonstration library has no folder of its own and few photos.
        for (const PhotoAsset& asset : store.catalog().assets) {
            const std::optional<std::filesystem::path> original = store.fileURL(asset);
            if (original && identityAt(*original) == file) {
                return which(asset);
            }
        }
    } else if (const std::optional<OpenFolder> library = openToExamine(store.root())) {
        for (const PhotoAsset& asset : store.catalog().assets) {
            if (identityBelow(*library, asset.relativePath) == file) {
                return which(asset);
            }
        }
    }
    // The inbox's hidden files are originals too.
    if (const std::optional<OpenFolder> inbox = openToExamine(store.stagingRoot())) {
        for (const PhotoAsset& asset : store.stagingAssets()) {
            if (identityBelow(*inbox, asset.relativePath) == file) {
                return Original::other;
            }
        }
    }
    return std::nullopt;
}

// Which original the regular file `name` of the open folder holds the very content of, by the
// digests the catalog keeps: the last line where no identity follows a file (an original copied to
// another drive, a view no mount tells, a drive that keeps no birth). Only a file of an original's size
// is read.
std::optional<Original> originalWithContent(const PhotoStore& store, const OpenFolder& folder,
                                            const std::string& name, std::int64_t size,
                                            const std::optional<Uuid>& own)
{
    const std::vector<PhotoAsset>& assets = store.catalog().assets;
    const auto sameSize = [&](const PhotoAsset& asset) {
        return asset.bytes == size && !asset.sha256.empty();
    };
    if (store.demo() || std::none_of(assets.begin(), assets.end(), sameSize)) {
        return std::nullopt;
    }
    std::string digest;
    try {
        digest = realFileOperations().sha256At(folder, name);
    } catch (const std::system_error& error) {
        // What cannot be read cannot be compared; the rename itself replaces it, as any other file.
        qCDebug(storeLog) << "Export destination not read:" << error.what();
        return std::nullopt;
    }
    const auto found = std::find_if(assets.begin(), assets.end(), [&](const PhotoAsset& asset) {
        return sameSize(asset) && asset.sha256 == digest;
    });
    if (found == assets.end()) {
        return std::nullopt;
    }
    return own && found->id == *own ? Original::own : Original::other;
}

// Which original the entry `name` (as its folder lists it) of the open folder is, if any.
std::optional<Original> originalAt(const PhotoStore& store, const OpenFolder& folder, const std::string& name,
                                   const std::optional<Uuid>& own, const std::vector<KeptFolder>& originals)
{
    const FileIdentity folderIdentity = identityOf(folder);
    // In an original's folder any spelling a drive might take for its name is refused even while
    // the original is missing: the new file would be taken for it.
    for (const std::size_t position : store.catalogPhotosLooselyNamed(name)) {
        const PhotoAsset& asset = store.catalog().assets[position];
        const std::optional<std::filesystem::path> original = store.fileURL(asset);
        if (original && identityAt(original->parent_path()) == folderIdentity) {
            return own && asset.id == *own ? Original::own : Original::other;
        }
    }
    const std::optional<FileStatus> entry = entryStatus(folder, name);
    if (!entry || entry->isDirectory()) {
        return std::nullopt;
    }
    // A link there is not the file it leads to: the rename replaces the link itself. Only a name
    // that leads to an existing file costs the look-up of every original.
    if (!entry->isSymlink()) {
        if (const std::optional<Original> original =
                originalWithIdentity(store, {entry->device, entry->inode}, own)) {
            return original;
        }
    }
    if (entry->isRegular()) {
        if (const std::optional<Original> original =
                originalWithContent(store, folder, name, entry->size, own)) {
            return original;
        }
    }
    if (!isAtOrInside(folder, originals)) {
        return std::nullopt;
    }
    // Among the originals, a photo or video the catalog does not list yet is an original by its
    // name, and by the names the folder lists for it when the typed one reached it otherwise (a
    // trailing dot or a short name on FAT).
    if (classifyMediaFile(name) != MediaFileKind::other) {
        return Original::other;
    }
    if (!entry->isSymlink()) {
        try {
            for (const std::string& listed : namesOfFileIn(folder, {entry->device, entry->inode})) {
                if (classifyMediaFile(listed) != MediaFileKind::other) {
                    return Original::other;
                }
            }
        } catch (const std::system_error& error) {
            // A folder of originals that cannot be listed keeps what it holds.
            qCDebug(storeLog) << "Folder of originals not listed:" << error.what();
            return Original::other;
        }
    }
    return std::nullopt;
}

// What each export says for what the rule finds (FileExport in the header).
struct ExportWords
{
    const char* ownOriginal;
    const char* otherOriginal;
    const char* originalsFolder;
    // The folder speaks before the originals: a target inside the library folder is refused in the
    // organisation copy's own sentence, whatever is there.
    bool folderFirst;
};

ExportWords wordsOf(FileExport kind)
{
    switch (kind) {
    case FileExport::jpegCopy:
        return {kCopyPlaceRefusal, kCopyPlaceRefusal, kCopyPlaceRefusal, false};
    case FileExport::restoredCopy:
        return {kOwnOriginalRefusal, kOtherOriginalRefusal, kOriginalsFolderRefusal, false};
    case FileExport::bookPdf:
        return {kOtherOriginalRefusal, kOtherOriginalRefusal, kOriginalsFolderRefusal, false};
    case FileExport::organizationCopy:
        return {kOtherOriginalRefusal, kOtherOriginalRefusal, kOrganizationCopyRefusal, true};
    }
    return {kOtherOriginalRefusal, kOtherOriginalRefusal, kOriginalsFolderRefusal, false};
}

} // namespace

std::vector<HeldOriginalsFolder> originalsFolders(const PhotoStore& store)
{
    return store.heldOriginalsFolders();
}

std::vector<std::filesystem::path> originalsFolderPaths(const PhotoStore& store)
{
    std::vector<std::filesystem::path> folders;
    for (const auto& folder : {store.root(), store.stagingRoot()}) {
        if (folder) {
            folders.push_back(*folder);
        }
    }
    return folders;
}

std::optional<std::string> folderRefusal(const OpenFolder& folder,
                                         const std::vector<HeldOriginalsFolder>& originals)
{
    FoundOriginals found = findHeldOriginals(originals);
    if (found.refusal) {
        return found.refusal;
    }
    if (isAtOrInside(folder, found.folders)) {
        return kOriginalsFolderRefusal;
    }
    return std::nullopt;
}

std::optional<std::string> folderRefusal(const PhotoStore& store, const std::filesystem::path& folder)
{
    try {
        return folderRefusal(openDestinationFolder(folder), originalsFolders(store));
    } catch (const std::system_error& error) {
        if (error.code() == unrecognisedSpelling()) {
            return kUnrecognisedNameRefusal;
        }
        qCDebug(storeLog) << "Export folder not examined:" << error.what();
        return std::nullopt;
    }
}

ExportFile::ExportFile(OpenFolder folder, std::string name, std::filesystem::path path)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_path(std::move(path))
{}

ExportFile ExportFile::open(const std::filesystem::path& chosen)
{
    std::string name = chosen.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw std::system_error(EINVAL, std::generic_category(), chosen.string());
    }
    const std::filesystem::path folder = chosen.has_parent_path() ? chosen.parent_path() : ".";
    return ExportFile(openDestinationFolder(folder), std::move(name), chosen);
}

std::optional<std::string> ExportFile::refusal(const PhotoStore& store, FileExport kind,
                                               const std::optional<Uuid>& own) const
{
    const FoundOriginals found = findHeldOriginals(originalsFolders(store));
    if (found.refusal) {
        return found.refusal;
    }
    const std::vector<KeptFolder>& originals = found.folders;
    // A link stands for the file it leads to: that is the file the user named.
    std::optional<OpenFolder> targetFolder;
    std::string named = m_name;
    if (const std::optional<std::filesystem::path> target = linkTargetAt(m_folder, m_name)) {
        try {
            targetFolder = openDestinationFolder(target->parent_path());
            named = target->filename().string();
        } catch (const std::system_error& error) {
            // The rename replaces the link itself, never what it leads to.
            qCDebug(storeLog) << "Link target not examined:" << error.what();
        }
    }
    const OpenFolder& folder = targetFolder ? *targetFolder : m_folder;
    const std::optional<std::string> listed = listedNameIn(folder, named);
    const std::optional<Original> original =
        listed ? originalAt(store, folder, *listed, own, originals) : std::nullopt;
    const bool amongOriginals =
        isAtOrInside(m_folder, originals) || (targetFolder && isAtOrInside(*targetFolder, originals));

    const ExportWords words = wordsOf(kind);
    if (amongOriginals && (words.folderFirst || !listed)) {
        return words.originalsFolder;
    }
    if (!listed) {
        return kUnrecognisedNameRefusal;
    }
    if (original == Original::own) {
        return words.ownOriginal;
    }
    if (original) {
        return words.otherOriginal;
    }
    if (amongOriginals) {
        return words.originalsFolder;
    }
    return std::nullopt;
}

namespace {

std::function<void()> throwingRefusal(const std::function<std::optional<std::string>()>& lastCheck)
{
    return [&lastCheck] {
        if (lastCheck) {
            if (std::optional<std::string> refused = lastCheck()) {
                throw OrganizationError(*refused);
            }
        }
    };
}

} // namespace

void ExportFile::removeLeftovers() const
{
    removeStalePreparedFiles(m_folder);
}

WriteOutcome ExportFile::write(std::string_view data, mode_t mode,
                               const std::function<std::optional<std::string>()>& lastCheck,
                               FileOperations& files) const
{
    return writeFileAtomicallyAt(m_folder, m_name, data, mode, m_path, throwingRefusal(lastCheck), files);
}

PreparedFile ExportFile::prepareCopy(int source, mode_t mode) const
{
    return prepareFileCopy(m_folder, source, mode, m_path);
}

OpenFolder ExportFile::place(PreparedFile prepared,
                             const std::function<std::optional<std::string>()>& lastCheck) const
{
    return renamePreparedFile(std::move(prepared), m_name, m_path, throwingRefusal(lastCheck));
}

std::optional<std::string> unconfirmedWriteMessage(const WriteOutcome& outcome,
                                                   const std::filesystem::path& path)
{
    if (outcome.state != WriteOutcome::State::writtenFolderNotFlushed) {
        return std::nullopt;
    }
    // Without a path of its own the error is described by its number alone.
    return "Se guardó " + path.string() + ", pero no se pudo confirmar su escritura en el disco: " +
           describeError(std::system_error(outcome.folderFlushFailure));
}

} // namespace ulv
