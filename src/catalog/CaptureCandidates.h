#pragma once

// Turning one metadata reading of a capture date into a canonical candidate, and telling whether
// the readings of a photo disagree. Any thread (dates go through PhotoDateCache).

#include "catalog/CaptureDateCandidate.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ulv {

// The candidate for a tag value as the metadata tool printed it, labelled with source; offsetTag is
// the value of the matching offset tag when the caller has one. None for an absent or blank value,
// or one that is not an exact calendar date in the capture-date form (after "-" and "T" become ":"
// and " ", and eight digits become a date).
std::optional<CaptureDateCandidate> makeCaptureCandidate(std::optional<std::string_view> value,
                                                         std::string_view source,
                                                         std::optional<std::string_view> offsetTag);

// Whether a later candidate names another instant than the first (1 s or more apart), or another
// day when either is date-only. Offsets play no part; an unparsable first candidate means no
// conflict.
bool hasDateConflict(const std::vector<CaptureDateCandidate>& candidates);

} // namespace ulv
