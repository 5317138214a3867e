#pragma once

// The screen of "Fotolibros": a gallery of the library's photo books with "Crear fotolibro", which
// makes a book of the selected photos, and, while a book is open, its editor in the gallery's place.
//
// Main thread.

#include "books/views/BookEditor.h"

#include <QWidget>

#include <optional>

class QStackedLayout;

namespace ulv::design {
class SectionedGrid;
class UlvaraLabel;
} // namespace ulv::design

namespace ulv::screens {
class ScreenRegistry;
}

namespace ulv::books {

class BookCards;

class PhotoBooksView : public QWidget
{
public:
    PhotoBooksView(PhotoStore& store, FeatureLibrary& features,
                   PdfDestinationChooser chooser = dialogPdfDestinationChooser(), QWidget* parent = nullptr);
    ~PhotoBooksView() override;

    // "Crear fotolibro".
    void createPhotoBook();
    // Opens the book with this id (a click on its card).
    void openBook(const Uuid& id);
    // The editor's back button: saves, then shows the gallery.
    void closeEditor();

    BookEditor* editor() const { return m_editor; }
    design::SectionedGrid* gallery() const { return m_grid; }

private:
    void showCurrent();

    PhotoStore& m_store;
    FeatureLibrary& m_features;
    PdfDestinationChooser m_chooser;
    std::optional<Uuid> m_editing;
    QStackedLayout* m_stack = nullptr;
    design::SectionedGrid* m_grid = nullptr;
    QWidget* m_empty = nullptr;
    std::unique_ptr<BookCards> m_cards;
    BookEditor* m_editor = nullptr;
};

void registerBooksScreens(screens::ScreenRegistry& screens);

} // namespace ulv::books
