#pragma once

// `AddPhotosSheet`, built into a sheet frame: the sheet in which the user picks photos of the library for one
// story: a search field over the catalog's photos (hidden ones never shown, photos already in the story too),
// a grid where a tap ticks or unticks a photo, and "Añadir", which hands the ticked photos to the store
// (which may first ask about photos outside the story's dates). Main thread.

#include "catalog/CatalogRecords.h"
#include "design/SheetFrame.h"

#include <QObject>

#include <memory>

#include <unordered_set>
#include <vector>

class QLineEdit;

namespace ulv {

class PhotoStore;
class CellThumbnails;

namespace design {
class SectionedGrid;
class UlvaraButton;
class UlvaraLabel;
} // namespace design

class AddPhotosSheet : public QObject
{
public:
    static constexpr int kWidth = 700;

    // Builds the sheet's content into the frame, which owns it.
    static AddPhotosSheet* fill(design::SheetFrame& sheet, PhotoStore& store, Story story);
    ~AddPhotosSheet() override;

    const std::unordered_set<Uuid>& chosen() const { return m_chosen; }
    const std::vector<const PhotoAsset*>& candidates() const { return m_candidates; }
    design::SectionedGrid* grid() const { return m_grid; }

private:
    class Cells;

    AddPhotosSheet(design::SheetFrame& sheet, PhotoStore& store, Story story);

    void search(const QString& query);
    void toggle(int index);
    void chosenChanged();

    design::SheetFrame& m_sheet;
    PhotoStore& m_store;
    Story m_story;
    std::unordered_set<Uuid> m_chosen;
    std::vector<const PhotoAsset*> m_candidates;
    std::unique_ptr<Cells> m_cells;
    design::SectionedGrid* m_grid;
    design::UlvaraLabel* m_count;
    design::UlvaraButton* m_add;
};

} // namespace ulv
