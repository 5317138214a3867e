#pragma once

// The sheet of "Añadir fotos": every photo that can go into a book as a grid of thumbnails. A click
// adds the photo at the end of the book or takes it out, a numbered badge shows each chosen
// photo's place, and "Mover al principio" in a tile's menu moves a chosen photo to the front. Each
// change goes straight to the editor through `changed`.
//
// Main thread.

#include "design/SectionedGrid.h"
#include "store/FeatureRecords.h"

#include <functional>

class QWidget;

namespace ulv {
class PhotoStore;
}

namespace ulv::books {

// The adaptive grid of the books screen and the chooser: columns between the two widths.
design::SectionedGridMetrics adaptiveGrid(int minimumWidth, int maximumWidth, int spacing, QMargins margins);

// Opens the sheet over `parent`. `project` is read at every paint; `changed` receives each new
// list of photos; `done` runs when the sheet closes by "Listo".
void openBookChooser(QWidget* parent, PhotoStore& store, std::function<const PhotoBookProject&()> project,
                     std::function<void(PhotoBookProject)> changed, std::function<void()> done);

} // namespace ulv::books
