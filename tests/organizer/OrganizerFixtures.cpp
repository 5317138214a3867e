/*
 * Lets tests break an organizer run at a chosen file operation, and supplies the photos, services
 * and plan to run it on. Every intercepted operation is numbered and logged, then runs between a
 * `before` and an `after` hook. One subclass uses the hooks to throw or to truncate a copy at a
 * given number; the other tracks which bytes and folder entries have been flushed and can put the
 * disk back to exactly those. The fake photos are text whose last `DATE=` line counts, so
 * rewriting a date means appending a line. Snapshots of path and hash then show what a run or a
 * restore changed.
 */
#include "OrganizerFixtures.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "organizer/CaptureDateRewrite.h"
#include "organizer/MoveChecks.h"
#include "platform/Sha256.h"
#include "support/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <sstream>
#include <system_error>
#include <type_traits>

namespace ulv::test {

namespace fs = std::filesystem;

// Prefers the memory-backed `/dev/shm` when it exists and is writable, and otherwise uses the
// system's temporary folder. `mkdtemp` writes the final name into `pattern` itself, which is why
// the string is mutable and is stored only afterwards.
MemoryTempDir::MemoryTempDir()
{
    std::error_code error;
    const bool inMemory = fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0;
    std::string pattern =
        ((inMemory ? fs::path("/dev/shm") : fs::temp_directory_path()) / "ulv-fault-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    m_path = pattern;
}

MemoryTempDir::~MemoryTempDir()
{
    // A destructor must not throw, so a folder that cannot be removed is left behind without an
    // error.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

// ---- Interception ----------------------------------------------------------------------------------

template <typename Call>
auto InterceptedFileOperations::intercept(const char* what, const fs::path& path, Kind kind, Call&& call)
{
    // The number and the log entry come before the hook, so a call that `before` stops still uses
    // up its index and appears in the log. This keeps the numbering the same between a clean run
    // and a failing one up to the point of failure.
    const std::size_t index = m_calls++;
    m_log.push_back(std::string(what) + " " + path.string());
    before(index, what, path, kind);
    // A void result cannot be stored in a variable, hence the two branches. In both, `after` runs
    // only when neither `before` nor the operation threw.
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        after(index, what, path, kind);
    } else {
        auto result = call();
        after(index, what, path, kind);
        return result;
    }
}

std::optional<FileStatus> InterceptedFileOperations::linkStatus(const fs::path& path)
{
    // The lambda names the base class to reach the real operation; an unqualified call would come
    // back to this override and recurse without end. The other overrides follow the same pattern.
    return intercept("linkStatus", path, Kind::query, [&] { return FileOperations::linkStatus(path); });
}

bool InterceptedFileOperations::isAccessible(const fs::path& path, int mode)
{
    return intercept("isAccessible", path, Kind::query,
                     [&] { return FileOperations::isAccessible(path, mode); });
}

std::optional<std::uint32_t> InterceptedFileOperations::inodeFlags(const fs::path& path)
{
    return intercept("inodeFlags", path, Kind::query, [&] { return FileOperations::inodeFlags(path); });
}

std::vector<DirectoryEntry> InterceptedFileOperations::listDirectory(const fs::path& folder)
{
    return intercept("listDirectory", folder, Kind::query,
                     [&] { return FileOperations::listDirectory(folder); });
}

std::string InterceptedFileOperations::sha256(const fs::path& file)
{
    return intercept("sha256", file, Kind::query, [&] { return FileOperations::sha256(file); });
}

void InterceptedFileOperations::createDirectories(const fs::path& folder, mode_t mode)
{
    intercept("createDirectories", folder, Kind::change,
              [&] { FileOperations::createDirectories(folder, mode); });
}

void InterceptedFileOperations::createEmptyFile(const fs::path& file)
{
    intercept("createEmptyFile", file, Kind::change, [&] { FileOperations::createEmptyFile(file); });
}

void InterceptedFileOperations::copyFile(const fs::path& from, const fs::path& to, std::optional<mode_t> mode)
{
    // The target is reported, not the source, because the hooks shorten the file at the reported
    // path to imitate an incomplete copy.
    intercept("copyFile", to, Kind::copy, [&] { FileOperations::copyFile(from, to, mode); });
}

void InterceptedFileOperations::syncFile(const fs::path& file)
{
    // The flush kind only tells the hooks that the durable state may have moved on. What became
    // durable is recorded in `PowerLossFileOperations::flushDescriptor`.
    intercept("syncFile", file, Kind::flush, [&] { FileOperations::syncFile(file); });
}

void InterceptedFileOperations::syncDirectory(const fs::path& folder)
{
    intercept("syncDirectory", folder, Kind::flush, [&] { FileOperations::syncDirectory(folder); });
}

void InterceptedFileOperations::publish(const fs::path& from, const fs::path& to)
{
    intercept("publish", to, Kind::change, [&] { FileOperations::publish(from, to); });
}

void InterceptedFileOperations::replace(const fs::path& from, const fs::path& to)
{
    // Reports `to`, since that is the name whose former file disappears; the power-loss hooks
    // compare its inode before and after the call.
    intercept("replace", to, Kind::change, [&] { FileOperations::replace(from, to); });
}

void InterceptedFileOperations::removeFile(const fs::path& file)
{
    intercept("removeFile", file, Kind::change, [&] { FileOperations::removeFile(file); });
}

void InterceptedFileOperations::writeFileAtomically(const fs::path& file, std::string_view data)
{
    // `PowerLossFileOperations::after` recognises this operation by its label, so the text here
    // and the comparison there have to change together.
    intercept("writeFileAtomically", file, Kind::change,
              [&] { FileOperations::writeFileAtomically(file, data); });
}

void InterceptedFileOperations::appendToFile(const fs::path& file, std::string_view data)
{
    intercept("appendToFile", file, Kind::change, [&] { FileOperations::appendToFile(file, data); });
}

std::string InterceptedFileOperations::readWholeFile(const fs::path& file)
{
    return intercept("readWholeFile", file, Kind::query, [&] { return FileOperations::readWholeFile(file); });
}

std::optional<std::string> InterceptedFileOperations::volumeIdentifier(const fs::path& path)
{
    return intercept("volumeIdentifier", path, Kind::query,
                     [&] { return FileOperations::volumeIdentifier(path); });
}

std::optional<std::int64_t> InterceptedFileOperations::availableCapacity(const fs::path& path)
{
    return intercept("availableCapacity", path, Kind::query,
                     [&] { return FileOperations::availableCapacity(path); });
}

OpenFolder InterceptedFileOperations::openFolder(const fs::path& folder)
{
    return intercept("openFolder", folder, Kind::query, [&] { return FileOperations::openFolder(folder); });
}

OpenFolder InterceptedFileOperations::openGrantedFolder(const GrantedFolder& folder)
{
    return intercept("openGrantedFolder", folder.path, Kind::query,
                     [&] { return FileOperations::openGrantedFolder(folder); });
}

OpenFolder InterceptedFileOperations::openFolderBelow(const OpenFolder& base, const fs::path& relative,
                                                      bool create)
{
    // Creating folders changes the disk, so the same operation counts as a change or as a query
    // depending on `create`. The separate label keeps the two apart in the log.
    return intercept(create ? "openFolderBelow(create)" : "openFolderBelow", base.path() / relative,
                     create ? Kind::change : Kind::query,
                     [&] { return FileOperations::openFolderBelow(base, relative, create); });
}

std::optional<FileStatus> InterceptedFileOperations::statusAt(const OpenFolder& folder,
                                                              const std::string& name)
{
    // The full path is put together for the log and the hooks alone; the operation itself still
    // works through the open folder. The same holds for the other calls that take a folder and a
    // name.
    return intercept("statusAt", folder.path() / name, Kind::query,
                     [&] { return FileOperations::statusAt(folder, name); });
}

std::string InterceptedFileOperations::sha256At(const OpenFolder& folder, const std::string& name)
{
    return intercept("sha256At", folder.path() / name, Kind::query,
                     [&] { return FileOperations::sha256At(folder, name); });
}

bool InterceptedFileOperations::beginsFileAt(const OpenFolder& folder, const std::string& name,
                                             const std::filesystem::path& whole)
{
    return intercept("beginsFileAt", folder.path() / name, Kind::query,
                     [&] { return FileOperations::beginsFileAt(folder, name, whole); });
}

void InterceptedFileOperations::copyFileInto(const fs::path& from, const OpenFolder& folder,
                                             const std::string& name)
{
    // Reported as a copy under its target, like `copyFile`, so that a short write or a crash can
    // leave half of the new file behind.
    intercept("copyFileInto", folder.path() / name, Kind::copy,
              [&] { FileOperations::copyFileInto(from, folder, name); });
}

void InterceptedFileOperations::publishAt(const OpenFolder& folder, const std::string& from,
                                          const std::string& to)
{
    intercept("publishAt", folder.path() / to, Kind::change,
              [&] { FileOperations::publishAt(folder, from, to); });
}

void InterceptedFileOperations::replaceAt(const OpenFolder& folder, const std::string& from,
                                          const std::string& to)
{
    intercept("replaceAt", folder.path() / to, Kind::change,
              [&] { FileOperations::replaceAt(folder, from, to); });
}

void InterceptedFileOperations::exchangeAt(const OpenFolder& folder, const std::string& first,
                                           const std::string& second)
{
    intercept("exchangeAt", folder.path() / second, Kind::change,
              [&] { FileOperations::exchangeAt(folder, first, second); });
}

void InterceptedFileOperations::createEmptyFileAt(const OpenFolder& folder, const std::string& name)
{
    intercept("createEmptyFileAt", folder.path() / name, Kind::change,
              [&] { FileOperations::createEmptyFileAt(folder, name); });
}

void InterceptedFileOperations::removeFileAt(const OpenFolder& folder, const std::string& name)
{
    intercept("removeFileAt", folder.path() / name, Kind::change,
              [&] { FileOperations::removeFileAt(folder, name); });
}

bool InterceptedFileOperations::removeEmptyFolderAt(const OpenFolder& folder, const std::string& name)
{
    return intercept("removeEmptyFolderAt", folder.path() / name, Kind::change,
                     [&] { return FileOperations::removeEmptyFolderAt(folder, name); });
}

void InterceptedFileOperations::syncFolder(const OpenFolder& folder)
{
    intercept("syncFolder", folder.path(), Kind::flush, [&] { FileOperations::syncFolder(folder); });
}

// ---- Faults ----------------------------------------------------------------------------------------

const char* faultName(Fault fault)
{
    // There is no default case, so a compiler can warn when a new fault is not handled here. The
    // final "?" is reached only by a value that matches none of the cases.
    switch (fault) {
    case Fault::permission:
        return "permission";
    case Fault::noSpace:
        return "noSpace";
    case Fault::shortWrite:
        return "shortWrite";
    case Fault::crash:
        return "crash";
    case Fault::persistent:
        return "persistent";
    case Fault::afterWork:
        return "afterWork";
    }
    return "?";
}

void FaultyFileOperations::before(std::size_t index, const char* what, const fs::path&, Kind kind)
{
    // With `m_failAt` at 5, call 4 passes, call 5 fails and call 6 passes again, unless the fault
    // is persistent, when every call from 5 on fails. Without `m_failAt` nothing fails.
    if (!m_failAt || index < *m_failAt || (index > *m_failAt && m_fault != Fault::persistent)) {
        return;
    }
    // Set for every kind of fault, also for those that let the operation run first and take effect
    // in `after`.
    m_faulted = true;
    switch (m_fault) {
    case Fault::permission:
        throw std::system_error(EACCES, std::generic_category(), what);
    case Fault::noSpace:
        throw std::system_error(ENOSPC, std::generic_category(), what);
    case Fault::shortWrite:
        // Only a copy can come out short, so a copy goes ahead and is cut in `after`. Any other
        // operation fails here, before it has done anything.
        if (kind != Kind::copy) {
            throw std::system_error(EIO, std::generic_category(), what);
        }
        return;
    case Fault::crash:
        // A crash during a copy has to leave a partial file, so the copy runs first. For other
        // operations the crash comes before the work.
        if (kind != Kind::copy) {
            throw SimulatedCrash{index};
        }
        return;
    case Fault::persistent:
        throw std::system_error(EIO, std::generic_category(), what);
    case Fault::afterWork:
        return;
    }
}

void FaultyFileOperations::after(std::size_t index, const char* what, const fs::path& path, Kind kind)
{
    // An exact match is enough here: a persistent fault has already thrown in `before`, so its
    // calls do not get this far.
    if (!m_failAt || index != *m_failAt) {
        return;
    }
    // The work is done and yet reported as failed, so the caller meets an error although the disk
    // has changed.
    if (m_fault == Fault::afterWork) {
        throw std::system_error(EIO, std::generic_category(), what);
    }
    if (kind == Kind::copy && (m_fault == Fault::shortWrite || m_fault == Fault::crash)) {
        // A copy of 101 bytes keeps 50. After a short write the method returns normally, so the
        // caller is told of success and can notice the loss only by checking the copy.
        fs::resize_file(path, fs::file_size(path) / 2);
        if (m_fault == Fault::crash) {
            throw SimulatedCrash{index};
        }
    }
}

// ---- Power loss ------------------------------------------------------------------------------------

namespace {

FileIdentity identityOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Goes through Linux's `/proc/self/fd`. The new opening has its own position, so reading starts at
// the first byte and the original descriptor's offset does not move.
std::string contentOfDescriptor(int descriptor)
{
    // Opened again for reading: the flushed descriptor may be open for writing only.
    return readFile("/proc/self/fd/" + std::to_string(descriptor));
}

} // namespace

// Separates what is on disk from what would survive a power cut. `alive` finds the node of an
// inode, while `topNode` leads to what can be reached through flushed folders. A new file flushed
// without its folder has bytes but no entry, so it is lost; with only the folder flushed, it comes
// back empty. The methods take no lock themselves: the callers hold `mutex`, apart from the
// constructor.
struct PowerLossFileOperations::Model
{
    struct Node
    {
        bool folder = false;
        std::string bytes;                                    // durable bytes of a file
        std::map<std::string, std::shared_ptr<Node>> entries; // durable entries of a folder
    };

    std::mutex mutex;
    fs::path top;
    std::shared_ptr<Node> topNode;
    // Inode numbers are unique only within one filesystem, so flushes on another device are
    // ignored.
    std::uint64_t device = 0;
    // The inodes alive now, by identity. An inode whose last name went is forgotten, so that a new
    // file given its number (ext4 reuses them) is a new node.
    std::map<std::uint64_t, std::shared_ptr<Node>> alive;
    // Carries one inode from `before` to `after` of the same change, where it is decided whether
    // the inode is really gone.
    std::optional<std::uint64_t> releasing;

    std::shared_ptr<Node> nodeOf(std::uint64_t inode, bool folder)
    {
        // An inode seen for the first time starts with no durable bytes or entries. If the number
        // was known as the other type, file instead of folder or the reverse, it has been reused,
        // and the old node must not be inherited.
        auto& node = alive[inode];
        if (!node || node->folder != folder) {
            node = std::make_shared<Node>();
            node->folder = folder;
        }
        return node;
    }

    // Everything under `path` as it is now counts as durable.
    std::shared_ptr<Node> adopt(const fs::path& path)
    {
        struct stat st
        {};
        if (::lstat(path.c_str(), &st) != 0) {
            throw std::system_error(errno, std::generic_category(), path.string());
        }
        auto node = nodeOf(static_cast<std::uint64_t>(st.st_ino), S_ISDIR(st.st_mode));
        if (S_ISDIR(st.st_mode)) {
            // Symlinks are not part of the model, so a rebuild removes them. Two hard links to one
            // file share a node, because nodes are looked up by inode.
            for (const auto& entry : fs::directory_iterator(path)) {
                if (!entry.is_symlink()) {
                    node->entries[entry.path().filename().string()] = adopt(entry.path());
                }
            }
        } else {
            node->bytes = readFile(path);
        }
        return node;
    }

    // Records the effect of one successful flush. For a file, its present bytes become durable;
    // for a folder, its present list of names does, but not the contents of the files in it.
    void flush(int descriptor)
    {
        struct stat st
        {};
        if (::fstat(descriptor, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != device) {
            return;
        }
        const auto inode = static_cast<std::uint64_t>(st.st_ino);
        if (!S_ISDIR(st.st_mode)) {
            nodeOf(inode, false)->bytes = contentOfDescriptor(descriptor);
            return;
        }
        auto folder = nodeOf(inode, true);
        // Cleared first, so that names removed or renamed away since the last flush stop being
        // durable too.
        folder->entries.clear();
        // `fdopendir` takes over the descriptor it is given and `closedir` closes it, so the
        // folder is opened again to leave the caller's descriptor open and its position unmoved.
        const int listing = ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = ::fdopendir(listing);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat child
            {};
            if (name == "." || name == ".." ||
                ::fstatat(descriptor, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0 ||
                S_ISLNK(child.st_mode)) {
                continue;
            }
            // The child's node is reused with whatever was flushed before. A file never flushed
            // gets its name here with empty bytes.
            folder->entries[name] = nodeOf(static_cast<std::uint64_t>(child.st_ino), S_ISDIR(child.st_mode));
        }
        ::closedir(dir);
    }

    void flushPath(const fs::path& path)
    {
        // A path that cannot be opened, a symlink included, leaves the model as it was.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor >= 0) {
            flush(descriptor);
            ::close(descriptor);
        }
    }

    // The inode the entry at `path` names, when removing that name leaves it without any.
    void noteRelease(const fs::path& path)
    {
        struct stat st
        {};
        // With a second hard link the inode outlives this name, so only a link count of 1 marks it
        // for release.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            releasing = static_cast<std::uint64_t>(st.st_ino);
        }
    }

    // Makes the folder at `path` hold exactly the durable entries of `node`; folders that stay keep
    // their identity.
    static void rebuild(const fs::path& path, const Node& node)
    {
        for (const auto& entry : fs::directory_iterator(path)) {
            const auto name = entry.path().filename().string();
            const auto kept = node.entries.find(name);
            // Only a real folder that is also a durable folder stays. Files go even when their
            // name is durable, because their present bytes may never have been flushed; the loop
            // below writes them again from the model. `is_directory` follows links, hence the
            // separate symlink test.
            if (kept == node.entries.end() || !kept->second->folder || !entry.is_directory() ||
                entry.is_symlink()) {
                fs::remove_all(entry.path());
            }
        }
        for (const auto& [name, child] : node.entries) {
            const auto childPath = path / name;
            if (child->folder) {
                // Does nothing when the folder was kept above, so its inode stays the same.
                fs::create_directory(childPath);
                rebuild(childPath, *child);
            } else {
                writeFile(childPath, child->bytes);
            }
        }
    }
};

// What the folder holds at this point counts as already flushed, so files have to be set up before
// this object is built. Without `cutAt` the run is never interrupted, but the useful cut points
// are still collected.
PowerLossFileOperations::PowerLossFileOperations(const fs::path& folder, std::optional<std::size_t> cutAt)
    : m_model(std::make_unique<Model>()), m_cutAt(cutAt)
{
    struct stat st
    {};
    if (::stat(folder.c_str(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), folder.string());
    }
    m_model->top = folder;
    m_model->device = identityOf(st).device;
    m_model->topNode = m_model->adopt(folder);
}

// Defaulted here and not in the class, because destroying the `unique_ptr` needs the complete
// `Model`.
PowerLossFileOperations::~PowerLossFileOperations() = default;

// Drops the inode behind `file` and marks the disk as changed, without passing through an
// intercepted call. It must be called while the name still exists, since the inode number is read
// from it; a file with other links is kept.
void PowerLossFileOperations::forget(const fs::path& file)
{
    const std::lock_guard lock(m_model->mutex);
    m_changedSinceLastCall = true;
    struct stat st
    {};
    if (::lstat(file.c_str(), &st) == 0 && st.st_nlink == 1) {
        m_model->alive.erase(static_cast<std::uint64_t>(st.st_ino));
    }
}

// Throwing `SimulatedCrash` does not touch the disk. The folder goes back to its durable state
// only when this is called.
void PowerLossFileOperations::cutPower()
{
    const std::lock_guard lock(m_model->mutex);
    Model::rebuild(m_model->top, *m_model->topNode);
}

void PowerLossFileOperations::before(std::size_t index, const char*, const fs::path& path, Kind kind)
{
    const std::lock_guard lock(m_model->mutex);
    // Cutting before either of two calls with only queries between them leaves the same disk, so
    // only the first is recorded. If call 3 is a change, 4 and 5 are queries and 6 is a change,
    // then 4 and 7 are recorded, but not 5 or 6.
    if (m_changedSinceLastCall) {
        m_distinctCuts.push_back(index);
        m_changedSinceLastCall = false;
    }
    if (m_cutAt && index == *m_cutAt) {
        throw SimulatedCrash{index};
    }
    if (kind == Kind::change) {
        // A change that threw never reached `after`, so its noted inode could still be here and
        // has to be dropped.
        m_model->releasing.reset();
        m_model->noteRelease(path);
    }
}

void PowerLossFileOperations::after(std::size_t, const char* what, const fs::path& path, Kind kind)
{
    const std::lock_guard lock(m_model->mutex);
    // Flushes count as well as changes and copies: they leave the visible files alone but alter
    // what a power cut would keep.
    m_changedSinceLastCall = m_changedSinceLastCall || kind != Kind::query;
    if (kind == Kind::change && m_model->releasing) {
        struct stat st
        {};
        // A publish keeps the inode under its new name; a removal or replacement lets it go.
        if (::lstat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_ino) != *m_model->releasing) {
            m_model->alive.erase(*m_model->releasing);
        }
        m_model->releasing.reset();
    }
    // The atomic write flushes its file and its folder itself.
    if (std::string_view(what) == "writeFileAtomically") {
        m_model->flushPath(path);
        m_model->flushPath(path.parent_path());
    }
}

void PowerLossFileOperations::flushDescriptor(int descriptor, const fs::path& what)
{
    // The real flush comes first, so one that throws leaves the model unchanged and its data still
    // counts as lost.
    InterceptedFileOperations::flushDescriptor(descriptor, what);
    const std::lock_guard lock(m_model->mutex);
    m_model->flush(descriptor);
}

namespace {

// Later lines win: "DATE=A" followed by "DATE=B" gives "B". This is what lets a rewrite append
// without removing the old date. The key has to start the line, and without such a line the result
// is empty.
std::optional<std::string> lastValue(const std::string& content, const std::string& key)
{
    std::optional<std::string> value;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key, 0) == 0) {
            value = line.substr(key.size());
        }
    }
    return value;
}

// Writes the same form as the original `DATE=` lines, so a rewritten photo is read in the same way
// as a new one.
std::string formatCapture(Date date)
{
    return PhotoDateCache::shared().formatDisplayDate(date, "yyyy:MM:dd HH:mm:ss");
}

// The result is dereferenced unchecked, so the text must be a valid capture date.
Date capture(const std::string& text)
{
    return *PhotoDateCache::shared().parseCaptureDate(text);
}

} // namespace

std::string fakePhotoContent(const std::string& name, const std::string& captureText,
                             const std::optional<std::string>& zone)
{
    // The number gives two photos of equal name and date different hashes. The seed is fixed but
    // the generator is shared by the whole process, so the bytes depend on how many photos were
    // made before.
    static std::mt19937_64 random(42);
    std::string content = "FAKE-PHOTO " + name + " " + std::to_string(random()) + "\n";
    content += "DATE=" + captureText + "\n";
    if (zone) {
        content += "ZONE=" + *zone + "\n";
    }
    return content;
}

std::string fakeRewrittenContent(const std::string& content, Date date)
{
    // Like ExifTool, which rewrites a damaged file too as long as it finds its structure.
    const bool endsLine = content.empty() || content.back() == '\n';
    // The old `DATE=` and `ZONE=` lines stay, so the zone survives and the new date wins as the
    // last one. Content that does not end its line gets a line break first, or the date would be
    // glued to it and not be found.
    return content + (endsLine ? "" : "\n") + "DATE=" + formatCapture(date) + "\n";
}

AssetReadFunction fakeAssetReader()
{
    return [](const fs::path& file, const fs::path& root, bool quick) -> std::optional<PhotoAsset> {
        std::error_code error;
        // The status is taken without following links, so a symlink gives no asset, just like a
        // folder or a missing file.
        if (!fs::is_regular_file(fs::symlink_status(file, error))) {
            return std::nullopt;
        }
        const auto content = readFile(file);
        PhotoAsset asset;
        asset.relativePath = file.lexically_relative(root).string();
        // Drops the dot, so ".jpg" becomes "jpg" and then "JPG". With no extension it starts at 0,
        // because `substr(1)` on an empty string throws.
        auto extension = file.extension().string().substr(file.extension().empty() ? 0 : 1);
        for (auto& c : extension) {
            // `toupper` is undefined for negative values, which a plain `char` from a non-ASCII
            // extension can be.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        asset.kind = extension == "MOV" ? "video" : extension;
        asset.bytes = static_cast<std::int64_t>(content.size());
        asset.original.captureText = lastValue(content, "DATE=");
        asset.original.offset = lastValue(content, "ZONE=");
        asset.original.dateMetadataVerified = true;
        // A quick read leaves the checksum unset, so callers that compare hashes need a full read.
        if (!quick) {
            asset.sha256 = sha256Hex(content);
        }
        asset.metadataVersion = 2;
        return asset;
    };
}

CaptureDateRewriter fakeRewriter()
{
    return [](const fs::path& file, Date date, const std::optional<std::string>& zone, bool isVideo) {
        // Refused before anything is written, so the video keeps its bytes. Photos are rewritten
        // with or without a zone.
        if (isVideo && (!zone || !parseZoneOffset(*zone))) {
            throw OrganizationError(std::string(kVideoWithoutZoneMessage));
        }
        // Like ExifTool: a new file renamed over the old one.
        const auto temporary = file.string() + "_exiftool_tmp";
        writeFile(temporary, fakeRewrittenContent(readFile(file), date));
        // The rename gives the path a new inode, so code that remembered the file's identity sees
        // it change, as with the real tool. The temporary file sits beside the original because a
        // rename cannot cross filesystems.
        fs::rename(temporary, file);
    };
}

// Keeps only a pointer to `files`, which has to outlive the returned services. Whatever is not set
// here keeps its default.
OrganizerServices fakeServices(FileOperations& files)
{
    OrganizerServices services;
    services.files = &files;
    services.readAsset = fakeAssetReader();
    services.rewriteCaptureDate = fakeRewriter();
    return services;
}

// Only regular files are recorded, so an empty folder or a symlink left behind does not show in a
// comparison. A folder that is missing or cannot be opened adds nothing and raises no error.
TreeSnapshot snapshotTree(const std::vector<fs::path>& folders)
{
    TreeSnapshot snapshot;
    for (const auto& folder : folders) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file() && !it->is_symlink()) {
                snapshot[it->path()] = fileHash(it->path());
            }
        }
    }
    return snapshot;
}

// Lists the files that are missing, changed or extra, one per line. A moved file therefore appears
// twice, as missing and as extra, and equal snapshots give an empty text.
std::string describeDifference(const TreeSnapshot& expected, const TreeSnapshot& actual)
{
    std::string text;
    for (const auto& [path, hash] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) {
            text += "missing " + path.string() + "\n";
        } else if (found->second != hash) {
            text += "changed " + path.string() + "\n";
        }
    }
    for (const auto& [path, hash] : actual) {
        if (expected.count(path) == 0) {
            text += "extra " + path.string() + "\n";
        }
    }
    return text;
}

std::string fileHash(const fs::path& file)
{
    return sha256OfFile(file);
}

// Predicts the hash without reading the disk. Files arranged by their own date keep their bytes;
// otherwise the same function that `fakeRewriter` uses is applied to the saved content. An item
// whose source is not from this sample makes `at` throw.
std::string SampleLibrary::expectedAfterHash(const ImportItem& item) const
{
    if (plan.dateMode == ImportDateMode::captureMetadata) {
        return item.originalHash;
    }
    return sha256Hex(fakeRewrittenContent(originalContent.at(item.source), item.assigned));
}

// Builds the files and writes the plan by hand, destinations included, so tests of the execution
// do not depend on the planner.
SampleLibrary makeSampleLibrary(const fs::path& base, ImportDateMode mode)
{
    SampleLibrary sample;
    sample.base = fs::canonical(base);
    sample.dataDirectory = sample.base / "data";
    sample.library = sample.base / "Fotos";
    sample.inbox = sample.base / "Buzón";
    fs::create_directories(sample.dataDirectory);

    const auto july = sample.library / "2023" / "07";
    writeFile(july / "x.jpg", fakePhotoContent("x", "2023:07:01 08:00:00"));
    writeFile(sample.library / "notas.txt", "notas del usuario\n");
    writeFile(sample.inbox / "otra.jpg", fakePhotoContent("otra", "2022:01:01 00:00:00"));
    // These three lie next to the planned files but belong to no item, so a test can check that a
    // run leaves them alone.
    sample.foreignFiles = {july / "x.jpg", sample.library / "notas.txt", sample.inbox / "otra.jpg"};

    struct Entry
    {
        fs::path source;
        fs::path destination;
        std::string capture;
        std::optional<std::string> zone;
        std::string assigned; // assignedDate mode
    };
    // The four cases are a plain move, a second `a.jpg` that has to become `a-2.jpg`, a video with
    // a zone going to another month's folder, and a file already in place, whose source and
    // destination are the same path.
    const std::vector<Entry> entries = {
        {sample.inbox / "a.jpg", july / "a.jpg", "2023:07:04 10:00:00", std::nullopt, "2023:07:10 09:08:07"},
        {sample.inbox / "sub" / "a.jpg", july / "a-2.jpg", "2023:07:05 11:00:00", std::nullopt,
         "2023:07:10 09:08:08"},
        {sample.inbox / "clip.mov", sample.library / "2024" / "01" / "clip.mov", "2024:01:02 08:00:00",
         std::string("+02:00"), "2024:01:03 07:06:05"},
        {july / "in-place.jpg", july / "in-place.jpg", "2023:07:20 12:00:00", std::nullopt,
         "2023:07:21 13:14:15"},
    };
    sample.plan.root = sample.library;
    sample.plan.dateMode = mode;
    sample.plan.precision = DropPrecision::month;
    sample.plan.target = capture("2023:07:01 00:00:00");
    sample.plan.grantedRoots = {grantFolder(sample.inbox), grantFolder(sample.library)};
    for (const auto& entry : entries) {
        const auto content = fakePhotoContent(entry.source.filename().string(), entry.capture, entry.zone);
        writeFile(entry.source, content);
        // Saved because the source is moved and perhaps rewritten later, while `expectedAfterHash`
        // still needs the first bytes.
        sample.originalContent[entry.source] = content;
        ImportItem item;
        item.source = entry.source;
        item.destination = entry.destination;
        item.originalHash = sha256Hex(content);
        item.originalDate = entry.capture;
        // The first `a.jpg` gets 2023:07:10 09:08:07 when dates are assigned, and keeps its own
        // 2023:07:04 10:00:00 otherwise.
        item.assigned = capture(mode == ImportDateMode::assignedDate ? entry.assigned : entry.capture);
        item.timezone = entry.zone;
        item.sourceBytes = static_cast<std::int64_t>(content.size());
        item.dateSource = "EXIF · DateTimeOriginal";
        sample.plan.items.push_back(item);
    }
    return sample;
}

} // namespace ulv::test
