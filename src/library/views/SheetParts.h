#pragma once

// Parts the story sheets share inside the design system's sheet frame: text fields, a surface
// panel around an editor, and the bottom row of buttons ("Cancelar", a flexible space, what the
// sheet puts between, and the confirming button). Main thread.

#include "design/UlvaraPalette.h"

#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace ulv {

namespace design {
class SheetFrame;
class UlvaraButton;
} // namespace design

// A new sheet over `parent`'s window, filled by `fill`, shown without waiting.
design::SheetFrame* presentSheet(QWidget* parent, const std::function<void(design::SheetFrame&)>& fill);

// The system orange of warnings and of "Faltante".
inline constexpr design::DynamicColor kSystemOrange{0xFF9500, 0xFF9F0A};

// A one-line text field with a placeholder.
QLineEdit* sheetTextField(const QString& placeholder, QWidget* parent);

// `content` on a surface panel with corners of 8 and 7 pixels of padding, `height` high.
QWidget* surfaceFrame(QWidget* content, int height, QWidget* parent);

// The bottom row: a cancel button (Escape; it closes the sheet), a flexible space, then `between`
// (may be null) and `confirm`. Without a default button Return does nothing; `confirmOnReturn`
// makes `confirm` the default button.
design::UlvaraButton* addSheetButtons(design::SheetFrame* sheet, const QString& cancelTitle,
                                      design::UlvaraButton* confirm, QWidget* between = nullptr,
                                      bool confirmOnReturn = false);

} // namespace ulv
