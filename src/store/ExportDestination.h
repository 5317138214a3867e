#pragma once

// Where an export may write: the one rule that keeps every file the program writes where the user
// says (the detail screen's JPEG copy, the restored copy, the book's PDF, the organisation's copy)
// and every folder it fills (the studio's batch) off the originals. Each file export asks the same
// question, ExportFile::refusal with its own FileExport; only the words of the answer are its own.
//
// A file the user names is refused when it is an original of the catalog or a file of the inbox,
// under any name that reaches it: through a link to it or to its folder, through ".." and ".", a
// hard link under another name, a name its drive takes for another (FAT and exFAT drives drop
// trailing dots and answer to 8.3 short names), or by the same name in another letter case in its
// folder (where the folder ignores case, the new file would replace it). An existing photo or video
// file inside the library or inbox folder is refused as well, by any name its folder lists for it:
// it is an original the catalog may not list yet. Any file whose folder is the library or inbox
// folder or lies inside one is refused, and so is a folder for many files there.
//
// Folders and files are compared by the spelling their folders list (platform/DestinationFolder.h):
// on an exFAT or FAT drive served through FUSE, where "fotos/2024" is a folder of another number
// than "Fotos/2024", the library is still the library under every spelling the drive takes, whatever
// its rule for names. A name the drive takes for an entry that cannot be told is refused
// (kUnrecognisedNameRefusal, or the originals' folder's words among them), and a folder of originals
// whose own path cannot be told is kept apart by the folder that holds it.
//
// A name that leads to an existing file is compared with every original and inbox file, one look-up
// each (bench/ExportDestinationBench.cpp); a new name costs none of those. Where no identity tells it
// (an original copied to another drive while the program was closed, a view of the originals no
// mount table names), a file whose content is one of the catalog's originals (the same size and
// SHA-256) is that original too: only a file of an original's size is read.
//
// The folder a file goes into is opened once, when the export starts, and the file is written
// through that open folder after the rule is checked again: a folder swapped for a link meanwhile
// can never lead the write elsewhere.
//
// The checks read the store and run on its thread; the folder identities may be used on any.

#include "platform/DestinationFolder.h"
#include "platform/Uuid.h"
#include "store/HeldOriginals.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ulv {

class PhotoStore;

inline constexpr const char* kOwnOriginalRefusal = "Elige otro nombre para conservar el original.";
inline constexpr const char* kOtherOriginalRefusal =
    "Ese archivo es un original de tu biblioteca. Elige otro nombre para conservarlo.";
inline constexpr const char* kOriginalsFolderRefusal = "Elige una carpeta fuera de los originales.";
inline constexpr const char* kCopyPlaceRefusal =
    "Elige una ubicación fuera de la carpeta de originales para esta copia.";
inline constexpr const char* kOrganizationCopyRefusal =
    "Guarda la copia de organización fuera de la carpeta de originales.";

// The files the program writes where the user says. Each says the rule's refusals in its own words:
// - jpegCopy: kCopyPlaceRefusal for every refusal;
// - restoredCopy: kOwnOriginalRefusal over its own original, kOtherOriginalRefusal over another,
//   kOriginalsFolderRefusal among the originals;
// - bookPdf: kOtherOriginalRefusal over an original, kOriginalsFolderRefusal among the originals;
// - organizationCopy: kOrganizationCopyRefusal among the originals (an original there included),
//   kOtherOriginalRefusal over an original elsewhere (a hard link to one);
// and every one kUnrecognisedNameRefusal for a name that cannot be told outside the originals.
enum class FileExport
{
    jpegCopy,
    restoredCopy,
    bookPdf,
    organizationCopy,
};

// The library folder and the inbox folder as the store took them, those it has (store/HeldOriginals.h).
std::vector<HeldOriginalsFolder> originalsFolders(const PhotoStore& store);
// The same folders by their paths, those the store has: where no export's dialog opens.
std::vector<std::filesystem::path> originalsFolderPaths(const PhotoStore& store);

// kOriginalsFolderRefusal when the open folder is one of `originals` or lies inside one, and
// originalsFolderGoneRefusal when one of them is no longer found at its path as the folder it was.
// Throws std::system_error when a folder above it cannot be examined. Any thread.
std::optional<std::string> folderRefusal(const OpenFolder& folder,
                                         const std::vector<HeldOriginalsFolder>& originals);
// The same for a folder the user chose, opened here, against the store's folders of originals, and
// kUnrecognisedNameRefusal for one whose path its drive cannot tell. A folder that cannot be
// examined is not refused here: writing into it will say why.
std::optional<std::string> folderRefusal(const PhotoStore& store, const std::filesystem::path& folder);

// A file the user named for an export: the folder it goes into, opened once and held, and its name.
class ExportFile
{
public:
    // Opens the chosen file's folder (openDestinationFolder). Throws std::system_error when it
    // cannot be opened, EINVAL when the path names no file.
    static ExportFile open(const std::filesystem::path& chosen);

    // The path as it was chosen, for messages.
    const std::filesystem::path& path() const { return m_path; }
    const OpenFolder& folder() const { return m_folder; }

    // Why `kind` may not write the file as the catalog and the folders are now, in that export's
    // words (FileExport): the file is the original of `own` (the photo the export is made of),
    // another original, or its folder (or, for a link, its target's) is the library or inbox
    // folder or lies inside one. None when it may be written. The library and inbox folders are
    // those the store took (store/HeldOriginals.h): while one of them is no longer found at its path
    // as the folder it was, every export is refused in originalsFolderGoneRefusal's words. Throws
    // std::system_error when a folder above cannot be examined.
    std::optional<std::string> refusal(const PhotoStore& store, FileExport kind,
                                       const std::optional<Uuid>& own = std::nullopt) const;

    // Removes what killed exports left in the folder while their files waited for their names
    // (removeStalePreparedFiles, catalog/PrivateTemporary.h): every export does so before its own
    // file is prepared there. It lists the folder. Any thread.
    void removeLeftovers() const;

    // Puts `data` in place atomically through the open folder, replacing a file the user agreed to
    // replace. `lastCheck` runs when the data is on disk, right before the file takes its name: a
    // refusal from it is thrown as OrganizationError and nothing is left. Throws std::system_error
    // naming path(). The folder is flushed through `files`. The store's thread (for `lastCheck`).
    WriteOutcome write(std::string_view data, mode_t mode,
                       const std::function<std::optional<std::string>()>& lastCheck,
                       FileOperations& files = realFileOperations()) const;

    // The same in steps, so that a large file is written and flushed away from the store's thread
    // and only the last check and the rename are left for it. prepareCopy copies every byte of the
    // open file `source` into a new hidden file of the folder; any thread. Throws std::system_error
    // naming path(), and leaves nothing.
    PreparedFile prepareCopy(int source, mode_t mode) const;
    // `prepared` (from prepareCopy of this file) takes its name after `lastCheck`, as in write, and
    // the folder it took its name in is returned for flushPlacedFolder, on any thread.
    OpenFolder place(PreparedFile prepared,
                     const std::function<std::optional<std::string>()>& lastCheck) const;

private:
    ExportFile(OpenFolder folder, std::string name, std::filesystem::path path);

    OpenFolder m_folder;
    std::string m_name;
    std::filesystem::path m_path;
};

// What to tell the user about a file that took its name at `path` when its folder could not be
// flushed: "Se guardó <path>, pero no se pudo confirmar su escritura en el disco: <why>". None when
// the write is confirmed.
std::optional<std::string> unconfirmedWriteMessage(const WriteOutcome& outcome,
                                                   const std::filesystem::path& path);

} // namespace ulv
