#pragma once

// "Fotografía para restaurar": a sheet with a grid of the restorable photos; a click on one chooses
// it and closes the sheet. Main thread.

#include "platform/Uuid.h"

#include <functional>

class QWidget;

namespace ulv {
class PhotoStore;
}

namespace ulv::restoration {

// Opens the sheet over `parent`'s window without waiting; `chosen` gets the photo clicked.
void openRestorationChooser(QWidget* parent, PhotoStore& store, std::function<void(const Uuid&)> chosen);

} // namespace ulv::restoration
