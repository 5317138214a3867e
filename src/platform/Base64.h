#pragma once

// Base64 text of raw bytes (standard alphabet, padded), as the JSON files carry bookmarks. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace ulv {

std::string base64Encode(std::string_view bytes);
// Strict: none for any character outside the alphabet or wrong padding.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace ulv
