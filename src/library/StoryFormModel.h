#pragma once

// The story form's rules: its starting values, when it may save, its texts, and what saving writes.
// Pure functions unless they take the store (store's thread).

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace ulv {

class PhotoStore;

// The fields the form edits.
struct StoryFormFields
{
    std::string title;
    std::string notes;
    std::string place;
    Date start;
    Date end;
};

// The values the form shows first: the edited story's texts and dates; for a date it lacks (or a
// new story), the given initial date, else the timeline's anchor for the start and one hour after
// the start for the end.
StoryFormFields initialStoryForm(const std::optional<Story>& existing,
                                 const std::optional<Date>& initialStart,
                                 const std::optional<Date>& initialEnd, Date timeAnchor);

// "Nuevo Momento" / "Editar Álbum".
std::string storyFormHeader(StoryKind kind, bool editing);
// "Crear" / "Guardar".
std::string_view storyFormSaveTitle(bool editing);
// "Referencia temporal del momento. Las fechas de captura se conservan."
std::string storyFormReferenceLine(StoryKind kind);
inline constexpr std::string_view kStoryFormDateWarning =
    "La fecha final debe ser igual o posterior a la inicial.";
inline constexpr std::string_view kStoryFormPhotosHint =
    "Puedes añadir fotografías de tu carpeta después de crearlo.";

// Albums have no dates; for the other kinds the end may not come before the start.
bool storyFormDatesInvalid(StoryKind kind, const StoryFormFields& fields);
// A title with something besides white space, and valid dates.
bool storyFormCanSave(StoryKind kind, const StoryFormFields& fields);

// Saving. A new story goes to the store's addStory (which opens it). An edit writes only the form's
// fields onto the catalog's current version of the story, so photos, Moments, cover and proposal
// changed while the form was open are kept; a story that left the catalog is not saved. The title
// is trimmed; notes and place are kept as typed; an Album loses any dates.
void saveStoryForm(PhotoStore& store, StoryKind kind, const std::optional<Story>& existing,
                   const StoryFormFields& fields);

} // namespace ulv
