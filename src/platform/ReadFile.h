#pragma once

// Whole-file reads that never wait and never read without end: only a regular file is read, and
// anything else in its place (a pipe, which would wait for a writer for ever; a device such as
// /dev/zero, which never ends) is refused without being opened.
//
// The files this program keeps in its data directory (the index and its journal copy, the journals,
// the library list, the saved inbox state, the feature files, the life profile) were written here by
// a rename, so a symbolic link in their place is not ours either: readDataFile refuses it instead of
// following it, and refuses a file larger than its format can be before reading it.
//
// Failures throw std::system_error whose text is the path followed by the reason: ENOENT when
// nothing is there, EISDIR for a folder, a FileReadError for the refusals above, or the errno of the
// failed call. Any thread; no state.

#include "platform/LargeBuffer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>

namespace ulv {

// Size limits, generous for the largest real content and finite for anything else.
// The catalog and what grows with it (index, its journal copy, journals, the face index and the other
// feature files): the index of 100,000 photos takes about 170 MB.
inline constexpr std::uint64_t kCatalogSizedFileLimit = std::uint64_t{2} << 30;
// Small state files (library list, inbox state, the guide flag, the life profile): a few kilobytes.
inline constexpr std::uint64_t kStateFileLimit = std::uint64_t{16} << 20;

enum class FileReadError
{
    symbolicLink = 1,
    notRegularFile,
    tooLarge,
};

const std::error_category& fileReadCategory();
std::error_code make_error_code(FileReadError error);

// A file of the data directory: a regular file of at most maxBytes, not reached through a link.
std::string readDataFile(const std::filesystem::path& file, std::uint64_t maxBytes);
// The same into huge-page memory, for the index.
LargeBuffer readDataFileIntoBuffer(const std::filesystem::path& file, std::uint64_t maxBytes);

// Any regular file, also through a link (a photo the user linked into a folder), of any size.
std::string readWholeFile(const std::filesystem::path& file);

} // namespace ulv

template <> struct std::is_error_code_enum<ulv::FileReadError> : std::true_type
{};
