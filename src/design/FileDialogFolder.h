#pragma once

// Where the program's file dialogs open. Qt's dialogs start in the process's working folder, which
// for a program started from a terminal or a menu is anything but the user's photos. Main thread.

#include <QString>

#include <filesystem>
#include <vector>

namespace ulv::design {

// The folder of the user's last choice while it still exists (`lastChosen`, else the one an export's
// dialog remembered), else the user's Pictures folder, else the home folder. A candidate that is one
// of the `avoid` folders or lies inside one is passed over: a dialog that opens among the originals
// invites a copy to land there.
QString fileDialogFolder(const QString& lastChosen = {},
                         const std::vector<std::filesystem::path>& avoid = {});

// Remembers the folder of a file or folder the user chose in an export's dialog, for the next one;
// an empty text forgets it.
void rememberFileDialogChoice(const QString& chosen);

} // namespace ulv::design
