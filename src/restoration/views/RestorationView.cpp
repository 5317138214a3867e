/*
 * Shows one photo with its restoration controls, previews the restored picture and exports a
 * restored copy. Buttons, sliders and canvas drags change the screen's state; recipe edits pass
 * through changeRecipe, which compares, stores, refreshes the widgets and schedules a preview.
 * schedulePreview cancels the earlier token and restarts a timer, then startPreview hands the
 * recipe to the engine and a future watcher brings the output back to the window's thread. refresh
 * copies the state into the widgets, so build must have made them before it first runs. An export
 * sets m_busy, which disables the editing controls until the job's callback clears it.
 */
#include "restoration/views/RestorationView.h"

#include "design/FileDialogFolder.h"
#include "design/Hairline.h"
#include "design/ScrollingPanel.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSegmentedControl.h"
#include "design/UlvaraSpinner.h"
#include "restoration/Logging.h"
#include "restoration/RestorationExport.h"
#include "restoration/RestorationRecipes.h"
#include "restoration/views/RestorationCanvas.h"
#include "restoration/views/RestorationChooser.h"
#include "screens/ScreenRegistry.h"
#include "store/ErrorText.h"
#include "store/ExportDestination.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace ulv::restoration {

namespace {

// QSlider holds whole numbers, so positions 0 to 1000 stand for the range: a recipe value between
// 0 and 1 moves in steps of 0.001.
constexpr int kSliderSteps = 1000;
constexpr int kPanelWidth = 265;
constexpr double kPanelOpacity = 0.6;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Wraps by default because most captions sit in the narrow panel; callers that need one line turn
// wrapping off. Without a name the label gets no object name.
design::UlvaraLabel* caption(const QString& text, const char* name = nullptr)
{
    auto* label =
        new design::UlvaraLabel(text, design::uiFont(design::kCaptionSize), design::UlvaraPalette::inkMuted);
    label->setWordWrap(true);
    if (name) {
        label->setObjectName(QString::fromLatin1(name));
    }
    return label;
}

// A null symbol leaves the button without an icon, as "Guardar ajustes" does.
design::UlvaraButton* headerButton(const QString& text, const char* symbol, bool primary, const char* name)
{
    auto* button = new design::UlvaraButton(text, {primary, false});
    if (symbol) {
        button->setSymbol(symbol);
    }
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The control panel's ground: the surface colour at 60 %, under every edge of the panel.
class PanelGround : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The colour is resolved at paint time, so no resolved copy is kept that could go stale when
    // the palette's answer for this widget changes.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor surface = design::UlvaraPalette::surface.resolve(this);
        surface.setAlphaF(kPanelOpacity);
        painter.fillRect(rect(), surface);
    }
};

// The panel's lesser actions: the secondary button, compact, its label in the caption size.
design::UlvaraButton* smallButton(const QString& text, const char* name)
{
    auto* button = new design::UlvaraButton(text, {false, true});
    button->setLabelFont(design::uiFont(design::kCaptionSize, QFont::DemiBold));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Clamps before scaling, so a value outside the range lands on an end of the slider. For 0 to 1,
// 0.35 gives 350 and 1.2 gives 1000. Rounding keeps a product that falls just under a whole step
// from slipping down by one. `high` must differ from `low`, or the division has no meaning.
int sliderPosition(double value, double low, double high)
{
    return static_cast<int>(std::lround(std::clamp((value - low) / (high - low), 0.0, 1.0) * kSliderSteps));
}

// The inverse of sliderPosition: 250 of 1000 in the range 0 to 1 gives 0.25. The product is a
// double before the division, so no fraction is lost to integer arithmetic.
double sliderValue(int position, double low, double high)
{
    return low + (high - low) * position / kSliderSteps;
}

} // namespace

CopyDestinationChooser dialogCopyDestinationChooser()
{
    // Runs modally in a nested event loop, so the caller's view of the catalog may be out of date
    // when it returns. The default suffix supplies "jpg" when the typed name has none; closing the
    // dialog without accepting gives no path.
    return
        [](QWidget* parent, const std::filesystem::path& proposed) -> std::optional<std::filesystem::path> {
            QFileDialog dialog(parent ? parent->window() : nullptr, QStringLiteral("Crear copia restaurada"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setNameFilter(QStringLiteral("JPEG (*.jpg *.jpeg)"));
            dialog.setDefaultSuffix(QStringLiteral("jpg"));
            dialog.setDirectory(qs(proposed.parent_path().string()));
            dialog.selectFile(qs(proposed.filename().string()));
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
                return std::nullopt;
            }
            return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
        };
}

// The order matters: build makes the widgets, then catalog changes are connected to refresh, which
// writes to those widgets, and loadSavedRecipe does the first refresh and schedules the first
// preview once the photo is known.
RestorationView::RestorationView(PhotoStore& store, FeatureLibrary& features, StudioEngine& engine,
                                 CopyDestinationChooser chooser, QWidget* parent)
    : QWidget(parent), m_store(store), m_features(features), m_engine(engine), m_chooser(std::move(chooser)),
      m_brush(kBrushDefault), m_engineStatus(superResolutionStatus(engine))
{
    setObjectName(QStringLiteral("pantallaDeRestauracion"));
    // Single shot, and restarted by schedulePreview, so a burst of changes ends in one preview.
    // Changes at 0, 50 and 120 ms start it at 280 ms.
    m_previewDelay.setSingleShot(true);
    m_previewDelay.setInterval(kPreviewDelayMs);
    connect(&m_previewDelay, &QTimer::timeout, this, &RestorationView::startPreview);
    build();
    // A catalog change updates the widgets but schedules no preview; the picture already computed
    // stays on the canvas.
    connect(&m_store, &PhotoStore::catalogChanged, this, &RestorationView::refresh);
    m_photoID = initialPhoto(m_store.catalog(), m_store.selected());
    loadSavedRecipe();
}

RestorationView::~RestorationView()
{
    // A preview still on the engine ends at its next check; its result has nowhere to go.
    m_previewToken.cancel();
}

// Lays out the header, then the photo beside the panel, then the message line. It sets up widgets
// without showing state: texts, visibility and enabled flags come from the first refresh.
void RestorationView::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(
        new design::UlvaraLabel(QStringLiteral("Volver a verlas."), design::uiFont(27, QFont::DemiBold)));
    m_subtitle = caption({}, "fotoEnRestauracion");
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_choose = headerButton(QStringLiteral("Elegir foto"), "photo.on.rectangle", false, "elegirFoto");
    connect(m_choose, &QPushButton::clicked, this, [this] {
        // The chooser opens without waiting, so this view may be gone when a photo is clicked; the
        // QPointer turns that click into nothing.
        openRestorationChooser(this, m_store, [self = QPointer(this)](const Uuid& photo) {
            if (self) {
                self->choosePhoto(photo);
            }
        });
    });
    header->addWidget(m_choose);
    m_save = headerButton(QStringLiteral("Guardar ajustes"), nullptr, false, "guardarAjustes");
    connect(m_save, &QPushButton::clicked, this, &RestorationView::saveSettings);
    header->addWidget(m_save);
    m_export =
        headerButton(QStringLiteral("Crear copia restaurada"), "square.and.arrow.up", true, "crearCopia");
    connect(m_export, &QPushButton::clicked, this, &RestorationView::exportRestoredCopy);
    header->addWidget(m_export);
    column->addLayout(header);

    auto* work = new QHBoxLayout;
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(0);
    // The stretch factor gives spare width to the photo, while the panel keeps its fixed width.
    work->addWidget(buildPhotoColumn(), 1);
    work->addWidget(buildControlPanel());
    column->addLayout(work, 1);

    m_messageLine =
        new design::UlvaraLabel({}, design::uiFont(design::kCalloutSize), design::UlvaraPalette::inkMuted);
    m_messageLine->setObjectName(QStringLiteral("mensajeDeRestauracion"));
    m_messageLine->setWordWrap(true);
    m_messageLine->setContentsMargins(12, 12, 12, 12);
    column->addWidget(m_messageLine);
}

QWidget* RestorationView::buildPhotoColumn()
{
    m_photoColumn = new QWidget;
    auto* column = new QVBoxLayout(m_photoColumn);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    auto* bar = new QHBoxLayout;
    m_comparison =
        new design::UlvaraSegmentedControl({QStringLiteral("Antes"), QStringLiteral("Restaurada")}, 225);
    m_comparison->setObjectName(QStringLiteral("comparacion"));
    m_comparison->setAccessibleName(QStringLiteral("Comparación"));
    connect(m_comparison, &design::UlvaraSegmentedControl::activated, this, [this](int index) {
        // Index 0 is "Antes". RestorationOutput holds both the original and the restored picture,
        // so switching between them needs a refresh and no new preview.
        m_original = index == 0;
        refresh();
    });
    bar->addWidget(m_comparison);
    bar->addStretch(1);
    m_spinner = new design::UlvaraSpinner(16);
    m_spinner->setObjectName(QStringLiteral("exportando"));
    bar->addWidget(m_spinner);
    column->addLayout(bar);
    m_canvas = new RestorationCanvas;
    // The first callback runs for a drag location and the second for the drag's end: points gather
    // in m_stroke and enter the recipe together when the drag finishes.
    m_canvas->onDrag([this](QPointF location) { addBrushPoint(location); }, [this] { endStroke(); });
    column->addWidget(m_canvas, 1);
    m_status = caption({}, "estadoDelMotor");
    column->addWidget(m_status);
    return m_photoColumn;
}

QWidget* RestorationView::buildControlPanel()
{
    auto* scroll = new QScrollArea;
    m_panel = scroll;
    scroll->setObjectName(QStringLiteral("panelDeRestauracion"));
    scroll->setFixedWidth(kPanelWidth);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* panel = new PanelGround;
    // The ground painted by PanelGround is translucent; a viewport that filled its own background
    // would show through it instead of the screen behind.
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(20);
    column->addWidget(
        new design::UlvaraLabel(QStringLiteral("Restauración"), design::uiFont(15, QFont::DemiBold)));

    const std::array<const char*, 3> titles = {"Limpieza del grano", "Recuperación de tonos",
                                               "Detalle conservador"};
    const std::array<const char*, 3> names = {"limpiezaDelGrano", "recuperacionDeTonos",
                                              "detalleConservador"};
    // titles, names, m_sliders and m_percentages share one index order: noise, colour, detail.
    // refresh fills the sliders in the same order, so a reordering must be made in both places.
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* row = new QVBoxLayout;
        row->setSpacing(7);
        auto* line = new QHBoxLayout;
        line->addWidget(
            new design::UlvaraLabel(QString::fromUtf8(titles[i]), design::uiFont(design::kCaptionSize)));
        line->addStretch(1);
        m_percentages[i] = caption({});
        m_percentages[i]->setWordWrap(false);
        line->addWidget(m_percentages[i]);
        row->addLayout(line);
        m_sliders[i] = new QSlider(Qt::Horizontal);
        m_sliders[i]->setObjectName(QString::fromLatin1(names[i]));
        m_sliders[i]->setAccessibleName(QString::fromUtf8(titles[i]));
        m_sliders[i]->setRange(0, kSliderSteps);
        // Whichever slider moves, the three positions are sent together. This relies on the other
        // two already showing the recipe, which refresh keeps true.
        connect(m_sliders[i], &QSlider::valueChanged, this, [this] {
            setRecipeValues(sliderValue(m_sliders[0]->value(), 0, 1),
                            sliderValue(m_sliders[1]->value(), 0, 1),
                            sliderValue(m_sliders[2]->value(), 0, 1));
        });
        row->addWidget(m_sliders[i]);
        column->addLayout(row);
    }
    column->addWidget(new design::Hairline);

    m_paint = new design::UlvaraButton(QStringLiteral("Reparar marcas"));
    m_paint->setSymbol("hand.draw");
    m_paint->setObjectName(QStringLiteral("repararMarcas"));
    connect(m_paint, &QPushButton::clicked, this, [this] { setPainting(!m_painting); });
    // The switch turns primary while painting; room for both looks keeps the notes below in place.
    m_paint->setButtonStyle({true, false});
    const QSize primary = m_paint->sizeHint();
    m_paint->setButtonStyle({false, false});
    // Takes the larger width and the larger height of the two looks, measured one after the other
    // above.
    m_paint->setFixedSize(m_paint->sizeHint().expandedTo(primary));
    column->addWidget(m_paint, 0, Qt::AlignLeft);
    column->addWidget(
        caption(QStringLiteral("Reparación localizada en el procesador. Funciona mejor en rayaduras y "
                               "manchas pequeñas; las zonas grandes pueden perder textura.")));
    auto* brushRow = new QHBoxLayout;
    brushRow->addWidget(
        new design::UlvaraLabel(QStringLiteral("Pincel"), design::uiFont(design::kCaptionSize)));
    m_brushSlider = new QSlider(Qt::Horizontal);
    m_brushSlider->setObjectName(QStringLiteral("pincel"));
    m_brushSlider->setAccessibleName(QStringLiteral("Pincel"));
    m_brushSlider->setRange(0, kSliderSteps);
    // Set before the connection below is made: otherwise the change would call setBrush and so
    // refresh, which writes to widgets such as m_undo that do not exist yet.
    m_brushSlider->setValue(sliderPosition(m_brush, kBrushMinimum, kBrushMaximum));
    connect(m_brushSlider, &QSlider::valueChanged, this,
            [this](int position) { setBrush(sliderValue(position, kBrushMinimum, kBrushMaximum)); });
    brushRow->addWidget(m_brushSlider, 1);
    column->addLayout(brushRow);
    auto* strokeButtons = new QHBoxLayout;
    m_undo = smallButton(QStringLiteral("Deshacer trazo"), "deshacerTrazo");
    connect(m_undo, &QPushButton::clicked, this, &RestorationView::undoStroke);
    m_clear = smallButton(QStringLiteral("Limpiar"), "limpiarTrazos");
    connect(m_clear, &QPushButton::clicked, this, &RestorationView::clearStrokes);
    for (QPushButton* button : {m_undo, m_clear}) {
        strokeButtons->addWidget(button);
    }
    strokeButtons->addStretch(1);
    column->addLayout(strokeButtons);
    column->addWidget(new design::Hairline);

    m_enlargeSwitch = new QCheckBox(QStringLiteral("Detalle 4× al exportar"));
    m_enlargeSwitch->setObjectName(QStringLiteral("detalle4x"));
    // Affects exports alone: m_enlarge is read when one starts, so the switch schedules no
    // preview.
    connect(m_enlargeSwitch, &QCheckBox::toggled, this, [this](bool on) { m_enlarge = on; });
    column->addWidget(m_enlargeSwitch);
    m_engineText = caption({}, "motorDeAmpliacion");
    column->addWidget(m_engineText);
    m_prepare = smallButton(QStringLiteral("Preparar motor de ampliación"), "prepararMotor");
    connect(m_prepare, &QPushButton::clicked, this, [this] {
        // Set before refresh so that the button is disabled at once and a second click cannot
        // start another preparation; the finished handler clears it on the window's thread.
        m_preparing = true;
        refresh();
        auto* watcher = new QFutureWatcher<EnlargementStatus>(this);
        connect(watcher, &QFutureWatcher<EnlargementStatus>::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_preparing = false;
            m_engineStatus = watcher->result();
            refresh();
        });
        // The job captures a reference to the engine, not this view. Closing the screen destroys
        // the watcher and drops the result while the loading goes on, so the engine has to outlive
        // the job.
        watcher->setFuture(
            QtConcurrent::run([&engine = m_engine] { return prepareSuperResolution(engine); }));
    });
    column->addWidget(m_prepare, 0, Qt::AlignLeft);
    column->addWidget(
        caption(QStringLiteral("Limpieza y reparación trabajan sobre una copia. La ampliación 4× usa "
                               "un modelo de súper resolución; no puede garantizar recuperar "
                               "información que ya no existe.")));
    m_reset = new design::UlvaraButton(QStringLiteral("Restablecer"));
    m_reset->setObjectName(QStringLiteral("restablecer"));
    connect(m_reset, &QPushButton::clicked, this, &RestorationView::resetRecipe);
    column->addWidget(m_reset, 0, Qt::AlignLeft);
    m_cancel = new design::UlvaraButton(QStringLiteral("Cancelar"));
    m_cancel->setObjectName(QStringLiteral("cancelarRestauracion"));
    connect(m_cancel, &QPushButton::clicked, this, &RestorationView::cancelWork);
    column->addWidget(m_cancel, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(panel);
    design::scrollWheelPassesSliders(*scroll);
    // "Cancelar" is the one control left while an export runs; on a short window it would sit below
    // the panel's fold. Showing it lengthens the panel later, when its layout runs.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_busy) {
            m_panel->ensureWidgetVisible(m_cancel);
        }
    });
    return scroll;
}

// Looks the photo up by its identifier at each call instead of keeping a pointer, so a replaced
// catalog cannot leave a stale one behind. Callers must handle null, which covers both no choice
// and a photo that is no longer available.
const PhotoAsset* RestorationView::selectedPhoto() const
{
    return restorablePhoto(m_store.catalog(), m_photoID);
}

// Writes the whole state into the widgets and may be called at any time after build. It starts no
// preview, so code that changes the recipe must also call schedulePreview, as changeRecipe does.
void RestorationView::refresh()
{
    const PhotoAsset* photo = selectedPhoto();
    m_subtitle->setText(photo ? qs(photo->displayName()) : QStringLiteral("Restauración fotográfica"));
    m_choose->setEnabled(!m_busy);
    m_save->setEnabled(photo && !m_busy);
    m_export->setEnabled(photo && !m_busy);

    // While an export runs the work area takes nothing but "Cancelar".
    m_photoColumn->setEnabled(!m_busy);
    m_comparison->setCurrentIndex(m_original ? 0 : 1);
    m_spinner->setVisible(m_busy);
    // An earlier output stays on show while a newer preview is computed; "preparing" appears just
    // when there is a photo and no output yet. While painting, the original is shown so that the
    // marks to be covered remain visible.
    if (m_output) {
        m_canvas->setContent(RestorationCanvas::Content::picture,
                             m_original || m_painting ? m_output->original : m_output->restored);
    } else {
        m_canvas->setContent(photo ? RestorationCanvas::Content::preparing
                                   : RestorationCanvas::Content::noPhoto);
    }
    m_canvas->setBrush(m_painting, m_recipe.strokes, m_stroke, m_brush);
    m_status->setText(m_painting
                          ? QStringLiteral("Pinta solo sobre la marca dañada. Desactiva Reparar marcas para "
                                           "ver el resultado.")
                      : m_output ? qs(m_output->engine)
                                 : QStringLiteral("Procesamiento local"));

    const std::array<double, 3> values = {m_recipe.noise, m_recipe.color, m_recipe.detail};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Without the blocker, setValue would emit valueChanged and send the sliders back halfway
        // through the update. With sliders at 0, 0, 0 and a loaded recipe of 0.2, 0.6, 0.1, moving
        // the first would store 0.2, 0, 0 and lose the other two values.
        const QSignalBlocker block(m_sliders[i]);
        m_sliders[i]->setValue(sliderPosition(values[i], 0, 1));
        m_sliders[i]->setEnabled(!m_busy);
        m_percentages[i]->setText(qs(percentText(values[i])));
    }
    m_paint->setButtonStyle({m_painting, false});
    m_paint->setEnabled(!m_busy);
    m_brushSlider->setEnabled(m_painting && !m_busy);
    m_undo->setEnabled(!m_recipe.strokes.empty() && !m_busy);
    m_clear->setEnabled(!m_busy);
    m_enlargeSwitch->setEnabled(m_engineStatus.modelReady && !m_busy);
    // The switch shows on only with a ready model, the same condition exportRestoredCopy tests
    // before it passes the engine on.
    m_enlargeSwitch->setChecked(m_enlarge && m_engineStatus.modelReady);
    m_engineText->setText(m_preparing ? QStringLiteral("Preparando motor de ampliación…")
                                      : qs(m_engineStatus.message));
    // Offered when super resolution is available but its model is not ready yet; once it is ready,
    // the button goes away and the switch above becomes usable.
    m_prepare->setVisible(m_engineStatus.superResolution && !m_engineStatus.modelReady);
    m_prepare->setEnabled(!m_busy && !m_preparing);
    m_reset->setEnabled(!m_busy);
    m_cancel->setVisible(m_busy);
    m_messageLine->setText(m_message);
    m_messageLine->setVisible(!m_message.isEmpty());
}

// The message stays until another call replaces it; an empty text hides the line.
void RestorationView::setMessage(const QString& message)
{
    m_message = message;
    refresh();
}

void RestorationView::choosePhoto(const Uuid& photo)
{
    // Choosing the photo already shown changes nothing, so its unsaved adjustments survive.
    // Another photo replaces them with its own saved recipe.
    if (m_photoID == photo) {
        return;
    }
    m_photoID = photo;
    loadSavedRecipe();
}

void RestorationView::loadSavedRecipe()
{
    // The old output goes before refresh, or the previous photo's picture would appear under the
    // new name. The unfinished stroke goes too, because schedulePreview starts nothing while one
    // has points.
    m_output.reset();
    m_painting = false;
    m_stroke.clear();
    m_recipe = savedRecipe(m_features, m_photoID);
    refresh();
    schedulePreview();
}

void RestorationView::changeRecipe(RestorationRecipe recipe)
{
    // An equal recipe stops here, so clearing an empty list of strokes or resetting a default
    // recipe does not cancel a running preview or start a new one.
    if (recipe == m_recipe) {
        return;
    }
    m_recipe = std::move(recipe);
    refresh();
    schedulePreview();
}

void RestorationView::setRecipeValues(double noise, double color, double detail)
{
    // Starts from a copy of the current recipe so that the brush strokes are kept.
    RestorationRecipe next = m_recipe;
    next.noise = noise;
    next.color = color;
    next.detail = detail;
    changeRecipe(std::move(next));
}

void RestorationView::setPainting(bool painting)
{
    m_painting = painting;
    refresh();
}

void RestorationView::setBrush(double brush)
{
    // Sets the radius for the stroke in progress and later ones. Finished strokes hold their own
    // radius, so the recipe is unchanged and no preview is needed.
    m_brush = std::clamp(brush, kBrushMinimum, kBrushMaximum);
    refresh();
}

void RestorationView::addBrushPoint(QPointF location)
{
    // brushPoint converts the canvas location using the rectangle where the picture is fitted; a
    // location that gives no point is skipped. The canvas alone is updated, which avoids a full
    // refresh for every point of a drag.
    if (const std::optional<BrushPoint> point = brushPoint(location, m_canvas->fittedPicture())) {
        m_stroke.push_back(*point);
        m_canvas->setBrush(m_painting, m_recipe.strokes, m_stroke, m_brush);
    }
}

void RestorationView::endStroke()
{
    // A drag that left no usable point adds no stroke.
    if (m_stroke.empty()) {
        return;
    }
    RestorationRecipe next = m_recipe;
    HealingStroke stroke;
    // The exchange empties m_stroke before changeRecipe runs. If the points were still there,
    // schedulePreview would take the stroke as unfinished and start no preview.
    stroke.points = std::exchange(m_stroke, {});
    stroke.radius = m_brush;
    next.strokes.push_back(std::move(stroke));
    changeRecipe(std::move(next));
}

void RestorationView::undoStroke()
{
    if (m_recipe.strokes.empty()) {
        return;
    }
    RestorationRecipe next = m_recipe;
    next.strokes.pop_back();
    changeRecipe(std::move(next));
}

void RestorationView::clearStrokes()
{
    RestorationRecipe next = m_recipe;
    next.strokes.clear();
    changeRecipe(std::move(next));
}

void RestorationView::resetRecipe()
{
    // Drops the strokes along with the slider values. The saved recipe stays as it was until the
    // settings are saved or an export succeeds.
    changeRecipe(RestorationRecipe{});
}

void RestorationView::schedulePreview()
{
    // A newer key makes the running preview stale: its result is dropped when it comes.
    m_previewToken.cancel();
    m_previewDelay.stop();
    const PhotoAsset* photo = selectedPhoto();
    // Returning here leaves the timer stopped and the old token cancelled, so no preview comes
    // until a later change schedules one. With a stroke in progress, that change is endStroke.
    if (!m_stroke.empty() || !photo || !m_store.fileURL(*photo)) {
        return;
    }
    // A cancelled token stays cancelled, so the next preview needs a new one. The running preview
    // holds its own copy of the old token and still sees the cancellation.
    m_previewToken = CancellationToken();
    m_previewDelay.start();
}

// Checks the photo, its file and the stroke again, since the catalog may have changed or a drag
// may have begun during the delay. A drag does not stop the timer; it is this check that holds the
// preview back.
void RestorationView::startPreview()
{
    const PhotoAsset* photo = selectedPhoto();
    const std::optional<std::filesystem::path> file = photo ? m_store.fileURL(*photo) : std::nullopt;
    if (!file || !m_stroke.empty()) {
        return;
    }
    ++m_previewRequests;
    // Captured by value, so the handler tests the token of its own request even after
    // schedulePreview has put a newer one in the member.
    const CancellationToken token = m_previewToken;
    auto* watcher = new QFutureWatcher<RestorationOutput>(this);
    connect(watcher, &QFutureWatcher<RestorationOutput>::finished, this, [this, watcher, token] {
        watcher->deleteLater();
        // A result that was finished before the cancellation reached the engine is dropped here as
        // well, so an older recipe's picture cannot replace a newer one.
        if (token.isCancelled()) {
            return;
        }
        try {
            // takeResult hands over the output or throws the job's failure. On failure m_output is
            // untouched and the last good picture stays beside the message; a cancellation is
            // merely logged.
            m_output = takeResult(watcher->future());
            refresh();
        } catch (const CancelledError&) {
            qCDebug(restorationLog) << "Vista previa cancelada";
        } catch (const std::exception& failure) {
            setMessage(qs(describeError(failure)));
        }
    });
    watcher->setFuture(
        RestorationEngine::shared().restore(*file, photo->personal.edits, m_recipe, true, token));
}

void RestorationView::saveSettings()
{
    if (!m_photoID) {
        return;
    }
    // saveRecipe returns the text to show, so its answer goes straight to the message line.
    setMessage(qs(saveRecipe(m_features, *m_photoID, m_recipe)));
}

void RestorationView::exportRestoredCopy()
{
    // Tested before the dialog opens, so nobody picks a destination for an export that would be
    // refused for this reason.
    if (m_store.processingImages()) {
        setMessage(QString::fromUtf8(kExportBusyRefusal));
        return;
    }
    const std::optional<std::filesystem::path> proposed = proposedDestination();
    if (!proposed) {
        return;
    }
    const std::optional<std::filesystem::path> destination = m_chooser(this, *proposed);
    if (!destination) {
        return;
    }
    // The panel runs the event loop: a rescan may have replaced the catalog, moved the photo or
    // taken it away meanwhile, so it is looked up again.
    const PhotoAsset* photo = selectedPhoto();
    if (!photo || !m_store.fileURL(*photo)) {
        return;
    }
    std::string refused;
    // The callback may come after the screen has closed, hence the QPointer. A null engine means a
    // copy without enlargement, whatever the switch says, when the model is not ready.
    RestorationExport* job = RestorationExport::start(
        m_store, m_features, *photo, m_recipe, *destination,
        [self = QPointer(this)](const std::string& message, bool) {
            if (self) {
                self->m_busy = false;
                self->setMessage(qs(message));
            }
        },
        &refused, m_enlarge && m_engineStatus.modelReady ? &m_engine : nullptr);
    if (!job) {
        // No job means nothing started, so m_busy stays false; a reason is shown if start gave
        // one.
        if (!refused.empty()) {
            setMessage(qs(refused));
        }
        return;
    }
    design::rememberFileDialogChoice(qs(destination->string()), originalsFolderPaths(m_store));
    m_worker = job;
    // The end callback is what clears this flag, so the order relies on it arriving after start
    // has returned.
    m_busy = true;
    refresh();
    m_panel->ensureWidgetVisible(m_cancel);
}

// Needs a photo with a file, though the folder proposed is the export dialog's and not the photo's
// own; the photo supplies the file name through its relative path. Without one, the export stops
// before the dialog.
std::optional<std::filesystem::path> RestorationView::proposedDestination() const
{
    const PhotoAsset* photo = selectedPhoto();
    const std::optional<std::filesystem::path> original = photo ? m_store.fileURL(*photo) : std::nullopt;
    if (!original) {
        return std::nullopt;
    }
    // Where every export's dialog opens, never among the originals: a copy there would be taken in
    // as a new photo.
    return std::filesystem::path(design::fileDialogFolder({}, originalsFolderPaths(m_store)).toStdString()) /
           proposedCopyName(photo->relativePath);
}

void RestorationView::cancelWork()
{
    if (m_worker) {
        // Only asks the job to stop: the screen stays busy until the job's callback arrives. The
        // QPointer is null once the job has been deleted, which makes a late click harmless.
        m_worker->token().cancel();
    }
}

// Registers a factory, so a view is built when the registry asks for one. The views share one
// studio engine, while recipe edits and previews belong to the individual view.
void registerRestorationScreens(screens::ScreenRegistry& screens)
{
    screens.set(screens::ScreenKind::restoration,
                [](const screens::ScreenContext& context, QWidget* parent) -> QWidget* {
                    return new RestorationView(context.store, context.features, StudioEngine::shared(),
                                               dialogCopyDestinationChooser(), parent);
                });
}

} // namespace ulv::restoration
