#pragma once

// Other spellings of a name, as drives that take names loosely may take them for it.

#include <string>
#include <vector>

namespace ulv::test {

// `name` first, then each letter in upper case and in lower case by its own simple mapping (so "ß"
// stays "ß" and "İ" becomes "i"), every letter's case swapped, only the ASCII letters' case swapped,
// and a trailing dot and a trailing space added; each spelling once. Which of them a drive takes is
// the drive's own rule.
std::vector<std::string> spellingsOf(const std::string& name);

} // namespace ulv::test
