#pragma once

// The user's own temporary folder, shared by every feature that writes a file before it is complete
// (book PDFs, private copies, studio and restoration renders). Other users on the machine cannot open
// it, and a folder or link someone else planted under its name is never used.

#include <filesystem>

namespace ulv {

// "<tmp>/ulv-fotos-<uid>", mode 0700, created when missing. Throws CatalogError::unavailable when it
// cannot be made or is not a folder of this user that only this user can open.
std::filesystem::path privateTemporaryFolder();

// Deletes the file; every error, a missing file included, is ignored.
void removeTemporaryFile(const std::filesystem::path& file);

} // namespace ulv
