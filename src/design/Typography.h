#pragma once

// The program's typeface: Inter, bundled with the program and registered once at start-up. Sizes are
// pixels. Main thread.

#include <QFont>

namespace ulv::design {

// Registers the bundled Inter faces with the font database and makes Inter the application's font
// (13 pixels). Safe to call more than once.
void loadBundledFonts();

// Inter at `pixelSize` with `weight`; `tracking` is extra space between letters, in pixels.
QFont uiFont(double pixelSize, QFont::Weight weight = QFont::Normal, double tracking = 0.0);

// The text styles the screens name.
inline constexpr double kCaptionSize = 10.0; // captions, the footer
inline constexpr double kCalloutSize = 12.0; // callouts
inline constexpr double kBodySize = 13.0;    // body text

} // namespace ulv::design
