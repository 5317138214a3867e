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
// nanoseconds), the handle's length in a byte and its bytes; then the path bytes.
constexpr std::string_view kMagic = "ULVB";
constexpr char kFirstVersion = 1;
constexpr char kVersion = 2;
constexpr std::size_t kHeaderSize = 4 + 1 + 8 + 8;
constexpr unsigned char kMadeAtFlag = 1;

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

// The birth recorded from `offset`, which moves past it; none when the bytes end too soon.
std::optional<FolderBirth> readBirth(std::string_view bookmark, std::size_t& offset)
{
    FolderBirth birth;
    if (offset >= bookmark.size()) {
        return std::nullopt;
    }
    const auto flags = static_cast<unsigned char>(bookmark[offset++]);
    if ((flags & kMadeAtFlag) != 0) {
        if (bookmark.size() < offset + 12) {
            return std::nullopt;
        }
        birth.madeAt = FolderBirth::Moment{static_cast<std::int64_t>(readNumber(bookmark, offset)),
                                           static_cast<std::uint32_t>(readNumber(bookmark, offset + 8, 4))};
        offset += 12;
    }
    if (offset >= bookmark.size()) {
        return std::nullopt;
    }
    const std::size_t handleSize = static_cast<unsigned char>(bookmark[offset++]);
    if (bookmark.size() < offset + handleSize) {
        return std::nullopt;
    }
    birth.handle = std::string(bookmark.substr(offset, handleSize));
    offset += handleSize;
    return birth;
}

std::string encodeBookmark(const struct stat& status, const FolderBirth& birth, const std::string& path)
{
    std::string bytes(kMagic);
    bytes.push_back(kVersion);
    appendNumber(bytes, static_cast<std::uint64_t>(status.st_dev));
    appendNumber(bytes, static_cast<std::uint64_t>(status.st_ino));
    bytes.push_back(static_cast<char>(birth.madeAt ? kMadeAtFlag : 0));
    if (birth.madeAt) {
        appendNumber(bytes, static_cast<std::uint64_t>(birth.madeAt->seconds));
        appendNumber(bytes, birth.madeAt->nanoseconds, 4);
    }
    // A handle longer than a byte can count is left out: the identity still stands.
    const std::string handle = birth.handle.size() <= 255 ? birth.handle : std::string();
    bytes.push_back(static_cast<char>(handle.size()));
    bytes += handle;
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
    if (bookmark.size() <= kHeaderSize || bookmark.substr(0, 4) != kMagic ||
        (bookmark[4] != kFirstVersion && bookmark[4] != kVersion)) {
        return std::nullopt;
    }
    BookmarkedFolder record;
    record.identity = {readNumber(bookmark, 5), readNumber(bookmark, 13)};
    std::size_t offset = kHeaderSize;
    if (bookmark[4] == kVersion) {
        std::optional<FolderBirth> birth = readBirth(bookmark, offset);
        if (!birth) {
            return std::nullopt;
        }
        record.birth = std::move(*birth);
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
    struct stat st
    {};
    if (::fstat(opened.get(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    return encodeBookmark(st, birthOfDescriptor(opened.get()), path.string());
}

std::optional<ResolvedBookmark> resolveBookmark(std::string_view bookmark)
{
    const auto record = bookmarkedFolder(bookmark);
    if (!record) {
        return std::nullopt;
    }
    const posix::Descriptor opened(::open(record->path.c_str(), O_PATH | O_CLOEXEC));
    struct stat st
    {};
    if (opened.get() < 0 || ::fstat(opened.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(record->path.c_str(), R_OK | X_OK) != 0) {
        return std::nullopt;
    }
    ResolvedBookmark resolved;
    resolved.folder = record->path;
    resolved.stale =
        !record->isFolder({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                          birthOfDescriptor(opened.get()));
    return resolved;
}

bool bookmarkRecordsFolder(std::string_view bookmark, const std::filesystem::path& folder)
{
    const auto record = bookmarkedFolder(bookmark);
    const posix::Descriptor opened(::open(folder.c_str(), O_PATH | O_CLOEXEC));
    struct stat st
    {};
    if (!record || opened.get() < 0 || ::fstat(opened.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return record->isFolder({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                            birthOfDescriptor(opened.get()));
}

} // namespace ulv
