#pragma once

// Parts the sheets share inside the sheet frame: presenting a sheet, the header row (a title and a
// close button), one-line text fields, a surface panel around an editor, and the bottom row of
// buttons ("Cancelar", a flexible space, what the sheet puts between, and the confirming button).
// Main thread.

#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace ulv::design {

class SheetFrame;
class UlvaraButton;

// A new sheet over `parent`'s window, filled by `fill`, shown without waiting.
SheetFrame* presentSheet(QWidget* parent, const std::function<void(SheetFrame&)>& fill);

// Adds the header row (the title, a flexible space and "Cerrar", which closes the sheet) to the
// sheet's column and names the sheet after the title.
UlvaraButton* addSheetHeader(SheetFrame& sheet, const QString& title, double titleSize);

// A one-line text field with a placeholder.
QLineEdit* sheetTextField(const QString& placeholder, QWidget* parent);

// `content` on a surface panel with corners of 8 and 7 pixels of padding, `height` high.
QWidget* surfaceFrame(QWidget* content, int height, QWidget* parent);

// The bottom row: a cancel button (Escape; it closes the sheet), a flexible space, then `between`
// (may be null) and `confirm`. Without a default button Return does nothing; `confirmOnReturn`
// makes `confirm` the default button.
UlvaraButton* addSheetButtons(SheetFrame* sheet, const QString& cancelTitle, UlvaraButton* confirm,
                              QWidget* between = nullptr, bool confirmOnReturn = false);

} // namespace ulv::design
