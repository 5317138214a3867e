#pragma once

// "Tu manera de organizar": the switch of the learned placements, one card per inbox folder with a
// remembered destination (an album name can be typed for the batch, and "Revisar sugerencia"
// prepares the ordinary preview), and "Olvidar preferencias". Album names typed in the cards live
// while the sheet is open. Main thread.

class QWidget;

namespace ulv::design {
class SheetFrame;
}

namespace ulv {

class FeatureLibrary;
class PhotoStore;

// Opens the sheet (650 x 500) over `parent`'s window. Deletes itself when closed.
design::SheetFrame* openLearnedInbox(QWidget* parent, PhotoStore& store, FeatureLibrary& features);

} // namespace ulv
