#pragma once

// Keeps a sheet open while work runs: Escape and the window manager's close do nothing while
// `busy` holds. Main thread.

#include <functional>

class QWidget;

namespace ulv::design {

// Installs the guard on `sheet`; it lives as long as the sheet.
void refuseCloseWhileBusy(QWidget& sheet, std::function<bool()> busy);

} // namespace ulv::design
