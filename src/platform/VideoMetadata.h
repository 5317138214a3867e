#pragma once

// What a movie file's container says about it, read with FFmpeg's libavformat.
//
// Any thread may call these, several at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

struct VideoMetadataResult
{
    // False when the file could not be opened as a movie or its streams could not be read; the
    // other fields then hold nothing.
    bool ok = false;
    std::optional<double> durationSeconds; // finite and not negative; never read in quick mode
    // Size of the first video stream's pictures (cover art excluded), before any rotation; absent when
    // there is no video stream, and in quick mode.
    std::optional<std::int64_t> naturalWidth;
    std::optional<std::int64_t> naturalHeight;
    // Creation-date texts in the order to walk them, the last one that parses winning: the
    // container's creation time (UTC) first, then the QuickTime creation date (local time with its
    // offset). An offset written without a colon ("-0500") is given as "-05:00", so the last six
    // characters of a text with an offset are that offset.
    std::vector<std::string> creationDates;
};

// quick skips the stream probe, so only the container's metadata is read.
VideoMetadataResult readVideoMetadata(const std::filesystem::path& file, bool quick);

// Whether text is an RFC 3339 date-time: "yyyy-MM-ddTHH:mm:ss", an optional fraction of a second,
// then "Z" or an offset "+HH:MM"/"-HH:MM". Every field must be in range (no leap second).
bool isInternetDateTime(std::string_view text);

} // namespace ulv
