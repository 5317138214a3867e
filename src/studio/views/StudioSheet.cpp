/*
 * Builds the studio sheet's widgets over a StudioSheetModel and keeps them in step with it. Input
 * handlers pass what the user does to the model; its changed signal, and the store's selection and
 * catalog signals, lead to sync, which writes the model's state back into the controls with their
 * signals blocked, so an update is not taken for input. The batch report and the two preview
 * pictures have update paths of their own, and syncReport ends in sync, which ends in syncPreview.
 * The widgets must exist before the first sync, which uses them without null checks. The functions
 * at the end put the sheet in its frame, guard it against closing during an action and register
 * it.
 */
#include "studio/views/StudioSheet.h"

#include "design/Confirmation.h"
#include "design/FileDialogFolder.h"
#include "design/Hairline.h"
#include "design/LinkButton.h"
#include "design/ScrollingPanel.h"
#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "design/UlvaraBackdrop.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraProgressBar.h"
#include "design/UlvaraSegmentedControl.h"
#include "photoviews/PhotoThumbnail.h"
#include "screens/ScreenRegistry.h"
#include "store/ExportDestination.h"
#include "store/PhotoStore.h"
#include "studio/StudioBatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ulv::studio {

using design::uiFont;
using design::UlvaraButton;
using design::UlvaraLabel;
namespace Palette = design::UlvaraPalette;

namespace {

// Also the width of the reference thumbnail, which fills its column from side to side.
constexpr int kColumnWidth = 345;
// Rows of the sheet and of its settings columns: tighter than a roomy sheet, so the comparison and
// every setting fit without scrolling in the window's usual size.
constexpr int kRowSpacing = 12;
constexpr int kSettingSpacing = 9;
// Room for four rows of the report.
constexpr int kReportMinimumHeight = 4 * 18;
// Height of the picture area alone; the caption below it adds its own line to the tile.
constexpr int kComparisonHeight = 120;
// Shared by the reference's row and the thumbnail inside it, so the picture fills the row exactly.
constexpr int kReferenceHeight = 72;
constexpr int kProgressWidth = 300;
// One size above the design's caption: notes the user has to read take this one, lesser lines keep
// kCaptionSize.
constexpr double kCaption = design::kCaptionSize + 1;

// Reads the text as UTF-8, which the accents in the model's Spanish texts need.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Wraps by default, since most labels here are notes in narrow columns. A text that must stay on
// one line, such as the subtitle or the strength's value, turns wrapping off afterwards. The label
// has no parent until a layout takes it.
UlvaraLabel* label(const std::string& text, double size, const design::DynamicColor& color = Palette::ink,
                   QFont::Weight weight = QFont::Normal)
{
    auto* result = new UlvaraLabel(qs(text), uiFont(size, weight), color);
    result->setWordWrap(true);
    return result;
}

// The layout belongs to `owner` from here on. Margins start at zero, so nested columns line up; a
// caller that wants padding sets it afterwards, as the comparison card does with 14.
QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return layout;
}

// One of the two settings columns, 345 wide, with its title.
std::pair<QWidget*, QVBoxLayout*> settingsColumn(const std::string& title)
{
    // The widget and its layout go back together: the caller adds its rows to the layout and
    // returns the widget.
    auto* owner = new QWidget;
    owner->setFixedWidth(kColumnWidth);
    auto* layout = column(owner, kSettingSpacing);
    layout->addWidget(label(title, 22));
    return {owner, layout};
}

QCheckBox* toggle(const QString& text, const char* name)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(uiFont(design::kCalloutSize));
    return box;
}

// Used by sync. Without the blocker, `toggled` would send the model's own value back to it as if
// the user had clicked.
void setChecked(QCheckBox* box, bool checked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

// The card's look: the surface at 0.62 with a hairline inside its border.
class ComparisonCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset is half the 0.7 pen. A stroke is centred on its path, so one at 0.35 covers 0
        // to 0.7 and stays inside the widget; on the bare edge its outer half would be cut off.
        const QRectF shape = QRectF(rect()).adjusted(0.35, 0.35, -0.35, -0.35);
        painter.setBrush(Palette::surface.resolve(this, 0.62));
        QColor edge = Palette::hairline(this);
        // Scales the alpha the hairline already has instead of replacing it, so the edge stays
        // fainter than other hairlines whatever colour the palette resolves.
        edge.setAlphaF(edge.alphaF() * 0.6);
        painter.setPen(QPen(edge, 0.7));
        painter.drawRoundedRect(shape, 19, 19);
    }
};

// A vertical hairline between the two settings columns.
class ColumnRule : public QWidget
{
public:
    // Fixes the width alone; the height comes from the row of columns.
    ColumnRule() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::hairline(this)); }
};

} // namespace

// A vertical scroll area over the backdrop. No style sheet: one would give its scroll bars the
// boxed look of style sheets instead of the program's own.
class SheetScrollArea : public QScrollArea
{
public:
    // `fitsContent`: asks for its content's whole height, so the sheet scrolls it only when short.
    SheetScrollArea(const char* name, QWidget* content, bool fitsContent) : m_fitsContent(fitsContent)
    {
        setObjectName(QString::fromLatin1(name));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        setContent(content);
        design::scrollWheelPassesSliders(*this);
    }

    // Takes ownership of `content`, which must not be null. QScrollArea deletes the widget it held
    // before, so pointers into the old content are dead after this call, and scrolling starts
    // again at the top.
    void setContent(QWidget* content)
    {
        content->setAutoFillBackground(false);
        setWidget(content);
        // The size hint may depend on the new content, so the layout around the area has to ask
        // for it again.
        updateGeometry();
    }

    // QScrollArea limits its own hint to a modest size however tall the content is. With
    // `fitsContent` the content's full hint is returned instead, plus the frame on both sides, and
    // the layout can give it the whole height when there is room.
    QSize sizeHint() const override
    {
        if (!m_fitsContent || widget() == nullptr) {
            return QScrollArea::sizeHint();
        }
        return widget()->sizeHint() + QSize(2 * frameWidth(), 2 * frameWidth());
    }

private:
    bool m_fitsContent;
};

// One side of the comparison: its picture fitted in a rounded area 140 high, or the panel colour
// with a placeholder line.
class PictureTile : public QWidget
{
public:
    explicit PictureTile(const QString& caption)
    {
        // The picture area is a plain child widget whose painting this tile takes over through an
        // event filter, so no further widget class is needed.
        auto* layout = column(this, 4);
        layout->setAlignment(Qt::AlignTop);
        m_area = new QWidget;
        m_area->setFixedHeight(kComparisonHeight);
        m_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_area->setMinimumWidth(200);
        m_area->installEventFilter(this);
        layout->addWidget(m_area, 0);
        auto* name = new UlvaraLabel(caption, uiFont(design::kCaptionSize, QFont::Medium), Palette::inkMuted);
        layout->addWidget(name, 0, Qt::AlignHCenter);
    }

    // Hides QWidget::show() for callers that hold a PictureTile: it sets what the tile draws and
    // does not change its visibility. A null picture makes the tile draw the placeholder. Only the
    // area is repainted, since the caption is constant.
    void show(const QImage& picture, const QString& placeholder)
    {
        m_picture = picture;
        m_placeholder = placeholder;
        m_area->update();
    }
    const QImage& picture() const { return m_picture; }

protected:
    // Runs before the area handles its own events. Painting on m_area from here is allowed because
    // its paint event is the one being delivered.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_area && event->type() == QEvent::Paint) {
            QPainter painter(m_area);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(m_area->rect()), 11, 11);
            painter.setClipPath(clip);
            painter.fillRect(m_area->rect(), Palette::panel.resolve(this));
            if (!m_picture.isNull()) {
                // Fits the whole picture and centres it, enlarging small ones too. A 960 x 640
                // picture in an area 400 x 120 becomes 180 x 120 and starts at x = (400 - 180) / 2
                // = 110, with the panel colour on both sides.
                const QSize fitted = m_picture.size().scaled(m_area->size(), Qt::KeepAspectRatio);
                const QRect target(
                    QPoint((m_area->width() - fitted.width()) / 2, (m_area->height() - fitted.height()) / 2),
                    fitted);
                painter.drawImage(target, m_picture);
            } else {
                painter.setPen(Palette::inkMuted.resolve(this));
                painter.setFont(uiFont(kCaption));
                painter.drawText(m_area->rect(), Qt::AlignCenter, m_placeholder);
            }
            // The area is fully drawn; true keeps the event from reaching the widget's own
            // handler.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* m_area;
    QImage m_picture;
    QString m_placeholder;
};

// The preview works on the model, so the model must be built first. The body goes in a fixed
// order: model callbacks, widgets, connections, then the initial state and a first full sync. An
// empty `close` is accepted and makes the close button do nothing.
StudioSheet::StudioSheet(PhotoStore& store, StudioEngine& engine, std::function<void()> close,
                         QWidget* parent)
    : QWidget(parent), m_model(store, engine), m_preview(m_model, engine), m_close(std::move(close))
{
    setObjectName(QStringLiteral("studio-sheet"));
    m_model.setFolderChooser([this](const std::string& message) -> std::optional<std::filesystem::path> {
        // The originals' folders go along, so the dialog's starting place can be chosen with them
        // in mind. Cancelling yields an empty string, which becomes the model's "no folder".
        const QString folder = QFileDialog::getExistingDirectory(
            this, qs(message), design::fileDialogFolder({}, originalsFolderPaths(m_model.store())));
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        return std::filesystem::path(folder.toStdString());
    });
    // The next dialog starts where the last export went, never in a folder the export refused.
    m_model.setFolderTaken([&store](const std::filesystem::path& folder) {
        // Captures the store and not the sheet, because the model may report a folder after the
        // sheet is gone. The store must therefore outlive a running export.
        design::rememberFileDialogChoice(qs(folder.string()), originalsFolderPaths(store));
    });

    auto* layout = column(this, kRowSpacing);
    layout->addWidget(makeHeader());

    auto* inner = new QWidget;
    auto* innerLayout = column(inner, kRowSpacing);
    innerLayout->addWidget(makeComparison());
    m_settings = new QWidget;
    auto* settingsLayout = new QHBoxLayout(m_settings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->setSpacing(30);
    settingsLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    settingsLayout->addWidget(makeLookColumn(), 0, Qt::AlignTop);
    // Added without an alignment, unlike its two neighbours, so it stretches to the height of the
    // taller column.
    settingsLayout->addWidget(new ColumnRule);
    settingsLayout->addWidget(makeResolutionColumn(), 0, Qt::AlignTop);
    innerLayout->addWidget(m_settings);
    // The comparison and the settings take the height they need; the report list gets the rest and
    // scrolls, so at the window's usual size only a long report shows a scroll bar.
    layout->addWidget(new SheetScrollArea("studio-scroll", inner, true));

    // Starts with an empty widget that syncReport replaces. It does not ask for its content's
    // height, so a long report scrolls here and does not push the settings out of the sheet.
    m_report = new SheetScrollArea("studio-report", new QWidget, false);
    m_report->setMinimumHeight(kReportMinimumHeight);
    m_report->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The one row of the sheet with a stretch factor, so spare height goes to the report.
    layout->addWidget(m_report, 1);

    layout->addWidget(makeActions());
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("studio-message"));
    m_message->setFont(uiFont(kCaption));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);
    layout->addWidget(
        label("Los cambios de aspecto son reversibles. Las exportaciones se guardan como copias; tus "
              "originales conservan su imagen.",
              design::kCaptionSize, Palette::inkMuted));

    // The sheet has no default action: Return in a text field only ends what was typed, and never
    // presses "Cerrar" (which would lose the settings) or starts a batch.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // Push buttons inside a dialog are auto-default unless told otherwise, and Return would
        // then press one of them. The loop has to come after the header, settings and actions are
        // built, since it reaches just the buttons that exist by now.
        button->setAutoDefault(false);
    }

    // Connected once the widgets exist, because these slots use them directly, and before
    // loadInitialState, so its changes are seen as well.
    connect(&m_model, &StudioSheetModel::changed, this, &StudioSheet::sync);
    connect(&m_model.batch(), &StudioProgressModel::reportChanged, this, &StudioSheet::syncReport);
    connect(&m_preview, &StudioPreview::changed, this, &StudioSheet::syncPreview);
    connect(&store, &PhotoStore::selectedChanged, this, &StudioSheet::sync);
    connect(&store, &PhotoStore::catalogChanged, this, &StudioSheet::sync);
    m_model.loadInitialState();
    m_preview.refresh();
    // Called outright: the first drawing must not depend on whether loading the state or the
    // preview emitted a signal.
    sync();
    syncReport();
    syncPreview();
}

// Creates the row for the scope but not its control. rebuildScope inserts that, because its first
// title depends on the selection.
QWidget* StudioSheet::makeHeader()
{
    // The scope sits on the subtitle's line: the batch it chooses is the one the subtitle counts.
    auto* header = new QWidget;
    auto* rows = column(header, 5);
    auto* row = new QHBoxLayout;
    rows->addLayout(row);
    row->addWidget(new UlvaraLabel(QStringLiteral("Una misma mirada."), uiFont(30, QFont::DemiBold, -0.7),
                                   Palette::ink));
    row->addStretch();
    m_closeButton = new UlvaraButton(QStringLiteral("Cerrar"), {false, false});
    m_closeButton->setObjectName(QStringLiteral("studio-close"));
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_close) {
            m_close();
        }
    });
    row->addWidget(m_closeButton, 0, Qt::AlignTop);
    auto* subtitleRow = new QHBoxLayout;
    rows->addLayout(subtitleRow);
    m_subtitle = label("", design::kBodySize, Palette::inkMuted);
    m_subtitle->setObjectName(QStringLiteral("studio-subtitle"));
    // One line, so the scope control can share the row with it.
    m_subtitle->setWordWrap(false);
    subtitleRow->addWidget(m_subtitle, 0, Qt::AlignVCenter);
    subtitleRow->addStretch();
    m_scopeRow = new QWidget;
    auto* scopeLayout = new QHBoxLayout(m_scopeRow);
    scopeLayout->setContentsMargins(0, 0, 0, 0);
    scopeLayout->setSpacing(12);
    scopeLayout->addWidget(label("Trabajar con", design::kCalloutSize, Palette::inkMuted));
    subtitleRow->addWidget(m_scopeRow);
    return header;
}

QWidget* StudioSheet::makeComparison()
{
    auto* card = new ComparisonCard;
    auto* layout = column(card, 8);
    layout->setContentsMargins(14, 14, 14, 14);
    auto* top = new QHBoxLayout;
    top->addWidget(label("Antes / Después", 15, Palette::ink, QFont::DemiBold));
    top->addStretch();
    m_compare = new QComboBox;
    m_compare->setObjectName(QStringLiteral("studio-compare"));
    m_compare->setFixedWidth(280);
    m_compare->setFont(uiFont(design::kCalloutSize));
    // `activated` reports a choice by the user and not a change of index from code, so refilling
    // the list in sync cannot alter the compared photo. The photo's id travels as text in the
    // item's data; the visible name may repeat between folders.
    connect(m_compare, &QComboBox::activated, this, [this](int index) {
        m_model.setPreviewID(Uuid::fromString(m_compare->itemData(index).toString().toStdString()));
    });
    top->addWidget(m_compare);
    layout->addLayout(top);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    m_before = new PictureTile(QStringLiteral("Antes"));
    m_before->setObjectName(QStringLiteral("studio-before"));
    m_after = new PictureTile(QStringLiteral("Después · color y encuadre"));
    m_after->setObjectName(QStringLiteral("studio-after"));
    // Equal stretch keeps both pictures the same width, so they can be compared at the same scale.
    tiles->addWidget(m_before, 1);
    tiles->addWidget(m_after, 1);
    layout->addLayout(tiles);
    m_previewError = label("", kCaption, Palette::inkMuted);
    m_previewError->setObjectName(QStringLiteral("studio-preview-error"));
    layout->addWidget(m_previewError);
    return card;
}

// Builds the controls without values; sync fills them from the model. The search field is the
// exception: sync leaves it alone, so typing there is not disturbed.
QWidget* StudioSheet::makeLookColumn()
{
    auto [look, layout] = settingsColumn("Aspecto y paleta");
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("studio-search"));
    m_search->setPlaceholderText(QStringLiteral("Buscar referencia"));
    m_search->setFont(uiFont(design::kCalloutSize));
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setReferenceSearch(text.toStdString()); });
    // Return takes the match as reference through the model, whose change signal then updates the
    // list and the picture.
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_model.pickReferenceMatch(); });
    layout->addWidget(m_search);
    auto* referenceRow = new QHBoxLayout;
    referenceRow->addWidget(label("Referencia", design::kCalloutSize));
    m_reference = new QComboBox;
    m_reference->setObjectName(QStringLiteral("studio-reference"));
    m_reference->setFont(uiFont(design::kCalloutSize));
    // The width follows a length of 18 characters instead of the longest entry. A long file name
    // would otherwise ask for more than the fixed column can give.
    m_reference->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_reference->setMinimumContentsLength(18);
    connect(m_reference, &QComboBox::activated, this, [this](int index) {
        m_model.setReferenceID(Uuid::fromString(m_reference->itemData(index).toString().toStdString()));
    });
    referenceRow->addWidget(m_reference, 1);
    layout->addLayout(referenceRow);
    m_referencePicture = new QWidget;
    m_referencePicture->setFixedHeight(kReferenceHeight);
    m_referencePictureLayout = column(m_referencePicture, 0);
    layout->addWidget(m_referencePicture);
    m_copy = toggle(QStringLiteral("Copiar ajustes de color y filtros"), "studio-copy");
    connect(m_copy, &QCheckBox::toggled, this, [this](bool on) { m_model.setCopyAdjustments(on); });
    layout->addWidget(m_copy);
    m_match = toggle(QStringLiteral("Igualar color con la referencia"), "studio-match");
    connect(m_match, &QCheckBox::toggled, this, [this](bool on) { m_model.setMatchPalette(on); });
    layout->addWidget(m_match);
    // The strength's name, slider and value on one line.
    auto* strengthRow = new QHBoxLayout;
    strengthRow->setSpacing(12);
    strengthRow->addWidget(label("Intensidad", kCaption));
    m_strength = new QSlider(Qt::Horizontal);
    m_strength->setObjectName(QStringLiteral("studio-strength"));
    // Thousandths of the strength, since a slider holds integers: 0.65 is position 650, and the
    // handler divides by 1000.0 to get the fraction back.
    m_strength->setRange(0, 1000);
    connect(m_strength, &QSlider::valueChanged, this,
            [this](int value) { m_model.setStrength(value / 1000.0); });
    strengthRow->addWidget(m_strength, 1);
    m_strengthValue = label("", kCaption, Palette::inkMuted);
    m_strengthValue->setObjectName(QStringLiteral("studio-strength-value"));
    m_strengthValue->setWordWrap(false);
    // Reserves room for the widest value, so the slider keeps its length while the number goes
    // from one digit to three.
    m_strengthValue->setMinimumWidth(
        QFontMetrics(uiFont(kCaption)).horizontalAdvance(QStringLiteral("100 %")));
    m_strengthValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    strengthRow->addWidget(m_strengthValue);
    layout->addLayout(strengthRow);
    layout->addWidget(
        label("La comparación ajusta color y contraste global. Conserva tu encuadre; puedes revisar "
              "cada resultado y volver al original.",
              kCaption, Palette::inkMuted));
    return look;
}

// Size, framing and super resolution. The notes, the engine lines and the super resolution label
// start empty, because their texts depend on the model and are written in sync.
QWidget* StudioSheet::makeResolutionColumn()
{
    auto [resolution, layout] = settingsColumn("Resolución uniforme");
    auto* sizeRow = new QHBoxLayout;
    const auto sizeField = [this](const QString& placeholder, const char* name,
                                  std::function<void(int)> set) {
        auto* field = new QLineEdit;
        field->setObjectName(QString::fromLatin1(name));
        field->setPlaceholderText(placeholder);
        field->setFixedWidth(94);
        field->setFont(uiFont(design::kCalloutSize));
        // `textEdited` comes from typing and not from setText, so the size sync writes is not sent
        // back to the model.
        connect(field, &QLineEdit::textEdited, this, [set = std::move(set)](const QString& text) {
            bool whole = false;
            // Parsed in the user's locale. Text that is empty, not a whole number or too large for
            // an int leaves the model at its last size. A number that parses is passed on whatever
            // its value, 0 and negatives included; judging the range is left to the model.
            const int value = QLocale().toInt(text.trimmed(), &whole);
            if (whole) {
                set(value);
            }
        });
        return field;
    };
    m_width =
        sizeField(QStringLiteral("Ancho"), "studio-width", [this](int value) { m_model.setWidth(value); });
    m_height =
        sizeField(QStringLiteral("Alto"), "studio-height", [this](int value) { m_model.setHeight(value); });
    sizeRow->addWidget(m_width);
    sizeRow->addWidget(label("×", design::kCalloutSize));
    sizeRow->addWidget(m_height);
    sizeRow->addWidget(label("px", design::kCalloutSize, Palette::inkMuted));
    sizeRow->addStretch();
    layout->addLayout(sizeRow);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(14);
    for (int i = 0; i < 3; ++i) {
        auto* preset = new design::LinkButton(QString::fromUtf8(kSizePresetTitles[i]), uiFont(kCaption));
        preset->setObjectName(QStringLiteral("studio-preset-%1").arg(i));
        // Sets both sides in one call, so the model goes straight to the preset, such as 3000 x
        // 3000 for index 1, without a mixed size in between. `i` is captured by value because the
        // loop ends long before a click.
        connect(preset, &QAbstractButton::clicked, this,
                [this, i] { m_model.setOutputSize(kSizePresets[i][0], kSizePresets[i][1]); });
        presets->addWidget(preset);
    }
    presets->addStretch();
    layout->addLayout(presets);
    m_fill = toggle(QStringLiteral("Rellenar y recortar al mismo encuadre"), "studio-fill");
    connect(m_fill, &QCheckBox::toggled, this, [this](bool on) { m_model.setCropToFill(on); });
    layout->addWidget(m_fill);
    m_framingNote = label("", kCaption, Palette::inkMuted);
    layout->addWidget(m_framingNote);
    layout->addWidget(new design::Hairline);
    m_superResolution = toggle(QString(), "studio-super-resolution");
    connect(m_superResolution, &QCheckBox::toggled, this,
            [this](bool on) { m_model.setSuperResolution(on); });
    layout->addWidget(m_superResolution);
    m_gpu = label("", kCaption, Palette::accent);
    m_engineMessage = label("", design::kCaptionSize, Palette::inkMuted);
    m_engineMessage->setObjectName(QStringLiteral("studio-engine-message"));
    layout->addWidget(m_gpu);
    layout->addWidget(m_engineMessage);
    m_prepare = new UlvaraButton(QStringLiteral("Preparar motor local"), {false, true});
    m_prepare->setObjectName(QStringLiteral("studio-prepare"));
    connect(m_prepare, &QAbstractButton::clicked, this, [this] { m_model.prepareEngine(); });
    layout->addWidget(m_prepare);
    m_prepareNote =
        label("Las fotografías se procesan en este equipo.", design::kCaptionSize, Palette::inkMuted);
    layout->addWidget(m_prepareNote);
    m_scalingNote = label("", kCaption, Palette::inkMuted);
    layout->addWidget(m_scalingNote);
    return resolution;
}

// This row lies outside m_settings, which sync disables during an action, so "Detener lote" can
// still be pressed while the settings are off.
QWidget* StudioSheet::makeActions()
{
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    m_apply = new UlvaraButton(QStringLiteral("Aplicar aspecto al lote"), {true, false});
    m_apply->setObjectName(QStringLiteral("studio-apply"));
    m_apply->setSymbol(std::string("sparkles"), 13);
    connect(m_apply, &QAbstractButton::clicked, this, [this] { m_model.applyLook(); });
    row->addWidget(m_apply);
    row->addSpacing(24);
    // While a batch runs, its bar and "Detener lote" sit between the two actions, which rest then;
    // a row of their own would take the height the settings need.
    m_progressBox = new QWidget;
    auto* progressLayout = new QHBoxLayout(m_progressBox);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(14);
    m_progress = new design::UlvaraProgressBar(kProgressWidth);
    progressLayout->addWidget(m_progress, 0, Qt::AlignVCenter);
    auto* stop = new design::LinkButton(QStringLiteral("Detener lote"), uiFont(kCaption));
    stop->setObjectName(QStringLiteral("studio-stop"));
    connect(stop, &QAbstractButton::clicked, this, [this] { m_model.stop(); });
    progressLayout->addWidget(stop, 0, Qt::AlignVCenter);
    row->addWidget(m_progressBox, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addSpacing(24);
    m_export = new UlvaraButton(QStringLiteral("Exportar lote…"), {true, false});
    m_export->setObjectName(QStringLiteral("studio-export"));
    m_export->setSymbol(std::string("square.and.arrow.up"), 13);
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_model.exportBatch(); });
    row->addWidget(m_export);
    return actions;
}

// Makes the segmented control anew when the selection's title changes, and otherwise just updates
// it. The control's own signal can lead back here through the model and sync, so the title must
// not depend on the chosen scope: a new title would delete the control in the middle of its
// handler.
void StudioSheet::rebuildScope()
{
    const QString title = qs(m_model.selectionSegmentTitle());
    if (!m_scope || title != m_scopeTitle) {
        delete m_scope;
        m_scopeTitle = title;
        m_scope = new design::UlvaraSegmentedControl({title, QStringLiteral("Vista o periodo actual")}, 380);
        m_scope->setObjectName(QStringLiteral("studio-scope"));
        connect(m_scope, &design::UlvaraSegmentedControl::activated, this, [this](int index) {
            // The first segment can be clicked while there is no selection to work with. The
            // control then goes back to the second one and the model is not touched.
            if (index == 0 && !m_model.selectionSegmentEnabled()) {
                m_scope->setCurrentIndex(1);
                return;
            }
            m_model.setSelectedOnly(index == 0);
        });
        // Position 0 holds the "Trabajar con" label, so the control goes right after it, also when
        // it replaces an earlier one.
        static_cast<QHBoxLayout*>(m_scopeRow->layout())->insertWidget(1, m_scope);
    }
    // Shows the scope in effect, not just the stored wish: with selectedOnly true but its segment
    // not enabled, the second segment is marked, while the model keeps its setting for a later
    // selection.
    m_scope->setCurrentIndex(m_model.selectedOnly() && m_model.selectionSegmentEnabled() ? 0 : 1);
    m_scope->setEnabled(!m_model.busy());
}

// Redraws the sheet from the model. It runs after any model change, selection change or catalog
// change, so it must stay repeatable: it changes no model state, and it replaces the costly or
// editable parts only when they differ.
void StudioSheet::sync()
{
    const bool busy = m_model.busy();
    m_subtitle->setText(qs(m_model.subtitle()));
    m_closeButton->setEnabled(!busy);
    rebuildScope();
    // Disables both settings columns at once. The close button, the scope and the comparison list
    // are outside this widget and are switched separately.
    m_settings->setEnabled(!busy);

    // The photos to compare: the first 100 of the batch.
    const std::vector<PhotoAsset> batch = m_model.batchPhotos();
    const auto compared = m_model.previewPhoto();
    {
        // Clearing and refilling move the current index, which is not a choice by the user, so the
        // list stays silent until its index is settled.
        const QSignalBlocker blocker(m_compare);
        m_compare->clear();
        for (std::size_t i = 0; i < batch.size() && i < static_cast<std::size_t>(kMaxComparedPhotos); ++i) {
            const std::string& path = batch[i].relativePath;
            // Shows the part after the last slash: "2023/06/IMG_1.jpg" is listed as "IMG_1.jpg",
            // and a path without a slash is listed whole.
            m_compare->addItem(
                qs(path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1)),
                qs(batch[i].id.toString()));
        }
        // A row is marked when the photo being compared is the one chosen by id. If the model
        // compares another photo, or the chosen one lies beyond the first 100, the index is -1 and
        // the list shows no choice.
        const bool chosen = m_model.previewID() && compared && compared->id == *m_model.previewID();
        m_compare->setCurrentIndex(chosen ? m_compare->findData(qs(compared->id.toString())) : -1);
        m_compare->setEnabled(!busy);
    }

    const auto reference = m_model.referencePhoto();
    {
        const QSignalBlocker blocker(m_reference);
        m_reference->clear();
        m_reference->addItem(QStringLiteral("Elige una fotografía"), QString());
        for (const PhotoAsset& candidate : m_model.referenceCandidates()) {
            m_reference->addItem(qs(candidate.displayName()), qs(candidate.id.toString()));
        }
        // Three cases: a reference that is found gets its own row; an id whose photo is not found
        // gets -1, an empty list; no id at all gets row 0, the invitation to choose.
        m_reference->setCurrentIndex(reference ? m_reference->findData(qs(reference->id.toString()))
                                               : (m_model.referenceID() ? -1 : 0));
    }
    const std::optional<Uuid> shown = reference ? std::optional<Uuid>(reference->id) : std::nullopt;
    // The thumbnail is rebuilt when the reference's identity changes and not on each sync, which
    // also runs for unrelated changes such as a typed size.
    if (shown != m_shownReference) {
        m_shownReference = shown;
        // Taking an item out of a layout deletes neither the item nor its widget, so both are
        // freed here.
        while (QLayoutItem* item = m_referencePictureLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (reference) {
            auto* thumbnail =
                new PhotoThumbnail(m_model.store(), *reference, true, false, false, std::nullopt);
            thumbnail->setObjectName(QStringLiteral("studio-reference-picture"));
            thumbnail->setFixedSize(kColumnWidth, kReferenceHeight);
            m_referencePictureLayout->addWidget(thumbnail);
        }
    }
    m_referencePicture->setVisible(reference.has_value());

    setChecked(m_copy, m_model.look().copyAdjustments);
    setChecked(m_match, m_model.look().matchPalette);
    m_strengthValue->setText(qs(strengthText(m_model.look().strength)));
    {
        const QSignalBlocker blocker(m_strength);
        // Rounds instead of truncating: a fraction such as 0.57 has no exact binary form, and a
        // product just under 570 would otherwise show as 569. With signals blocked, a finer
        // strength such as 0.6543 is shown at 654 without being overwritten by 0.654.
        m_strength->setValue(static_cast<int>(std::lround(m_model.look().strength * 1000)));
    }
    // The strength has an effect to set only while the palette is matched. During an action the
    // disabled parent keeps the slider off regardless.
    m_strength->setEnabled(m_model.look().matchPalette);

    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const auto showSize = [&](QLineEdit* field, int value) {
        bool whole = false;
        // Rewrites the field only if it does not already read as the model's number, so the cursor
        // stays put while the user types. The second test is needed because a failed parse returns
        // 0: an emptied field would otherwise pass for a model value of 0.
        if (QLocale().toInt(field->text().trimmed(), &whole) != value || !whole) {
            field->setText(locale.toString(value));
        }
    };
    showSize(m_width, m_model.width());
    showSize(m_height, m_model.height());
    setChecked(m_fill, m_model.cropToFill());
    m_framingNote->setText(qs(m_model.framingNote()));
    m_superResolution->setText(qs(m_model.superResolutionLabel()));
    setChecked(m_superResolution, m_model.superResolution());
    m_superResolution->setEnabled(m_model.superResolutionEnabled());
    const auto& engine = m_model.engine();
    // No status, no lines: both stay hidden until the model knows the engine, so an empty label
    // takes no space.
    m_gpu->setVisible(engine.has_value());
    m_engineMessage->setVisible(engine.has_value());
    if (engine) {
        m_gpu->setText(qs(engine->gpu));
        m_engineMessage->setText(qs(engine->message));
    }
    m_prepare->setVisible(m_model.showsEnginePreparation());
    m_prepare->setEnabled(!busy);
    m_prepareNote->setVisible(m_model.showsEnginePreparation());
    m_scalingNote->setText(qs(m_model.scalingNote()));

    m_progressBox->setVisible(busy);
    m_progress->setValue(m_model.progress());
    m_apply->setEnabled(m_model.canApply());
    m_export->setEnabled(m_model.canExport());
    m_message->setText(qs(m_model.message()));
    m_message->setVisible(!m_model.message().empty());
    // This is a plain QLabel, so its colour is resolved here at each sync; the other labels get a
    // dynamic colour when they are made.
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, Palette::inkMuted.resolve(this));
    m_message->setPalette(palette);
    // The placeholder depends on whether the batch is empty, which the change that led here may
    // have altered.
    syncPreview();
}

// Rebuilds the whole list from the report on each change, with one row per item. Without a report
// the area is hidden and its earlier rows stay in place, unseen.
void StudioSheet::syncReport()
{
    const auto& report = m_model.batch().report();
    m_report->setVisible(report.has_value());
    if (!report) {
        return;
    }
    auto* rows = new QWidget;
    auto* layout = column(rows, 4);
    // The right margin keeps the states clear of the scroll bar.
    layout->setContentsMargins(0, 0, 12, 0);
    for (const StudioBatchItem& item : report->items) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* name = new UlvaraLabel(qs(item.name), uiFont(design::kCaptionSize), Palette::ink);
        // Cuts long names in the middle, so both their beginning and their extension stay
        // readable.
        name->setElideMode(Qt::ElideMiddle);
        line->addWidget(name, 1);
        const bool failed = item.state == kStateFailed;
        line->addWidget(new UlvaraLabel(qs(item.state), uiFont(design::kCaptionSize, QFont::Medium),
                                        failed ? design::systemOrange : Palette::accent));
        // The most useful text available: the error if there is one, else the output, else the
        // state again, so the tooltip has a source in each case.
        row->setToolTip(qs(item.error.value_or(item.output.value_or(item.state))));
        row->setAccessibleName(qs(item.name + ": " + item.state));
        layout->addWidget(row);
    }
    // Deletes the previous rows and shows the new ones from the top.
    m_report->setContent(rows);
    // Safe from recursion because sync does not call syncReport; keep it so.
    sync();
}

// Passes both pictures on as they are, null ones included, with the line to draw in their place.
// That line tells an empty batch, where the user has to act, from a picture still being prepared.
void StudioSheet::syncPreview()
{
    const bool empty = m_model.batchPhotos().empty();
    const QString placeholder = empty ? QStringLiteral("Elige fotografías de tu biblioteca")
                                      : QStringLiteral("Preparando vista previa…");
    m_before->show(m_preview.before(), placeholder);
    m_after->show(m_preview.after(), placeholder);
    m_previewError->setText(qs(m_preview.error()));
    m_previewError->setVisible(!m_preview.error().empty());
}

// While an action runs the sheet stays open: Escape and the window manager's close ask instead
// whether to go back to the work or to stop it, so a close is never swallowed without a word. The
// guard outlives the studio while the sheet tears its children down.
namespace {

class BusyCloseGuard : public QObject
{
public:
    // The sheet owns the guard, which therefore needs no deletion elsewhere. The studio is held
    // weakly, since it can be destroyed while the sheet still delivers events.
    BusyCloseGuard(QWidget& sheet, StudioSheet* studio) : QObject(&sheet), m_sheet(sheet), m_studio(studio)
    {
        sheet.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool escape =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        // The studio is tested before its model is read: it may already be gone while the sheet
        // closes. When idle, both events pass on and the sheet closes as usual.
        if ((escape || event->type() == QEvent::Close) && m_studio && m_studio->model().busy()) {
            // Ignoring the event marks the close as refused, and returning true keeps the dialog
            // from handling it and closing anyway.
            event->ignore();
            ask();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void ask()
    {
        // One question at a time: pressing Escape again while it is open does not stack a second
        // one.
        if (m_asking) {
            return;
        }
        m_asking = true;
        design::Confirmation confirmation;
        confirmation.title = QStringLiteral("Tu trabajo sigue en curso");
        confirmation.message = QStringLiteral(
            "Deja que termine o detén el lote antes de cerrar el Estudio. Lo que ya terminó se conserva.");
        confirmation.buttons = {QStringLiteral("Volver al trabajo"), QStringLiteral("Detener lote")};
        // Going back to the work is both the cancel and the default answer, so stopping the batch
        // takes a deliberate choice.
        confirmation.cancelButton = 0;
        confirmation.defaultButton = 0;
        confirmation.objectName = QStringLiteral("studio-busy-alert");
        confirmation.buttonNames = {QStringLiteral("studio-busy-back"), QStringLiteral("studio-busy-stop")};
        // The answer arrives through a callback, by which time the sheet and this guard may be
        // gone; the weak pointer covers that.
        design::openConfirmation(&m_sheet, confirmation, design::ConfirmationLook::messageBox,
                                 [self = QPointer(this)](int answer) {
                                     if (!self) {
                                         return;
                                     }
                                     // Reset for either answer, so a later attempt to close asks
                                     // again.
                                     self->m_asking = false;
                                     // Index 1 is "Detener lote" in the list of buttons above. It
                                     // cancels the action but does not close the sheet; the user
                                     // closes it once the work has ended.
                                     if (answer == 1 && self->m_studio) {
                                         self->m_studio->model().stop();
                                     }
                                 });
    }

    QWidget& m_sheet;
    QPointer<StudioSheet> m_studio;
    bool m_asking = false;
};

} // namespace

// Sizes the frame, then adds backdrop, studio and guard. The returned studio belongs to the sheet,
// so the caller must not delete it.
StudioSheet* fillStudioSheet(design::SheetFrame& sheet, PhotoStore& store, StudioEngine& engine)
{
    // A window too short for the whole sheet gets a shorter one, whose comparison and settings scroll.
    int height = kStudioSheetHeight;
    if (const QWidget* window = sheet.parentWidget() ? sheet.parentWidget()->window() : nullptr) {
        // Takes the window's height less a margin above and below, held between the minimum and
        // the full height. A sheet without a parent window has nothing to fit into and keeps the
        // full height.
        height = std::clamp(window->height() - 2 * kStudioSheetWindowMargin, kStudioSheetMinimumHeight,
                            kStudioSheetHeight);
    }
    sheet.setFixedSize(kStudioSheetWidth, height);
    sheet.setWindowTitle(QStringLiteral("Estudio"));
    sheet.column()->setContentsMargins(25, 25, 25, 25);
    // Not part of the layout: it is placed by hand and lowered behind the column. The sheet's size
    // is fixed, so it does not have to follow a resize.
    auto* backdrop = new design::UlvaraBackdrop(&sheet);
    backdrop->setGeometry(0, 0, kStudioSheetWidth, height);
    backdrop->lower();
    // The close button rejects the frame, so leaving this way counts as cancelling the dialog.
    auto* studio = new StudioSheet(store, engine, [frame = &sheet] { frame->reject(); });
    sheet.column()->addWidget(studio, 1);
    // Comes after the studio, which it watches, and stays alive as a child of the sheet.
    new BusyCloseGuard(sheet, studio);
    return studio;
}

// The form the screen registry calls: it takes the store from the context and the engine shared by
// the program, and drops the returned studio.
void fillStudioSheet(const screens::SheetContext& context, design::SheetFrame& sheet)
{
    fillStudioSheet(sheet, context.store, StudioEngine::shared());
}

void registerStudioScreens(screens::ScreenRegistry& screens)
{
    // fillStudioSheet has two overloads, so its bare address would be ambiguous; the cast picks
    // the one that takes a context.
    screens.setSheet(
        screens::SheetKind::studio,
        static_cast<void (*)(const screens::SheetContext&, design::SheetFrame&)>(&fillStudioSheet));
}

} // namespace ulv::studio

#include "moc_StudioSheet.cpp"
