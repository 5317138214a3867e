#pragma once

// UTF-8 checks. JSON text must be valid UTF-8, so texts read from files or file names are checked
// (names) or repaired (metadata) before they reach a record.

#include <string>
#include <string_view>

namespace ulv {

bool isValidUtf8(std::string_view bytes);
// Decodes the sequence that starts at byte `i` (< size) into `codePoint` and gives its length in
// bytes; 0 when it is not valid UTF-8 (overlong forms, surrogates, cut short), `codePoint` untouched.
std::size_t decodeUtf8(std::string_view bytes, std::size_t i, char32_t& codePoint);
// The text with every invalid sequence replaced by U+FFFD; valid text is returned unchanged.
std::string toValidUtf8(std::string_view bytes);
// Number of Unicode scalar values in valid UTF-8 text.
std::size_t utf8Length(std::string_view text);

} // namespace ulv
