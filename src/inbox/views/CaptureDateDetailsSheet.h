#pragma once

// "Fechas detectadas": every capture date a photo's metadata holds, with its source, its zone and
// which one the timeline shows, and whether they disagree. It only reads. Main thread.

#include "catalog/CatalogRecords.h"

class QWidget;

namespace ulv::design {
class SheetFrame;
}

namespace ulv {

// Opens the sheet over `parent`'s window for the photo as it is now (it does not follow later
// changes). Deletes itself when closed.
design::SheetFrame* openCaptureDateDetails(QWidget* parent, const PhotoAsset& photo);

} // namespace ulv
