#include "store/Bookmark.h"

#include "organizer/MoveChecks.h"
#include "platform/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace ulv {
namespace {

// "ULVB", a version byte, device and inode as little-endian 64-bit numbers; from version 2 the
// birth: a byte of flags (1: the moment the folder was made follows, as 64-bit seconds and 32-bit
// nanoseconds), the handle's length in a byte and its bytes; from version 3 the drive: a byte of flags
// (1: the drive's identity follows, 2: the drive keeps its numbers), then the identity's length in a
// byte and its bytes and the place's length in two bytes and its bytes; then the path bytes.
constexpr std::string_view kMagic = "ULVB";
constexpr char kFirstVersion = 1;
constexpr char kBirthVersion = 2;
constexpr char kVersion = 3;
constexpr std::size_t kHeaderSize = 4 + 1 + 8 + 8;
constexpr unsigned char kMadeAtFlag = 1;
constexpr unsigned char kDriveFlag = 1;
constexpr unsigned char kKeepsNumbersFlag = 2;

void appendNumber(std::string& out, std::uint64_t value, int bytes = 8)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

std::uint64_t readNumber(std::string_view bytes, std::size_t offset, int count = 8)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

// `count` bytes from `offset`, which moves past them; none when the bytes end too soon.
std::optional<std::string_view> readBytes(std::string_view bookmark, std::size_t& offset, std::size_t count)
{
    if (bookmark.size() < offset || bookmark.size() - offset < count) {
        return std::nullopt;
    }
    const std::string_view bytes = bookmark.substr(offset, count);
    offset += count;
    return bytes;
}

// The birth recorded from `offset`, which moves past it; none when the bytes end too soon.
std::optional<FolderBirth> readBirth(std::string_view bookmark, std::size_t& offset)
{
    FolderBirth birth;
    const auto flags = readBytes(bookmark, offset, 1);
    if (!flags) {
        return std::nullopt;
    }
    if ((static_cast<unsigned char>(flags->front()) & kMadeAtFlag) != 0) {
        const auto moment = readBytes(bookmark, offset, 12);
        if (!moment) {
            return std::nullopt;
        }
        birth.madeAt = FolderBirth::Moment{static_cast<std::int64_t>(readNumber(*moment, 0)),
                                           static_cast<std::uint32_t>(readNumber(*moment, 8, 4))};
    }
    const auto handleSize = readBytes(bookmark, offset, 1);
    const auto handle = handleSize
                            ? readBytes(bookmark, offset, static_cast<unsigned char>(handleSize->front()))
                            : std::nullopt;
    if (!handle) {
        return std::nullopt;
    }
    birth.handle = std::string(*handle);
    return birth;
}

// The drive recorded from `offset`, which moves past it: none inside when none was recorded; none
// outside when the bytes end too soon.
std::optional<std::optional<FolderOnDrive>> readDrive(std::string_view bookmark, std::size_t& offset)
{
    const auto flags = readBytes(bookmark, offset, 1);
    if (!flags) {
        return std::nullopt;
    }
    const auto bits = static_cast<unsigned char>(flags->front());
    if ((bits & kDriveFlag) == 0) {
        return std::optional<FolderOnDrive>();
    }
    const auto driveSize = readBytes(bookmark, offset, 1);
    const auto drive = driveSize ? readBytes(bookmark, offset, static_cast<unsigned char>(driveSize->front()))
                                 : std::nullopt;
    const auto placeSize = drive ? readBytes(bookmark, offset, 2) : std::nullopt;
    const auto place = placeSize ? readBytes(bookmark, offset, readNumber(*placeSize, 0, 2)) : std::nullopt;
    if (!place || drive->empty() || place->empty() || place->front() != '/' ||
        place->find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::optional<FolderOnDrive>(
        FolderOnDrive{std::string(*drive), std::string(*place), (bits & kKeepsNumbersFlag) != 0});
}

std::string encodeBookmark(const FolderRecord& record, const std::string& path)
{
    std::string bytes(kMagic);
    bytes.push_back(kVersion);
    appendNumber(bytes, record.identity.device);
    appendNumber(bytes, record.identity.inode);
    const FolderBirth& birth = record.birth;
    bytes.push_back(static_cast<char>(birth.madeAt ? kMadeAtFlag : 0));
    if (birth.madeAt) {
        appendNumber(bytes, static_cast<std::uint64_t>(birth.madeAt->seconds));
        appendNumber(bytes, birth.madeAt->nanoseconds, 4);
    }
    // A handle longer than a byte can count is left out: the identity still stands.
    const std::string handle = birth.handle.size() <= 255 ? birth.handle : std::string();
    bytes.push_back(static_cast<char>(handle.size()));
    bytes += handle;
    // So is a drive whose identity or place is longer than their lengths can count: the folder is then
    // known by its numbers, as on a drive without an identity.
    const std::optional<FolderOnDrive>& drive = record.onDrive;
    if (drive && !drive->drive.empty() && drive->drive.size() <= 255 &&
        drive->place.native().size() <= 0xFFFF) {
        bytes.push_back(static_cast<char>(kDriveFlag | (drive->keepsNumbers ? kKeepsNumbersFlag : 0)));
        bytes.push_back(static_cast<char>(drive->drive.size()));
        bytes += drive->drive;
        appendNumber(bytes, drive->place.native().size(), 2);
        bytes += drive->place.native();
    } else {
        bytes.push_back(0);
    }
    bytes += path;
    return bytes;
}

// The folder at `path` (links followed), opened for examining; throws std::system_error.
posix::Descriptor openForExamining(const std::filesystem::path& path)
{
    posix::Descriptor folder(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (folder.get() < 0) {
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    return folder;
}

} // namespace

std::optional<BookmarkedFolder> bookmarkedFolder(std::string_view bookmark)
{
    if (bookmark.size() <= kHeaderSize || bookmark.substr(0, 4) != kMagic) {
        return std::nullopt;
    }
    const char version = bookmark[4];
    if (version != kFirstVersion && version != kBirthVersion && version != kVersion) {
        return std::nullopt;
    }
    BookmarkedFolder record;
    record.record.identity = {readNumber(bookmark, 5), readNumber(bookmark, 13)};
    record.current = version == kVersion;
    std::size_t offset = kHeaderSize;
    if (version != kFirstVersion) {
        std::optional<FolderBirth> birth = readBirth(bookmark, offset);
        if (!birth) {
            return std::nullopt;
        }
        record.record.birth = std::move(*birth);
    }
    if (version == kVersion) {
        std::optional<std::optional<FolderOnDrive>> drive = readDrive(bookmark, offset);
        if (!drive) {
            return std::nullopt;
        }
        record.record.onDrive = std::move(*drive);
    }
    const std::string_view path = bookmark.substr(offset);
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    record.path = std::string(path);
    return record;
}

std::string makeBookmark(const std::filesystem::path& folder)
{
    const std::filesystem::path path = standardizedPath(folder);
    const posix::Descriptor opened = openForExamining(path);
    return encodeBookmark(recordOfFolder(opened.get(), path.string()), path.string());
}

namespace {

// The folder at `path` examined now, when it is a folder; `readable` tells whether this user may
// list it.
std::optional<FolderRecord> folderFoundAt(const std::filesystem::path& path, bool* readable = nullptr)
{
    const posix::Descriptor opened(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat st
    {};
    if (opened.get() < 0 || ::fstat(opened.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    if (readable != nullptr) {
        *readable = ::access(path.c_str(), R_OK | X_OK) == 0;
    }
    try {
        return recordOfFolder(opened.get(), path.string());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<ResolvedBookmark> resolveBookmark(std::string_view bookmark)
{
    const auto record = bookmarkedFolder(bookmark);
    if (!record) {
        return std::nullopt;
    }
    bool readable = false;
    const std::optional<FolderRecord> found = folderFoundAt(record->path, &readable);
    if (!found || !readable) {
        return std::nullopt;
    }
    return ResolvedBookmark{record->path, !record->isFolder(*found)};
}

std::optional<std::string> renewedBookmark(std::string_view bookmark)
{
    const auto record = bookmarkedFolder(bookmark);
    if (!record || (record->current && record->record.onDrive)) {
        return std::nullopt;
    }
    bool readable = false;
    const std::optional<FolderRecord> found = folderFoundAt(record->path, &readable);
    if (!found || !readable || !record->isFolder(*found) || (record->current && !found->onDrive)) {
        return std::nullopt;
    }
    return encodeBookmark(*found, record->path.string());
}

bool bookmarkRecordsFolder(std::string_view bookmark, const std::filesystem::path& folder)
{
    const auto record = bookmarkedFolder(bookmark);
    if (!record) {
        return false;
    }
    const std::optional<FolderRecord> found = folderFoundAt(folder);
    return found && record->isFolder(*found);
}

} // namespace ulv
