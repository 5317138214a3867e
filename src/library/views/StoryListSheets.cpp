/*
 * Builds two list sheets from the catalog as it stands when each is opened, both inside the same
 * kind of fixed-height scrolling column. In the first, a single press finds the story again,
 * assigns the photos and closes the sheet. In the second, the checkboxes only edit a set of ids
 * held by the picker, and Save passes that set on. The handlers keep ids rather than pointers into
 * the catalog, which may change while a sheet is open; the store must outlive both sheets.
 */
#include "library/views/StoryListSheets.h"

#include "design/DrawnSymbols.h"
#include "design/Shapes.h"
#include "design/SheetParts.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "library/CatalogEdits.h"
#include "library/LibraryTexts.h"
#include "library/StoryPickers.h"
#include "library/views/LibraryPainting.h"
#include "store/PhotoStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

// A scrolling column of `height` pixels.
QScrollArea* scrollingColumn(int height, int spacing, QVBoxLayout*& column, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFixedHeight(height);
    area->setFrameShape(QFrame::NoFrame);
    // Callers add their entries after setWidget, so the content has to be resizable to grow with
    // them and to follow the viewport's width.
    area->setWidgetResizable(true);
    // A bar that is always shown keeps the column's width the same for few entries and for many.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(spacing);
    // Packs a short list at the top; otherwise the layout would spread the entries over the whole
    // height.
    column->setAlignment(Qt::AlignTop);
    area->setWidget(content);
    return area;
}

// One story of the picker: its kind's symbol, its title, the kind's name and a chevron, on the
// surface colour; pressing it picks the story.
class StoryRow : public QAbstractButton
{
public:
    // Copies what painting needs, the kind and the title, so the row does not depend on the Story
    // afterwards.
    StoryRow(const Story& story, QWidget* parent) : QAbstractButton(parent), m_kind(story.kind)
    {
        setText(qtext(story.title));
        setCursor(Qt::PointingHandCursor);
        // 12 px above, a 20 px line and 12 px below; the vertical padding must match the inset in
        // paintEvent.
        setFixedHeight(12 + 20 + 12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // Places the parts from both edges and leaves the title what remains. In a 440 px row, inner
    // runs from 12 to 427, so the chevron starts at 417. A 60 px kind name then starts at 349, and
    // the title gets 417 - 8 - 60 - 10 - 40 = 299 px from 40, ending 10 px before the kind.
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor surface = UlvaraPalette::surface.resolve(this);
        // The shade depends on the pointer at paint time, which is why entering and leaving must
        // each request a repaint.
        fillRoundedRect(painter, QRectF(rect()), 8, underMouse() ? surface.darker(104) : surface);
        const QRect inner = rect().adjusted(12, 12, -12, -12);
        paintNamedSymbol(painter, kindSymbol(m_kind), QRectF(inner.left(), inner.top(), 18, inner.height()),
                         16, UlvaraPalette::accent.resolve(this));
        const QString kind = qtext(kindTitle(m_kind));
        painter.setFont(uiFont(kBodySize));
        const int kindWidth = painter.fontMetrics().horizontalAdvance(kind);
        const int chevronLeft = inner.right() - 10;
        painter.setPen(UlvaraPalette::inkMuted.resolve(this));
        painter.drawText(QRect(chevronLeft - 8 - kindWidth, inner.top(), kindWidth, inner.height()),
                         Qt::AlignVCenter, kind);
        paintNamedSymbol(painter, "chevron.right", QRectF(chevronLeft, inner.top(), 10, inner.height()), 10,
                         UlvaraPalette::inkMuted.resolve(this));
        const int titleLeft = inner.left() + 18 + 10;
        const int titleWidth = chevronLeft - 8 - kindWidth - 10 - titleLeft;
        painter.setPen(UlvaraPalette::ink.resolve(this));
        // Elided to the same width as its rectangle, so a long title ends in an ellipsis instead
        // of running into the kind's name.
        painter.drawText(QRect(titleLeft, inner.top(), titleWidth, inner.height()), Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, titleWidth));
    }
    // Without the update, the hover shade would appear only at the next unrelated repaint.
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    StoryKind m_kind;
};

} // namespace

void StoryPicker::fill(SheetFrame& sheet, PhotoStore& store, std::unordered_set<Uuid> photoIDs)
{
    SheetFrame* frame = &sheet;
    frame->setObjectName("storyPicker");
    frame->setFixedWidth(kWidth);
    QVBoxLayout* column = frame->column();
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(18);
    frame->addTitle(QStringLiteral("Añadir a…"), 28);
    column->addWidget(new UlvaraLabel(qtext(storyPickerCountLine(photoIDs.size())), uiFont(kBodySize),
                                      UlvaraPalette::inkMuted));
    QVBoxLayout* entries = nullptr;
    column->addWidget(scrollingColumn(300, 6, entries, frame));
    const Catalog& catalog = store.catalog();
    // With no stories the loop below adds nothing, so the hint is the column's only entry.
    if (catalog.stories.empty()) {
        auto* hint = new UlvaraLabel(qtext(kStoryPickerEmpty), uiFont(kBodySize), UlvaraPalette::inkMuted);
        hint->setObjectName("storyPickerEmpty");
        hint->setWordWrap(true);
        hint->setContentsMargins(16, 16, 16, 16);
        entries->addWidget(hint);
    }
    for (const Story& story : catalog.stories) {
        auto* row = new StoryRow(story, frame);
        row->setObjectName("storyPickerEntry");
        const Uuid id = story.id;
        // Each row's handler holds its own copy of the photo ids, so it stays valid after fill
        // returns.
        QObject::connect(row, &QAbstractButton::clicked, frame, [frame, &store, id, photoIDs] {
            // Looks the story up at the moment of the press, so the store receives its current
            // version. If it is gone, nothing is assigned and the sheet still closes.
            if (const Story* picked = findStory(store.catalog(), id)) {
                store.assignPhotos(photoIDs, *picked);
            }
            frame->accept();
        });
        entries->addWidget(row);
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new UlvaraButton(QStringLiteral("Cerrar"), UlvaraButtonStyle{false, false}, frame);
    close->setObjectName("sheetCancel");
    // Dialogs let Return press an auto-default button; this keeps Return from closing the sheet
    // that way.
    close->setAutoDefault(false);
    QObject::connect(close, &QAbstractButton::clicked, frame, &QDialog::reject);
    row->addWidget(close);
    column->addLayout(row);
}

EventMomentsPicker* EventMomentsPicker::fill(SheetFrame& sheet, PhotoStore& store, Story event)
{
    return new EventMomentsPicker(sheet, store, std::move(event));
}

// The set starts as the Event's own Moments. An id that pickerMoments does not list gets no
// checkbox, so it stays in the set and is passed on by Save.
EventMomentsPicker::EventMomentsPicker(SheetFrame& sheet, PhotoStore& store, Story event)
    : QObject(&sheet), m_ticked(event.moments.begin(), event.moments.end())
{
    SheetFrame* frame = &sheet;
    frame->setObjectName("eventMomentsPicker");
    frame->setFixedWidth(kWidth);
    QVBoxLayout* column = frame->column();
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(18);
    frame->addTitle(QStringLiteral("Momentos del Evento"), 28);
    QVBoxLayout* entries = nullptr;
    column->addWidget(scrollingColumn(300, 12, entries, frame));
    for (const Story* moment : pickerMoments(store.catalog())) {
        auto* entry = new QWidget(frame);
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* box = new QCheckBox(entry);
        box->setObjectName("eventMomentsPickerEntry");
        box->setAccessibleName(qtext(moment->title));
        // Set before the connection below, so the initial state does not run the handler.
        box->setChecked(m_ticked.contains(moment->id));
        line->addWidget(box, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new UlvaraLabel(qtext(moment->title), uiFont(kBodySize)));
        texts->addWidget(
            new UlvaraLabel(qtext(pickerMomentDate(*moment)), uiFont(kCaptionSize), UlvaraPalette::inkMuted));
        line->addLayout(texts, 1);
        const Uuid id = moment->id;
        // Keeps the set equal to the boxes: starting from A and B, unticking B and ticking C
        // leaves A and C. The store is not touched here.
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on) {
                m_ticked.insert(id);
            } else {
                m_ticked.erase(id);
            }
        });
        entries->addWidget(entry);
    }
    auto* save = new UlvaraButton(QStringLiteral("Guardar"), UlvaraButtonStyle{true, false});
    save->setObjectName("eventMomentsPickerSave");
    addSheetButtons(frame, QStringLiteral("Cancelar"), save);
    // Copied because `event` is a parameter and is gone by the time Save is pressed.
    const Uuid eventID = event.id;
    connect(save, &QAbstractButton::clicked, this, [this, frame, &store, eventID] {
        saveEventMoments(store, eventID, m_ticked);
        frame->accept();
    });
}

} // namespace ulv
