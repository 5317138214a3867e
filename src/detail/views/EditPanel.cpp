/*
 * Builds the editing controls and keeps them in step with one photo. Data goes round in a loop: a
 * control changes the catalog's copy through the photo's id, and the values shown are refreshed
 * when the owner hands the changed photo back. Refreshing must therefore not look like a user's
 * edit, so the setters block the signals of the switches and sliders they move. Comparison and
 * export are passed on as signals, and their state comes back through setters.
 */
#include "detail/views/EditPanel.h"

#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "detail/PhotoDetailModel.h"
#include "store/PhotoStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace ulv {

using design::UlvaraButton;
using design::UlvaraLabel;
using design::UlvaraPalette::ink;
using design::UlvaraPalette::inkMuted;

namespace {

// Returned without a parent; adding it to the panel's layout gives it one.
QCheckBox* captionSwitch(const QString& text)
{
    auto* box = new QCheckBox(text);
    box->setFont(design::uiFont(design::kCaptionSize + 1));
    return box;
}

} // namespace

EditPanel::EditPanel(PhotoStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName("editPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    column->addWidget(new UlvaraLabel(QStringLiteral("Editar la mirada"), design::uiFont(24), ink));
    auto* note = new UlvaraLabel(QStringLiteral("Ajustes reversibles. El original permanece intacto."),
                                 design::uiFont(design::kCaptionSize + 1), inkMuted);
    note->setWordWrap(true);
    column->addWidget(note);

    auto* rotate = new UlvaraButton(QStringLiteral("Girar 90°"));
    rotate->setObjectName("rotateButton");
    rotate->setSymbol("rotate.right");
    // Wraps after a full turn: 0, 1, 2, 3, and then (3 + 1) % 4 is 0 again.
    connect(rotate, &QPushButton::clicked, this,
            [this] { edit([](Adjustments& a) { a.quarterTurns = (a.quarterTurns + 1) % 4; }); });
    column->addWidget(rotate, 0, Qt::AlignLeft);

    m_crop = captionSwitch(QStringLiteral("Recorte centrado 1:1"));
    m_crop->setObjectName("cropSwitch");
    // `toggled` also fires when code sets the box, which is why setPhoto blocks it.
    connect(m_crop, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](Adjustments& a) { a.cropSquare = on; }); });
    column->addWidget(m_crop);

    // The rows follow the order of adjustmentSliders(), and setPhoto pairs the two lists by index.
    // Both must keep the same order and length.
    for (const AdjustmentSlider& row : adjustmentSliders()) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(5);
        auto* line = new QHBoxLayout;
        line->addWidget(
            new UlvaraLabel(QString::fromUtf8(row.label), design::uiFont(design::kCaptionSize + 1), ink));
        line->addStretch();
        // Right-aligned in a fixed width, so the label keeps still while the value changes.
        const QFont digits = design::uiFont(design::kCaptionSize + 1);
        auto* value = new UlvaraLabel(QString(), digits, inkMuted);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Sized for a long sample value in the same font, so changing digits do not move the
        // layout.
        value->setFixedWidth(QFontMetrics(digits).horizontalAdvance(QStringLiteral("-1800.00")));
        line->addWidget(value);
        stack->addLayout(line);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QString::fromUtf8(row.label));
        // A QSlider holds whole numbers, so it runs over steps and the row converts between a step
        // and the adjustment's real value.
        slider->setRange(0, kAdjustmentSliderSteps);
        slider->setAttribute(Qt::WA_MacSmallSize);
        // The row is captured by copy, as the handler runs long after this loop. Its `field` is a
        // pointer to a member, so one handler serves whichever adjustment the row names.
        connect(slider, &QSlider::valueChanged, this, [this, row](int position) {
            const double newValue = adjustmentSliderValue(row, position);
            edit([&](Adjustments& a) { a.*row.field = newValue; });
        });
        stack->addWidget(slider);
        column->addLayout(stack);
        m_sliders.push_back({slider, value});
    }

    auto* presets = new QHBoxLayout;
    auto* blackAndWhite = new UlvaraButton(QStringLiteral("Blanco y negro"), {false, true});
    blackAndWhite->setObjectName("blackAndWhiteButton");
    // Touches saturation alone; the turn, the crop and the other sliders keep their values.
    connect(blackAndWhite, &QPushButton::clicked, this,
            [this] { edit([](Adjustments& a) { a.saturation = 0; }); });
    auto* original = new UlvaraButton(QStringLiteral("Original"), {false, true});
    original->setObjectName("resetButton");
    // Replaces the whole set by its defaults, so the turn and the crop are reset along with the
    // sliders.
    connect(original, &QPushButton::clicked, this,
            [this] { edit([](Adjustments& a) { a = Adjustments{}; }); });
    presets->addWidget(blackAndWhite);
    presets->addWidget(original);
    presets->addStretch();
    column->addLayout(presets);

    m_compare = captionSwitch(QStringLiteral("Comparar con original"));
    m_compare->setObjectName("compareSwitch");
    connect(m_compare, &QCheckBox::toggled, this, &EditPanel::compareChanged);
    column->addWidget(m_compare);

    m_export = new UlvaraButton(QStringLiteral("Exportar copia JPEG…"), {true, false});
    m_export->setObjectName("exportButton");
    m_export->setSymbol("square.and.arrow.up");
    connect(m_export, &QPushButton::clicked, this, &EditPanel::exportRequested);
    column->addWidget(m_export, 0, Qt::AlignLeft);

    m_progress = new QWidget;
    m_progress->setObjectName("exportProgress");
    auto* progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* busy = new QProgressBar;
    // An empty range makes the bar show activity without a percentage.
    busy->setRange(0, 0);
    busy->setFixedWidth(60);
    progressRow->addWidget(busy);
    progressRow->addWidget(new UlvaraLabel(QStringLiteral("Preparando copia…"),
                                           design::uiFont(design::kCaptionSize + 1), inkMuted));
    progressRow->addStretch();
    m_progress->hide();
    column->addWidget(m_progress);
    column->addStretch();
}

// Changes the asset that the catalog helper passes in, not `m_photo`, which stays as it was until
// the next setPhoto. The id alone decides which photo is edited.
void EditPanel::edit(const std::function<void(Adjustments&)>& change)
{
    editCatalogPhoto(m_store, m_photo.id, [&](PhotoAsset& asset) { change(asset.personal.edits); });
}

void EditPanel::setPhoto(const PhotoAsset& photo)
{
    m_photo = photo;
    const Adjustments& edits = photo.personal.edits;
    {
        // Without the block, showing a photo with another crop would emit `toggled` and store an
        // edit nobody made.
        const QSignalBlocker block(m_crop);
        m_crop->setChecked(edits.cropSquare);
    }
    const auto& rows = adjustmentSliders();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double value = edits.*rows[i].field;
        // The text follows during a drag too; only the handle is left alone.
        m_sliders[i].value->setText(QString::fromStdString(sliderValueText(value, rows[i].upper)));
        // A slider under the user's hand keeps its own position; the value it set is the photo's.
        if (!m_sliders[i].slider->isSliderDown()) {
            // Without the block, setValue would send the value of a whole step back to the
            // catalog, overwriting a stored value that lies between two steps.
            const QSignalBlocker block(m_sliders[i].slider);
            m_sliders[i].slider->setValue(adjustmentSliderPosition(rows[i], value));
        }
    }
}

void EditPanel::setCompare(bool compare)
{
    // Blocked so that the owner's own change does not come back to it as compareChanged.
    const QSignalBlocker block(m_compare);
    m_compare->setChecked(compare);
}

void EditPanel::setExporting(bool exporting)
{
    // Disabled while a copy is being made, so this button cannot ask for a second one meanwhile.
    m_export->setEnabled(!exporting);
    m_progress->setVisible(exporting);
}

} // namespace ulv

#include "moc_EditPanel.cpp"
