#pragma once

// Reading back the files this program keeps in its data directory (the index and its journal copy,
// the journals, the library list, the saved inbox state, the feature files). Each was written here
// by a rename, so anything else in its place is not ours: a symbolic link is refused, never
// followed (a link to /dev/zero would fill the memory), and anything but a regular file is refused
// without being opened (a pipe would wait for a writer for ever). A file larger than its format can
// be is refused before it is read.
//
// Failures throw std::system_error whose text is the path followed by the reason: ENOENT when
// nothing is there, EISDIR for a folder, a DataFileError for the refusals above, or the errno of the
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
// Small state files (library list, inbox state, the guide flag): a few kilobytes in use.
inline constexpr std::uint64_t kStateFileLimit = std::uint64_t{16} << 20;

enum class DataFileError
{
    symbolicLink = 1,
    notRegularFile,
    tooLarge,
};

const std::error_category& dataFileCategory();
std::error_code make_error_code(DataFileError error);

std::string readDataFile(const std::filesystem::path& file, std::uint64_t maxBytes);
// The same into huge-page memory, for the index.
LargeBuffer readDataFileIntoBuffer(const std::filesystem::path& file, std::uint64_t maxBytes);

} // namespace ulv

template <> struct std::is_error_code_enum<ulv::DataFileError> : std::true_type
{};
