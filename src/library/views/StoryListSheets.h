#pragma once

// Two sheets that pick from the catalog's stories, each built into a sheet frame: `StoryPicker`
// ("Añadir a…", the window's sheet for the selected photos), which adds the photos to the story the
// user presses, and `EventMomentsPicker`, where the user ticks the Moments of an Event and saves
// them. Both change the store only when the user picks or saves. Main thread.

#include "catalog/CatalogRecords.h"
#include "design/SheetFrame.h"

#include <QObject>

#include <unordered_set>

namespace ulv {

class PhotoStore;

namespace StoryPicker {
inline constexpr int kWidth = 500;
void fill(design::SheetFrame& sheet, PhotoStore& store, std::unordered_set<Uuid> photoIDs);
} // namespace StoryPicker

class EventMomentsPicker : public QObject
{
public:
    static constexpr int kWidth = 480;

    // Builds the picker into the sheet, which owns it.
    static EventMomentsPicker* fill(design::SheetFrame& sheet, PhotoStore& store, Story event);
    const std::unordered_set<Uuid>& ticked() const { return m_ticked; }

private:
    EventMomentsPicker(design::SheetFrame& sheet, PhotoStore& store, Story event);

    std::unordered_set<Uuid> m_ticked;
};

} // namespace ulv
