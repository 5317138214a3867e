#pragma once

// Helpers of the timeline tests: dates written as capture texts, and dated photo indexes.

#include "catalog/DatedPhotoIndex.h"
#include "platform/Date.h"

#include <string>
#include <string_view>
#include <vector>

namespace ulv::test {

// The instant of "yyyy:MM:dd HH:mm:ss" (which must parse), in UTC.
Date at(std::string_view captureText);
// The capture text of an instant.
std::string captureTextOf(Date date);
// An index owning one photo per capture text.
DatedPhotoIndex indexOf(const std::vector<std::string>& captureTexts);

} // namespace ulv::test
