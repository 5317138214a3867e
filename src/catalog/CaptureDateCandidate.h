#pragma once

#include <optional>
#include <string>

namespace ulv {

// One capture-date reading of a photo, in the canonical text form "yyyy:MM:dd HH:mm:ss".
struct CaptureDateCandidate
{
    std::string text;
    std::string source;                // label of the tag it came from, e.g. "EXIF · DateTimeOriginal"
    std::optional<std::string> offset; // "+02:00"; never applied to text
    bool dateOnly = false;             // the reading had no time of day; text ends in 00:00:00

    friend bool operator==(const CaptureDateCandidate&, const CaptureDateCandidate&) = default;
};

} // namespace ulv
