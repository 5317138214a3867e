#pragma once

// Pieces the inbox's sheets share: the header row (a title, a flexible space and a close button)
// and the thin divider between entries. Main thread.

#include <QString>

class QBoxLayout;
class QWidget;

namespace ulv::design {
class SheetFrame;
class UlvaraButton;
} // namespace ulv::design

namespace ulv {

// Adds the header row to the sheet's column and names the sheet after the title; the button
// ("Cerrar") closes the sheet.
design::UlvaraButton* addSheetHeader(design::SheetFrame& sheet, const QString& title, double titleSize);

// A one-pixel line in the hairline colour.
QWidget* makeDivider(QWidget* parent);

} // namespace ulv
