#pragma once

// Files of the portal's state folder: the folder is private (0700), every file it writes is readable
// by its owner only (0600) and replaced atomically.

#include <QByteArray>
#include <QString>

namespace ulv::portal {

// $ULV_PORTAL_STATE_DIR, else "ulv-portal" in $XDG_DATA_HOME (~/.local/share).
QString defaultStateFolder();

// Creates the folder (and its parents) and makes it private. Throws std::runtime_error.
void preparePrivateFolder(const QString& folder);

// Writes `bytes` to a temporary file of mode 0600 beside `path` and renames it over `path`.
// Throws std::runtime_error naming the file.
void writePrivateFile(const QString& path, const QByteArray& bytes);

} // namespace ulv::portal
