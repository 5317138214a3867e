#pragma once

// The studio sheet ("Estudio"): the header with the batch count, the scope, the before-and-after
// comparison, the look and resolution columns, the batch report, the progress with "Detener lote",
// the two actions and the message line. It draws StudioSheetModel and StudioPreview and forwards
// input to them. Main thread.

#include "studio/StudioPreview.h"
#include "studio/StudioSheetModel.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace ulv::design {
class SheetFrame;
class UlvaraButton;
class UlvaraLabel;
class UlvaraProgressBar;
class UlvaraSegmentedControl;
class LinkButton;
} // namespace ulv::design

namespace ulv::screens {
class ScreenRegistry;
struct SheetContext;
} // namespace ulv::screens

namespace ulv::studio {

class PictureTile;
class SheetScrollArea;

// The sheet's width, and its height when the window leaves room for it (every setting is then seen
// without scrolling); a shorter window gets a shorter sheet, down to the minimum.
inline constexpr int kStudioSheetWidth = 840;
inline constexpr int kStudioSheetHeight = 840;
inline constexpr int kStudioSheetMinimumHeight = 560;
inline constexpr int kStudioSheetWindowMargin = 16;

class StudioSheet : public QWidget
{
    Q_OBJECT

public:
    // `close` closes the sheet (the frame's reject()).
    StudioSheet(PhotoStore& store, StudioEngine& engine, std::function<void()> close,
                QWidget* parent = nullptr);

    StudioSheetModel& model() { return m_model; }
    StudioPreview& preview() { return m_preview; }

private:
    QWidget* makeHeader();
    QWidget* makeComparison();
    QWidget* makeLookColumn();
    QWidget* makeResolutionColumn();
    QWidget* makeActions();
    void rebuildScope();
    void sync();
    void syncReport();
    void syncPreview();

    StudioSheetModel m_model;
    StudioPreview m_preview;
    std::function<void()> m_close;

    design::UlvaraLabel* m_subtitle = nullptr;
    design::UlvaraButton* m_closeButton = nullptr;
    QWidget* m_scopeRow = nullptr;
    design::UlvaraSegmentedControl* m_scope = nullptr;
    QString m_scopeTitle;
    QWidget* m_settings = nullptr;
    QComboBox* m_compare = nullptr;
    PictureTile* m_before = nullptr;
    PictureTile* m_after = nullptr;
    design::UlvaraLabel* m_previewError = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_reference = nullptr;
    QWidget* m_referencePicture = nullptr;
    QVBoxLayout* m_referencePictureLayout = nullptr;
    QCheckBox* m_copy = nullptr;
    QCheckBox* m_match = nullptr;
    design::UlvaraLabel* m_strengthValue = nullptr;
    QSlider* m_strength = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QCheckBox* m_fill = nullptr;
    design::UlvaraLabel* m_framingNote = nullptr;
    QCheckBox* m_superResolution = nullptr;
    design::UlvaraLabel* m_gpu = nullptr;
    design::UlvaraLabel* m_engineMessage = nullptr;
    design::UlvaraButton* m_prepare = nullptr;
    design::UlvaraLabel* m_prepareNote = nullptr;
    design::UlvaraLabel* m_scalingNote = nullptr;
    SheetScrollArea* m_report = nullptr;
    QWidget* m_progressBox = nullptr;
    design::UlvaraProgressBar* m_progress = nullptr;
    design::UlvaraButton* m_apply = nullptr;
    design::UlvaraButton* m_export = nullptr;
    QLabel* m_message = nullptr;
    std::optional<Uuid> m_shownReference;
};

// Fills the window's studio sheet: 840 wide and as tall as the window allows, over the backdrop,
// refusing to close while an action runs.
void fillStudioSheet(const screens::SheetContext& context, design::SheetFrame& sheet);
// The same with a given engine; returns the sheet's content.
StudioSheet* fillStudioSheet(design::SheetFrame& sheet, PhotoStore& store, StudioEngine& engine);

void registerStudioScreens(screens::ScreenRegistry& screens);

} // namespace ulv::studio
