#pragma once

// `StoryForm`: the sheet that creates a Moment, Event or Album, or edits the title, place,
// description and dates of one, built into a sheet frame (the window's new-story sheet, the story
// lists and the story page each open one). Dates are picked in UTC, as capture dates are read; an
// Album has none. "Crear" hands a new story to the store (which opens it); "Guardar" writes the
// form's fields onto the story as the catalog holds it then. Escape cancels, Return saves when it
// may. Main thread.

#include "design/SheetFrame.h"

#include "catalog/CatalogRecords.h"
#include "library/StoryFormModel.h"
#include <QObject>

#include <optional>

class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;

namespace ulv {

class PhotoStore;

namespace design {
class UlvaraButton;
class UlvaraLabel;
} // namespace design

class StoryForm : public QObject
{
public:
    static constexpr int kWidth = 490;

    // Builds the form into the sheet, which owns it. `existing`: the story edited (its kind is
    // `kind`); absent: a new story of the kind, with the initial dates when given.
    static StoryForm* fill(design::SheetFrame& sheet, PhotoStore& store, StoryKind kind,
                           std::optional<Story> existing, std::optional<Date> initialStart = std::nullopt,
                           std::optional<Date> initialEnd = std::nullopt);

    const StoryFormFields& fields() const { return m_fields; }

private:
    StoryForm(design::SheetFrame& sheet, PhotoStore& store, StoryKind kind, std::optional<Story> existing,
              std::optional<Date> initialStart, std::optional<Date> initialEnd);

    void fieldsChanged();
    void save();

    design::SheetFrame& m_sheet;
    PhotoStore& m_store;
    StoryKind m_kind;
    std::optional<Story> m_existing;
    StoryFormFields m_fields;
    QLineEdit* m_title;
    QLineEdit* m_place;
    QPlainTextEdit* m_notes;
    QDateTimeEdit* m_start = nullptr;
    QDateTimeEdit* m_end = nullptr;
    design::UlvaraLabel* m_warning = nullptr;
    design::UlvaraButton* m_save;
};

} // namespace ulv
