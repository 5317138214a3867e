#pragma once

// The program's widget style: Fusion, with its standard icons read from their files only when first
// drawn or measured. Qt reads such a file by asking every image-format plugin whether it reads the
// format, which loads all of them and their libraries; the menu bar asks for one as it is built, so
// without this every start loaded them before the window's first paint.

class QStyle;

namespace ulv::app {

// A new style for QApplication::setStyle, which takes it.
QStyle* makeProgramStyle();

} // namespace ulv::app
