#pragma once

// Two sheets that pick from the catalog's stories: `StoryPicker` ("Añadir a…"), which adds photos
// to the story the user presses, and `EventMomentsPicker`, where the user ticks the Moments of an
// Event and saves them. Both change the store only when the user picks or saves. Main thread.

#include "app/design/SheetFrame.h"
#include "catalog/CatalogRecords.h"

#include <unordered_set>

namespace ulv {

class PhotoStore;

class StoryPicker : public design::SheetFrame
{
public:
    StoryPicker(PhotoStore& store, std::unordered_set<Uuid> photoIDs, QWidget* parent);
};

class EventMomentsPicker : public design::SheetFrame
{
public:
    EventMomentsPicker(PhotoStore& store, Story event, QWidget* parent);
    const std::unordered_set<Uuid>& ticked() const { return m_ticked; }

private:
    std::unordered_set<Uuid> m_ticked;
};

} // namespace ulv
