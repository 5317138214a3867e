#pragma once

// Where the program's file dialogs open. Qt's dialogs start in the process's working folder, which
// for a program started from a terminal or a menu is anything but the user's photos. Main thread.

#include <QString>

namespace ulv::design {

// The folder of the user's last choice while it still exists, else the user's Pictures folder,
// else the home folder.
QString fileDialogFolder(const QString& lastChosen = {});

} // namespace ulv::design
