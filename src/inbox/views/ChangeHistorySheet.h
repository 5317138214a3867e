#pragma once

// "Historial de movimientos": every organisation the journals tell of, newest first, with its state
// ("Requiere revisión" for one that a crash interrupted), the first files it moved, and its restore
// after a confirmation. The sheet cannot be closed while an organisation or a restore runs. Main
// thread.

namespace ulv::screens {
struct SheetContext;
}

namespace ulv::design {
class SheetFrame;
}

namespace ulv {

class PhotoStore;

// Fills the sheet frame (700 x 490) and asks the store to read the journals again.
void fillChangeHistory(PhotoStore& store, design::SheetFrame& sheet);
// The window's filler for the history sheet.
void fillChangeHistorySheet(const screens::SheetContext& context, design::SheetFrame& sheet);

} // namespace ulv
