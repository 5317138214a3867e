/*
 * Builds the split or merge sheet and keeps its controls in step with the user's input and the
 * catalog. The mode decides at construction which controls exist; the pointers of the other mode
 * stay null. Input is stored as the cut or the chosen id and then goes through refresh, which sets
 * the preview texts and the confirm button. A catalog change rereads the Moment and its photos
 * before that same refresh. Confirming hands the ids, the cut and the titles to the catalog edit
 * and then closes the sheet.
 */
#include "library/views/MomentTools.h"

#include "design/SheetParts.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "library/CatalogEdits.h"
#include "library/MomentEditing.h"
#include "library/views/LibraryPainting.h"
#include "store/PhotoStore.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

MomentTools* MomentTools::fill(SheetFrame& sheet, PhotoStore& store, Story moment, Mode mode)
{
    // The sheet is the object's QObject parent and deletes it, so the caller must not.
    return new MomentTools(sheet, store, std::move(moment), mode);
}

MomentTools::MomentTools(SheetFrame& sheet, PhotoStore& store, Story moment, Mode mode)
    : QObject(&sheet), m_sheet(sheet), m_store(store), m_moment(std::move(moment)), m_mode(mode),
      m_photos(momentPhotosInCaptureOrder(store.catalog(), m_moment))
{
    SheetFrame* frame = &sheet;
    frame->setObjectName("momentTools");
    frame->setFixedWidth(kWidth);
    QVBoxLayout* column = frame->column();
    column->setSpacing(18);
    frame->addTitle(
        mode == Mode::split ? QStringLiteral("Dividir Momento") : QStringLiteral("Fusionar Momentos"), 28);
    m_confirm = new UlvaraButton(mode == Mode::split ? QStringLiteral("Dividir") : QStringLiteral("Fusionar"),
                                 UlvaraButtonStyle{true, false});
    m_confirm->setObjectName("momentToolsConfirm");

    if (mode == Mode::split) {
        m_firstTitle = sheetTextField(QStringLiteral("Primer Momento"), frame);
        m_firstTitle->setObjectName("momentToolsFirstTitle");
        m_firstTitle->setText(qtext(m_moment.title));
        m_secondTitle = sheetTextField(QStringLiteral("Segundo Momento"), frame);
        m_secondTitle->setObjectName("momentToolsSecondTitle");
        m_secondTitle->setText(qtext(m_moment.title + " · después"));
        column->addWidget(m_firstTitle);
        column->addWidget(m_secondTitle);
        // When no split is possible, the slider and the preview labels are not made; refresh and
        // reloadPhotos test for null because of this.
        const SplitPreview preview = splitPreview(m_photos, m_cut);
        if (!preview.possible) {
            auto* message =
                new UlvaraLabel(qtext(kSplitNeedsTwoPhotos), uiFont(kBodySize), UlvaraPalette::ink);
            message->setObjectName("momentToolsNeedsTwo");
            message->setWordWrap(true);
            column->addWidget(message);
        } else {
            m_slider = new QSlider(Qt::Horizontal, frame);
            m_slider->setObjectName("momentToolsCut");
            m_slider->setRange(1, preview.sliderMaximum);
            m_slider->setSingleStep(1);
            m_slider->setPageStep(1);
            // The value is set before valueChanged is connected, so refresh does not run while the
            // sheet is half built.
            m_slider->setValue(m_cut);
            m_slider->setEnabled(preview.sliderEnabled);
            column->addWidget(m_slider);
            m_parts = new UlvaraLabel(QString(), uiFont(kBodySize), UlvaraPalette::inkMuted);
            m_parts->setObjectName("momentToolsParts");
            column->addWidget(m_parts);
            m_cutLine = new UlvaraLabel(QString(), uiFont(kCaptionSize));
            m_cutLine->setObjectName("momentToolsCutLine");
            column->addWidget(m_cutLine);
            connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
                m_cut = value;
                refresh();
            });
        }
        connect(m_firstTitle, &QLineEdit::textChanged, this, &MomentTools::refresh);
        connect(m_secondTitle, &QLineEdit::textChanged, this, &MomentTools::refresh);
    } else {
        auto* explanation =
            new UlvaraLabel(qtext(mergeExplanation(m_moment)), uiFont(kBodySize), UlvaraPalette::inkMuted);
        explanation->setWordWrap(true);
        column->addWidget(explanation);
        m_others = new QComboBox(frame);
        m_others->setObjectName("momentToolsOther");
        m_others->setAccessibleName(QStringLiteral("Unir con"));
        // The prompt takes index 0 and carries no id, so the candidates start at index 1.
        m_others->addItem(QStringLiteral("Elige un Momento"));
        for (const Story* other : mergeCandidates(store.catalog(), m_moment)) {
            m_others->addItem(qtext(other->title), QString::fromStdString(other->id.toString()));
        }
        auto* row = new QHBoxLayout;
        row->addWidget(new UlvaraLabel(QStringLiteral("Unir con"), uiFont(kBodySize)));
        row->addWidget(m_others, 1);
        column->addLayout(row);
        connect(m_others, &QComboBox::currentIndexChanged, this, [this](int index) {
            // Index 0 is the prompt and -1 means no entry, so both clear the choice; the other
            // entries carry their id as text, which is parsed back here.
            m_otherID = index <= 0 ? std::nullopt
                                   : Uuid::fromString(m_others->itemData(index).toString().toStdString());
            refresh();
        });
    }
    addSheetButtons(frame, QStringLiteral("Cancelar"), m_confirm);
    connect(m_confirm, &QAbstractButton::clicked, this, &MomentTools::confirm);
    connect(&store, &PhotoStore::catalogChanged, this, &MomentTools::reloadPhotos);
    // This first call sets the button's state and fills the preview labels, which start empty.
    refresh();
}

void MomentTools::reloadPhotos()
{
    // If the Moment is no longer in the catalog, the last copy stays in use.
    if (const Story* current = findStory(m_store.catalog(), m_moment.id)) {
        m_moment = *current;
    }
    m_photos = momentPhotosInCaptureOrder(m_store.catalog(), m_moment);
    if (m_slider != nullptr) {
        const SplitPreview preview = splitPreview(m_photos, m_cut);
        // A shorter range can move the slider's value. The signal is blocked and the value read
        // back, so that refresh runs once, at the end, with range and cut in agreement: with a cut
        // of 5 and a new maximum of 3, the slider and m_cut both become 3.
        const QSignalBlocker quiet(m_slider);
        m_slider->setRange(1, preview.sliderMaximum);
        m_slider->setEnabled(preview.sliderEnabled);
        m_cut = m_slider->value();
    }
    refresh();
}

void MomentTools::refresh()
{
    // Merge mode returns early because the title fields read below exist only in split mode.
    if (m_mode == Mode::merge) {
        m_confirm->setEnabled(m_otherID.has_value());
        return;
    }
    m_confirm->setEnabled(
        canSplit(m_photos.size(), m_firstTitle->text().toStdString(), m_secondTitle->text().toStdString()));
    if (m_parts != nullptr) {
        const SplitPreview preview = splitPreview(m_photos, m_cut);
        m_parts->setText(qtext(preview.partsLine));
        m_cutLine->setText(qtext(preview.cutLine));
    }
}

void MomentTools::confirm()
{
    if (m_mode == Mode::split) {
        confirmSplit(m_store, m_moment.id, m_cut, m_firstTitle->text().toStdString(),
                     m_secondTitle->text().toStdString());
    } else if (m_otherID) {
        // The order of the ids matters: the sheet's own Moment goes first, the chosen one second.
        confirmMerge(m_store, m_moment.id, *m_otherID);
    }
    m_sheet.accept();
}

} // namespace ulv
