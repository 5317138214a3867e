#pragma once

// The organisation preview: what a prepared plan will do with every file, how much room its backups
// take, what stays in the inbox and why, and where the files go; "Cancelar" drops the plan and the
// confirm button hands it to the store. A confirmation the store would refuse (an operation
// running, another library open) shows its reason in the window's error alert. Main thread.

#include "organizer/OrganizerRecords.h"

#include <memory>

namespace ulv::screens {
struct SheetContext;
}

namespace ulv::design {
class SheetFrame;
}

namespace ulv {

class PhotoStore;

// Fills the sheet frame (700 wide) with the plan's preview; the sheet keeps the plan while it is open.
void fillImportPreview(PhotoStore& store, std::shared_ptr<const ImportPlan> plan, design::SheetFrame& sheet);
// The window's filler for the organisation preview (the published plan).
void fillImportPreviewSheet(const screens::SheetContext& context, design::SheetFrame& sheet);

} // namespace ulv
