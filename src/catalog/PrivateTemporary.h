#pragma once

// The user's own temporary folder, shared by every feature that writes a file before it is complete
// (book PDFs, private copies, restoration renders). Other users on the machine cannot open it, and a
// folder or link someone else planted under its name is never used.
//
// Every program of the user shares it, whatever its data folder, so a file there is removed as a
// leftover only when no living program holds it: the program holds each of its own files there with
// a lock (flock) from just after it is made until it is removed. An export's document waits beside
// its destination under a hidden name of its own, held the same way, and a later export into that
// folder removes what a killed program left there on the same terms.

#include "platform/DestinationFolder.h"
#include "platform/PosixFile.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

// The program's own files directly in the private folder, named by a prefix, a UUID's text and a
// suffix. The sharing copies' folders ("ULV-Compartir-<UUID>") are none of them: the user hands
// those copies on from there, and they are never removed.
struct PrivateTemporaryKind
{
    std::string_view prefix;
    std::string_view suffix;
    // A file of this kind never holds a byte (a write probe): one that does is not the program's,
    // whatever its name, and no sweep removes it.
    bool alwaysEmpty = false;
};
// A book's PDF while it is written and copied to its place.
inline constexpr PrivateTemporaryKind kBookPdfTemporary{"ULV-Libro-", ".pdf"};
// A restored copy waiting for its enlargement.
inline constexpr PrivateTemporaryKind kRestorationTemporary{"ULV-Restauracion-", ".jpg"};

// "<prefix><a new UUID><suffix>".
std::string newPrivateTemporaryName(const PrivateTemporaryKind& kind);

// "<tmp>/ulv-fotos-<uid>", mode 0700, created when missing. Throws CatalogError::unavailable when it
// cannot be made or is not a folder of this user that only this user can open.
std::filesystem::path privateTemporaryFolder();

// Deletes the file; every error, a missing file included, is ignored.
void removeTemporaryFile(const std::filesystem::path& file);

// A new file of the private folder while this process works with it: made 0600 for reading and
// writing, never over anything nor through a link, and locked until it is removed, which happens,
// the lock still held, when it goes. Move-only; one thread at a time.
class PrivateTemporaryFile
{
public:
    // `file` is a new name in privateTemporaryFolder(). Throws std::system_error when it cannot be
    // made.
    static PrivateTemporaryFile create(std::filesystem::path file);

    PrivateTemporaryFile(PrivateTemporaryFile&& other) noexcept;
    PrivateTemporaryFile& operator=(PrivateTemporaryFile&&) = delete;
    PrivateTemporaryFile(const PrivateTemporaryFile&) = delete;
    PrivateTemporaryFile& operator=(const PrivateTemporaryFile&) = delete;
    ~PrivateTemporaryFile();

    int descriptor() const { return m_descriptor; }
    const std::filesystem::path& path() const { return m_path; }

    // Writes all of `data` at the file's offset. Throws std::system_error naming the file.
    void write(std::string_view data);

private:
    PrivateTemporaryFile(int descriptor, std::filesystem::path path);

    int m_descriptor = -1;
    std::filesystem::path m_path;
};

// Removes what programs of this user that were killed or crashed left directly in the private
// folder: regular files of this user named as one of the kinds above that no living program holds
// (their lock can be taken at once) and that were not changed within the last minute (a file in
// the instant between its making and its lock). Links are never followed, and nothing else is
// touched: not folders, not other names. Nothing happens when the folder is missing or not this
// user's. Returns the names removed. Any thread.
std::vector<std::string> removeStalePrivateTemporaries();

// The same beside an export's destination, in the folder it goes into: removes the hidden files a
// killed or crashed program's export left there while its document waited for its name
// (PreparedFile, platform/DestinationFolder.h), on the same terms: this user's regular files of
// exactly that name that no living program holds and that were not changed within the last minute.
// Links, folders, other users' files and every other name are left alone, whoever owns the folder.
// Returns the names removed. Any thread; it lists the folder once.
std::vector<std::string> removeStalePreparedFiles(const OpenFolder& folder);

// The same for the files of `kind` directly in the folder: other hidden files of the program that
// stand in a user's folder only while a living program holds them (holdAgainstSweeps), such as the
// organiser's write probes; of a kind `alwaysEmpty`, only an empty file.
std::vector<std::string> removeStaleFilesOfKind(const OpenFolder& folder, const PrivateTemporaryKind& kind);

// Holds the file `name` of the open folder (never through a link) as a living program's own until
// the descriptor is closed, as the files above are held: no sweep takes it for a leftover meanwhile.
// Remove the file before closing the descriptor. Throws std::system_error when the file cannot be
// opened; on a drive without locks it stays unlocked, and there no sweep can take a lock either.
posix::Descriptor holdAgainstSweeps(const OpenFolder& folder, const std::string& name);

} // namespace ulv
