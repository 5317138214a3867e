#pragma once

// Which photos and movies need a library that the program loads at their first use (libheif for
// HEIC, HEIF and AVIF, LibRaw for camera RAW files, FFmpeg for movies), and what the user is told
// when that library is missing from the computer: without it those files have no picture, and the
// text says which library to install instead of only "no preview".
//
// Any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace ulv {

// "Falta libheif: no se pueden leer fotos HEIC, HEIF ni AVIF en este equipo." (and the same for
// LibRaw and FFmpeg) when the file's kind is read by such a library and it cannot be loaded; none
// otherwise. The kind comes from the name's extension, or `movie` for a movie. The first call for a
// kind loads its library, as reading such a file would.
std::optional<std::string> missingReaderText(const std::filesystem::path& file, bool movie);

} // namespace ulv
