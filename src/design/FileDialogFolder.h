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

// Whether `folder` is one of `folders` or lies inside one, links resolved in both and each compared
// by the spelling its folders list, as the export rule compares them (another letter case of the
// library on an exFAT drive is the library).
bool liesAmong(const QString& folder, const std::vector<std::filesystem::path>& folders);

// Remembers the folder of a file or folder the user chose in an export's dialog, for the next one;
// an empty text forgets it. Called once the export took the choice, so a place it refused is never
// kept; nor is one among `avoid`, where no dialog opens: the earlier choice stays.
void rememberFileDialogChoice(const QString& chosen, const std::vector<std::filesystem::path>& avoid = {});

} // namespace ulv::design
