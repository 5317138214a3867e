#pragma once

// The editor of one photo book: its title, template, photos and captions, the book in 3D with its
// spreads, the cover's subtitle, saving and the PDF export. Every change goes into the book's record
// in the feature library and is saved at once; the preview renders in the background and a newer
// render drops an older one's result.
//
// Main thread.

#include "books/BookPages.h"
#include "platform/Uuid.h"

#include <QFutureWatcher>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace ulv {
class FeatureLibrary;
class PhotoStore;
} // namespace ulv

namespace ulv::design {
class UlvaraButton;
class UlvaraLabel;
class UlvaraSpinner;
} // namespace ulv::design

namespace ulv::books {

class BookSceneView;

// Where to save the PDF, given the folder where every export's dialog opens (never among the
// originals) and the proposed name; none when the user cancelled.
using PdfDestinationChooser = std::function<std::optional<std::filesystem::path>(
    QWidget*, const std::filesystem::path& folder, const std::string& proposedName)>;
PdfDestinationChooser dialogPdfDestinationChooser();

class BookEditor : public QWidget
{
public:
    BookEditor(PhotoStore& store, FeatureLibrary& features, const PhotoBookProject& project,
               PdfDestinationChooser chooser, std::function<void()> close, QWidget* parent = nullptr);
    ~BookEditor() override;

    const PhotoBookProject& project() const { return m_project; }
    int spread() const { return m_spread; }
    bool busy() const { return m_previewRunning || m_exporting; }
    const QString& message() const { return m_message; }
    bool hasPreview() const { return !m_pages.empty() && !m_cover.isNull(); }
    BookSceneView* sceneView() const { return m_scene; }

    // The editor's actions, as its controls run them.
    void changeProject(PhotoBookProject project);
    void setSpread(int spread);
    void setClosed(bool closed);
    void startPdfExport();
    void saveNow();
    void openChooser();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void placeSpinner();
    void refresh();
    void schedulePreview();
    void setMessage(QString message);
    std::string previewKey() const;

    PhotoStore& m_store;
    FeatureLibrary& m_features;
    PhotoBookProject m_project;
    PdfDestinationChooser m_chooser;
    std::function<void()> m_close;

    int m_spread = 0;
    bool m_closed = false;
    std::vector<QImage> m_pages;
    QImage m_cover;
    bool m_previewRunning = false;
    bool m_exporting = false;
    Uuid m_renderID = Uuid::random();
    std::string m_renderedKey;
    QString m_message;
    // Preview renders still running; the editor waits for them when it goes.
    std::vector<QFuture<BookPreview>> m_renders;

    QLineEdit* m_title = nullptr;
    QComboBox* m_template = nullptr;
    design::UlvaraButton* m_pdf = nullptr;
    design::UlvaraButton* m_portada = nullptr;
    design::UlvaraButton* m_previous = nullptr;
    design::UlvaraButton* m_next = nullptr;
    design::UlvaraLabel* m_counter = nullptr;
    QCheckBox* m_captions = nullptr;
    QLineEdit* m_subtitle = nullptr;
    design::UlvaraLabel* m_count = nullptr;
    design::UlvaraLabel* m_notice = nullptr;
    design::UlvaraLabel* m_messageLine = nullptr;
    BookSceneView* m_scene = nullptr;
    QWidget* m_preparing = nullptr;
    design::UlvaraSpinner* m_spinner = nullptr;
};

} // namespace ulv::books
