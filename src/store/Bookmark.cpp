#include "store/Bookmark.h"

#include "organizer/MoveChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace ulv {
namespace {

// "ULVB", a version byte, device and inode as little-endian 64-bit numbers, then the path bytes.
constexpr std::string_view kMagic = "ULVB";
constexpr char kVersion = 1;
constexpr std::size_t kHeaderSize = 4 + 1 + 8 + 8;

void appendNumber(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

std::uint64_t readNumber(std::string_view bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

struct BookmarkRecord
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string path;
};

std::optional<BookmarkRecord> decodeBookmark(std::string_view bookmark)
{
    if (bookmark.size() <= kHeaderSize || bookmark.substr(0, 4) != kMagic || bookmark[4] != kVersion) {
        return std::nullopt;
    }
    BookmarkRecord record{readNumber(bookmark, 5), readNumber(bookmark, 13),
                          std::string(bookmark.substr(kHeaderSize))};
    if (record.path.empty() || record.path.front() != '/' || record.path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return record;
}

} // namespace

std::string makeBookmark(const std::filesystem::path& folder)
{
    const std::filesystem::path path = standardizedPath(folder);
    struct stat st
    {};
    if (::stat(path.c_str(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    std::string bytes(kMagic);
    bytes.push_back(kVersion);
    appendNumber(bytes, static_cast<std::uint64_t>(st.st_dev));
    appendNumber(bytes, static_cast<std::uint64_t>(st.st_ino));
    bytes += path.string();
    return bytes;
}

std::optional<ResolvedBookmark> resolveBookmark(std::string_view bookmark)
{
    const auto record = decodeBookmark(bookmark);
    if (!record) {
        return std::nullopt;
    }
    struct stat st
    {};
    if (::stat(record->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(record->path.c_str(), R_OK | X_OK) != 0) {
        return std::nullopt;
    }
    ResolvedBookmark resolved;
    resolved.folder = record->path;
    resolved.stale = static_cast<std::uint64_t>(st.st_dev) != record->device ||
                     static_cast<std::uint64_t>(st.st_ino) != record->inode;
    return resolved;
}

bool bookmarkRecordsFolder(std::string_view bookmark, const std::filesystem::path& folder)
{
    const auto record = decodeBookmark(bookmark);
    struct stat st
    {};
    if (!record || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return static_cast<std::uint64_t>(st.st_dev) == record->device &&
           static_cast<std::uint64_t>(st.st_ino) == record->inode;
}

} // namespace ulv
