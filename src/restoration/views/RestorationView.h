#pragma once

// The screen of "Restaurar": one photo of the catalog, its recipe (grain cleaning, tone recovery,
// detail and brush strokes over scratches), the restored preview beside the photo before restoration,
// saving the recipe and exporting a restored copy. The preview follows every change of the photo or
// the recipe 160 ms after it rests; a stroke being drawn makes none. The screen's state lasts while
// it is shown; only "Guardar ajustes" and a successful export keep the recipe.
//
// Main thread; previews and exports run on the restoration engine's service.

#include "platform/Cancellation.h"
#include "restoration/RestorationEngine.h"
#include "restoration/RestorationEnlargement.h"
#include "store/FeatureRecords.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;

namespace ulv {
class FeatureLibrary;
class PhotoStore;
struct PhotoAsset;
} // namespace ulv

namespace ulv::design {
class UlvaraButton;
class UlvaraLabel;
class UlvaraSegmentedControl;
class UlvaraSpinner;
} // namespace ulv::design

namespace ulv::screens {
class ScreenRegistry;
}

namespace ulv::restoration {

class RestorationCanvas;
class RestorationExport;

// Asks where to write a restored copy, proposing a file (the folder every export opens in, never
// among the originals, and the proposed name).
using CopyDestinationChooser = std::function<std::optional<std::filesystem::path>(
    QWidget* parent, const std::filesystem::path& proposed)>;
// A modal save dialog for JPEG files.
CopyDestinationChooser dialogCopyDestinationChooser();

class RestorationView : public QWidget
{
public:
    static constexpr int kPreviewDelayMs = 160;

    // `engine` enlarges the exports and reports the x4 network's state: the studio's, so a network
    // prepared in either place is ready in both.
    RestorationView(PhotoStore& store, FeatureLibrary& features, StudioEngine& engine,
                    CopyDestinationChooser chooser = dialogCopyDestinationChooser(),
                    QWidget* parent = nullptr);
    ~RestorationView() override;

    // ---- Actions ---------------------------------------------------------------------------------
    void choosePhoto(const Uuid& photo);
    void setRecipeValues(double noise, double color, double detail);
    void setPainting(bool painting);
    void setBrush(double brush);
    // A drag location on the canvas while painting; the end of the drag.
    void addBrushPoint(QPointF location);
    void endStroke();
    void undoStroke();
    void clearStrokes();
    void resetRecipe();
    void saveSettings();
    void exportRestoredCopy();
    void cancelWork();

    // ---- State -----------------------------------------------------------------------------------
    const std::optional<Uuid>& photoID() const { return m_photoID; }
    const RestorationRecipe& recipe() const { return m_recipe; }
    const std::optional<RestorationOutput>& output() const { return m_output; }
    const QString& message() const { return m_message; }
    bool busy() const { return m_busy; }
    bool painting() const { return m_painting; }
    // How many previews were asked of the engine since the screen was made.
    int previewRequests() const { return m_previewRequests; }
    RestorationCanvas* canvas() const { return m_canvas; }

private:
    void build();
    QWidget* buildPhotoColumn();
    QWidget* buildControlPanel();
    void refresh();
    void loadSavedRecipe();
    void changeRecipe(RestorationRecipe recipe);
    void schedulePreview();
    void startPreview();
    void setMessage(const QString& message);
    // Points into the store's catalog: valid only until the event loop runs again.
    const PhotoAsset* selectedPhoto() const;
    // The original's folder and "<name>-restaurada.jpg"; none without a selected photo with a file.
    std::optional<std::filesystem::path> proposedDestination() const;

    PhotoStore& m_store;
    FeatureLibrary& m_features;
    StudioEngine& m_engine;
    CopyDestinationChooser m_chooser;

    std::optional<Uuid> m_photoID;
    RestorationRecipe m_recipe;
    std::optional<RestorationOutput> m_output;
    bool m_original = false;
    bool m_painting = false;
    double m_brush = 0;
    std::vector<BrushPoint> m_stroke;
    bool m_busy = false;
    bool m_enlarge = false;
    EnlargementStatus m_engineStatus;
    bool m_preparing = false; // the network loads off the window's thread
    QString m_message;
    QPointer<RestorationExport> m_worker;

    QTimer m_previewDelay;
    CancellationToken m_previewToken;
    int m_previewRequests = 0;

    design::UlvaraLabel* m_subtitle = nullptr;
    design::UlvaraButton* m_choose = nullptr;
    design::UlvaraButton* m_save = nullptr;
    design::UlvaraButton* m_export = nullptr;
    QWidget* m_photoColumn = nullptr;
    design::UlvaraSegmentedControl* m_comparison = nullptr;
    design::UlvaraSpinner* m_spinner = nullptr;
    RestorationCanvas* m_canvas = nullptr;
    design::UlvaraLabel* m_status = nullptr;
    std::array<QSlider*, 3> m_sliders{};
    std::array<QLabel*, 3> m_percentages{};
    design::UlvaraButton* m_paint = nullptr;
    QSlider* m_brushSlider = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_clear = nullptr;
    QCheckBox* m_enlargeSwitch = nullptr;
    design::UlvaraLabel* m_engineText = nullptr;
    QPushButton* m_prepare = nullptr;
    design::UlvaraButton* m_reset = nullptr;
    design::UlvaraButton* m_cancel = nullptr;
    QScrollArea* m_panel = nullptr;
    design::UlvaraLabel* m_messageLine = nullptr;
};

void registerRestorationScreens(screens::ScreenRegistry& screens);

} // namespace ulv::restoration
