#pragma once

// A folder that an export writes into, opened once. Whatever is done at its path afterwards (the
// folder renamed, or swapped for a link into the library), every check and every write reaches the
// folder that was opened: files are made relative to it, and where it lies is judged from the
// opened folder itself, by its identity and that of each folder above it reached through ".." and
// through the spelling its folders list for where the system records it now, never by reading the
// chosen path again.
//
// Failures throw std::system_error with the errno. Any thread; no shared state.

#include "platform/DriveIdentity.h"
#include "platform/FileOperations.h"
#include "platform/PosixFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace ulv {

// Opens the folder at `path` for writing into. The path is resolved once (a link the user chose
// the folder through is followed, and so are ".." and "."), then the resolved folder is opened by its
// listed spelling (listedSpellingOf) without following a link at its last step, so a link put there
// in between is refused (ELOOP). A path with a component the drive takes for an entry that cannot be
// told is refused with unrecognisedSpelling().
OpenFolder openDestinationFolder(const std::filesystem::path& path);
// The same, but where a component cannot be told, the folder that component is in: it holds
// whatever the path may reach. `untoldName`, when given, receives that component as the path spells
// it (none when every component can be told). For checks that keep a folder and what lies inside it
// apart from others, never for writing.
OpenFolder openFolderHolding(const std::filesystem::path& path,
                             std::optional<std::string>* untoldName = nullptr);

// What openDestinationFolder throws (as a std::system_error) for a path it cannot tell. Its message
// is the one sentence every export shows for a name or a folder its drive cannot tell, with no path
// before it (store/ErrorText.h).
std::error_code unrecognisedSpelling();
inline constexpr const char* kUnrecognisedNameRefusal =
    "La unidad toma ese nombre por el de otro archivo o carpeta que ya tiene, y no se puede saber cuál. "
    "Elige otro nombre.";

// Drives that take a name loosely reach one entry by many spellings, each by a rule of its own
// (exFAT's table of capitals, FAT's code page and its trailing dots, HFS+'s decomposition, ext4's
// case folding), and where a FUSE driver serves them (exfat-fuse, fusefat) each spelling is a file
// of its own number: "Fotos/2024" and "fotos/2024" are one folder of two identities. Compared by the
// spelling its folder lists, an entry has one identity again.
//
// The name the open folder lists for the entry `name` reaches. `name` itself when it reaches
// nothing, or when the folder lists exactly that name. Otherwise the drive took it for another
// entry, whatever its rule: the listed name of the same identity where the drive numbers each file
// once, else the one listed name that is loosely the same (platform/LooseNames.h). Absent when none
// or several could be it: then nothing may be written by that name. The folder is listed only when
// the name reaches an entry on a file system that can take names loosely: folders of ext4, f2fs and
// tmpfs without case folding, and btrfs, take names exactly and are never listed.
std::optional<std::string> listedNameIn(const OpenFolder& folder, const std::string& name);
// `path` (absolute, links resolved) with each existing component spelt as its folder lists it;
// absent when a component cannot be told (listedNameIn).
std::optional<std::filesystem::path> listedSpellingOf(const std::filesystem::path& path);

// Where the absolute `path` may lead, each existing component spelt as its folder lists it: the
// one path listedSpellingOf gives when every component can be told; else, for the first that
// cannot, one path through each listed name the drive could take it for, the components after it
// as `path` spells them (they may reach nothing there). Absent when `path` cannot be examined or
// the names the drive could take that component for cannot be found.
std::optional<std::vector<std::filesystem::path>> possibleListedPaths(const std::filesystem::path& path);

FileIdentity identityOf(const OpenFolder& folder);

// What a folder was made with that a folder made later cannot share, though it may be given the same
// number: ext4 hands a freed inode number to the next folder made on the drive, so a folder deleted
// (moved to another drive by a copy and a delete) and made again under its name comes back with the
// old identity. Each part is what the drive reports, absent where it reports none: the moment the
// folder was made (statx's birth time) and the handle the system finds it again by
// (name_to_handle_at, which holds the inode's generation where the drive keeps one, as ext4, XFS,
// btrfs and tmpfs do; FUSE drives give none).
struct FolderBirth
{
    struct Moment
    {
        std::int64_t seconds = 0;
        std::uint32_t nanoseconds = 0;
        friend bool operator==(const Moment&, const Moment&) = default;
    };
    std::optional<Moment> madeAt;
    std::string handle; // the handle's type and bytes; empty: none given

    friend bool operator==(const FolderBirth&, const FolderBirth&) = default;
};
// The birth of the open file or folder (any descriptor, O_PATH ones too). Never throws.
FolderBirth birthOfDescriptor(int descriptor);
inline FolderBirth birthOf(const OpenFolder& folder)
{
    return birthOfDescriptor(folder.descriptor());
}
// Whether the two may be one folder's birth: every part both report is the same.
bool sameBirthWhereKnown(const FolderBirth& a, const FolderBirth& b);

// What is recorded of a folder to know it again later: its numbers as its mount gives them, its
// birth, and, where its drive tells its identity, its place on that drive (platform/DriveIdentity.h).
struct FolderRecord
{
    FileIdentity identity;
    FolderBirth birth;
    std::optional<FolderOnDrive> onDrive;
    Numbering numbering = Numbering::perMount; // how the drive numbered it when it was examined
    // The mount it was examined through, by its lasting number (lastingMountIdOf), where the kernel
    // gives one: while the folder is found through that very mount, its numbers still name it.
    // Never recorded in a bookmark.
    std::optional<std::uint64_t> mount;
};
// The record of the open folder now, with the mount table `mounts` (read once for many folders).
// Throws std::system_error when the folder cannot be examined.
FolderRecord recordOfFolder(int descriptor, const std::string& what, const std::vector<MountShown>& mounts);
FolderRecord recordOfFolder(int descriptor, const std::string& what);
inline FolderRecord recordOfFolder(const OpenFolder& folder)
{
    return recordOfFolder(folder.descriptor(), folder.path().string());
}
// Whether `found`, examined now, is the folder `recorded` was made of, by what lasts across mounts:
// - recorded with its drive: the same drive, and on a drive that keeps its numbers the same inode and
//   birth, elsewhere the same place on it (and the same moment of making where both tell one);
// - recorded by its numbers alone (an earlier version, or a drive that tells no identity): the same
//   device and inode, and the same birth where the drive keeps it (not a FUSE handle, which names only
//   a node number, nor the birth of an overlayfs folder, which copy-up renews).
bool isRecordedFolder(const FolderRecord& recorded, const FolderRecord& found);
// The second rule alone, whatever was recorded of the drive: for a folder found through the very mount
// it was recorded through, where its numbers still name it.
bool hasRecordedNumbers(const FolderRecord& recorded, const FolderRecord& found);
// Whether the drive a folder was recorded on is mounted now, anywhere: known by its identity where it
// was recorded, else by its device number. Never throws; false where the mount table cannot be read.
bool isRecordedDriveMounted(const FolderRecord& recorded);
// Where the open folder is now, as the system records it. Throws std::system_error when the record
// cannot be read (ENAMETOOLONG for a path that reaches PATH_MAX): the path it was chosen by may lead
// elsewhere by now.
std::filesystem::path currentPathOf(const OpenFolder& folder);
// What is at `path` now, links followed, reached by its listed spelling; absent when it cannot be
// examined or told.
std::optional<FileIdentity> identityAt(const std::filesystem::path& path);
// The folder at `path` as openFolderHolding opens it: the folder there, or the one that holds
// whatever the path may reach. Absent when it cannot be examined.
std::optional<FileIdentity> identityHolding(const std::filesystem::path& path);
// The same for `relativePath` below the open folder: one call from that folder, no walk from the
// root, for examining many files below one folder.
std::optional<FileIdentity> identityBelow(const OpenFolder& folder, const std::string& relativePath);
// The names the folder lists for the file `file` (links not followed): its own name on a drive
// that takes other names for it too (FAT and exFAT drop trailing dots and answer to 8.3 short names),
// and its hard links in that folder. Throws std::system_error when the folder cannot be listed.
std::vector<std::string> namesOfFileIn(const OpenFolder& folder, const FileIdentity& file);

// A folder that writes are kept out of (the library or the inbox) as the caller found it: its
// identity and, where the caller holds it open, the open folder, which tells whether a folder above
// holds it and where its drive shows it; where the caller knows it, its record, whose drive and place
// find it again wherever its drive is mounted now. Copies share the open folder; any thread.
struct KeptFolder
{
    FileIdentity identity;
    std::shared_ptr<const OpenFolder> open; // none: known by its identity (and record) alone
    std::optional<FolderRecord> record;
};

// Whether the open folder is one of `folders` or lies inside one of them at any depth: met by
// walking up from it through "..", and again from where the system records it now, spelt as its
// folders list it (listedSpellingOf), since a drive that numbers each spelling apart gives the
// folders above the numbers of whatever spelling the folder was moved by. For a folder whose path is
// too long for the system to say, the climb stops at the nearest folder above it whose path it can
// say, which tells only that the folder lies somewhere below it: met where that folder is, lies in or
// holds one of `folders` (a folder known by its identity alone may be anywhere below it, and is
// taken as held). A folder on a mount that shows its drive from below the drive's root (a bind
// mount) is met where that mount's root is at or below one of the open `folders` on the same drive,
// as the mount table says; one on an overlayfs mount, where one of its layers is or holds one of
// `folders` at the place the folder shows. A folder whose record names its drive is met, wherever
// that drive is mounted now, at or below its place there, and on a drive that keeps its numbers, by
// its inode and birth on the walk up. Throws std::system_error when a folder above cannot be examined or
// where the folder is cannot be read, unrecognisedSpelling() when where it is now cannot be told.
bool isAtOrInside(const OpenFolder& folder, const std::vector<KeptFolder>& folders);
// The same for folders known by their identities alone.
bool isAtOrInside(const OpenFolder& folder, const std::vector<FileIdentity>& folders);

// Where the entry `name` of the folder leads when it is a symbolic link: the path of its last
// target, every link on the way resolved. Absent when the entry is not a link or leads nowhere.
std::optional<std::filesystem::path> linkTargetAt(const OpenFolder& folder, const std::string& name);

// Makes and removes an empty file of a name of its own in the folder, never replacing anything:
// whether files can be made there at all.
void probeWritingAt(const OpenFolder& folder);

// What became of a file that took its name. Whatever fails before that is thrown instead, and
// nothing is left behind.
struct WriteOutcome
{
    enum class State
    {
        written,                // under its name, and its folder flushed
        writtenFolderNotFlushed // under its name, but the folder's flush failed: a power cut could
                                // still take the new name away
    };
    State state = State::written;
    std::error_code folderFlushFailure; // why the folder was not flushed
};

// The hidden name a prepared file waits under: ".ulv-<UUID>.tmp", the UUID in upper-case text.
inline constexpr std::string_view kPreparedFilePrefix = ".ulv-";
inline constexpr std::string_view kPreparedFileSuffix = ".tmp";

// A complete file under a hidden name of its own in a folder, given its mode and flushed, waiting
// to take its name (placePreparedFile). It holds that folder open and is removed through it when it
// goes without having been placed. From its making until then it also holds the file's lock (flock),
// so that one a killed program left can be told from one still on its way. Move-only; one thread at
// a time.
class PreparedFile
{
public:
    PreparedFile(PreparedFile&& other) noexcept;
    PreparedFile& operator=(PreparedFile&& other) = delete;
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;
    ~PreparedFile();

    const OpenFolder& folder() const { return m_folder; }
    const std::string& temporaryName() const { return m_temporary; }

private:
    friend PreparedFile prepareFile(const OpenFolder&, mode_t, const std::filesystem::path&,
                                    const std::function<void(int, const std::string&)>&);
    friend OpenFolder renamePreparedFile(PreparedFile, const std::string&, const std::filesystem::path&,
                                         const std::function<void()>&);
    friend void publishPreparedFile(PreparedFile&, const std::string&, FileOperations&);
    PreparedFile(OpenFolder folder, std::string temporary, posix::Descriptor held);

    OpenFolder m_folder;
    std::string m_temporary;  // empty once placed
    posix::Descriptor m_held; // the file, open and locked until this goes (after the name)
};

// Makes a new hidden file in the folder (never replacing anything, never through a link), lets
// `fill` write its content to the descriptor (`what` names the file for errors), gives it `mode`
// and flushes it. A failure removes what was begun. Failures name `shownPath`. Any thread.
PreparedFile prepareFile(const OpenFolder& folder, mode_t mode, const std::filesystem::path& shownPath,
                         const std::function<void(int descriptor, const std::string& what)>& fill);
// The same with `data` as its content.
PreparedFile prepareFile(const OpenFolder& folder, std::string_view data, mode_t mode,
                         const std::filesystem::path& shownPath);
// The same with every byte of the open regular file `source`, from its start whatever its offset,
// copied inside the kernel where it can.
PreparedFile prepareFileCopy(const OpenFolder& folder, int source, mode_t mode,
                             const std::filesystem::path& shownPath);

// Gives the prepared file the name `name` in the folder it was prepared in: renamed over whatever
// stands there (a link included, never followed), then the folder is flushed through `files`.
// `beforeRename` runs first; what it throws ends the placement and removes the prepared file.
// Failures until the rename throw, naming `shownPath`; a failed flush of the folder after it is the
// outcome writtenFolderNotFlushed.
WriteOutcome placePreparedFile(PreparedFile file, const std::string& name,
                               const std::filesystem::path& shownPath,
                               const std::function<void()>& beforeRename = {},
                               FileOperations& files = realFileOperations());
// placePreparedFile in its two steps, for a caller that leaves the flush to another thread: the
// check and the rename, which return the folder the file took its name in, then its flush (any
// thread).
OpenFolder renamePreparedFile(PreparedFile file, const std::string& name,
                              const std::filesystem::path& shownPath,
                              const std::function<void()>& beforeRename = {});
WriteOutcome flushPlacedFolder(const OpenFolder& folder, FileOperations& files = realFileOperations());

// Gives the prepared file the name `name` in its folder without replacing anything, through
// `files.publishAt`: EEXIST when the name is taken, PublishingUnsupportedError where the drive can
// neither rename without replacing nor make a hard link. Once published the file is placed; after a
// failure it stays prepared, and may be given another name.
void publishPreparedFile(PreparedFile& file, const std::string& name,
                         FileOperations& files = realFileOperations());

// prepareFile with `data`, then placePreparedFile: the file is written, flushed and renamed over
// `name` atomically.
WriteOutcome writeFileAtomicallyAt(const OpenFolder& folder, const std::string& name, std::string_view data,
                                   mode_t mode, const std::filesystem::path& shownPath,
                                   const std::function<void()>& beforeRename = {},
                                   FileOperations& files = realFileOperations());

} // namespace ulv
