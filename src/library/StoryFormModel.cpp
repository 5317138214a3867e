/*
 * Fills the story form, decides whether it may be saved and writes it back. The starting fields
 * come from the edited story or from defaults, the checks judge them, and saving puts them into a
 * new Story or onto an existing one through the same writeFields. Saving does not repeat the
 * checks, so storyFormCanSave has to be asked beforehand.
 */
#include "library/StoryFormModel.h"

#include "library/CatalogEdits.h"
#include "library/LibraryTexts.h"
#include "platform/IcuDates.h"
#include "store/PhotoStore.h"

namespace ulv {
namespace {

constexpr double kOneHour = 3600;

// The form's fields as the story keeps them.
void writeFields(Story& story, StoryKind kind, const StoryFormFields& fields)
{
    // This is the same trim as in storyFormCanSave, so a title that passed there is not empty
    // here.
    story.title = std::string(trimWhitespace(fields.title));
    story.notes = fields.notes;
    story.place = fields.place;
    if (kind == StoryKind::album) {
        // The dates are cleared, not just skipped, because an edited story may already hold some.
        story.start.reset();
        story.end.reset();
    } else {
        story.start = fields.start;
        story.end = fields.end;
    }
}

} // namespace

StoryFormFields initialStoryForm(const std::optional<Story>& existing,
                                 const std::optional<Date>& initialStart,
                                 const std::optional<Date>& initialEnd, Date timeAnchor)
{
    StoryFormFields fields;
    if (existing) {
        fields.title = existing->title;
        fields.notes = existing->notes;
        fields.place = existing->place;
    }
    if (existing && existing->start) {
        fields.start = *existing->start;
    } else {
        fields.start = initialStart.value_or(timeAnchor);
    }
    if (existing && existing->end) {
        fields.end = *existing->end;
    } else {
        // The hour counts from the start chosen above, whatever its source: a start of 10:00 with
        // no end given yields 11:00.
        fields.end = initialEnd.value_or(Date{fields.start.seconds + kOneHour});
    }
    return fields;
}

std::string storyFormHeader(StoryKind kind, bool editing)
{
    return (editing ? "Editar " : "Nuevo ") + std::string(kindTitle(kind));
}

std::string_view storyFormSaveTitle(bool editing)
{
    return editing ? "Guardar" : "Crear";
}

std::string storyFormReferenceLine(StoryKind kind)
{
    return "Referencia temporal del " + std::string(kindTitleLowercase(kind)) +
           ". Las fechas de captura se conservan.";
}

bool storyFormDatesInvalid(StoryKind kind, const StoryFormFields& fields)
{
    return kind != StoryKind::album && fields.end < fields.start;
}

bool storyFormCanSave(StoryKind kind, const StoryFormFields& fields)
{
    return !trimWhitespace(fields.title).empty() && !storyFormDatesInvalid(kind, fields);
}

void saveStoryForm(PhotoStore& store, StoryKind kind, const std::optional<Story>& existing,
                   const StoryFormFields& fields)
{
    if (!existing) {
        Story story;
        story.kind = kind;
        writeFields(story, kind, fields);
        store.addStory(std::move(story));
        return;
    }
    editStory(store, existing->id, [&](Story& story) { writeFields(story, kind, fields); });
}

} // namespace ulv
