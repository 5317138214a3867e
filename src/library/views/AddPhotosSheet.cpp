/*
 * Builds the sheet that adds photos to a story and keeps its state. A search replaces the
 * candidate list and reloads the grid, whose cells read that list and the chosen ids straight from
 * the sheet object. A tap changes the chosen set, then the count, the button and the picture of
 * the grid follow. Confirming hands the set to the store and closes the frame. The candidates are
 * pointers to catalog records, so they are fetched again on each catalog change, while the ticks
 * are ids and carry over.
 */
#include "library/views/AddPhotosSheet.h"

#include "design/DrawnSymbols.h"
#include "design/SectionedGrid.h"
#include "design/SheetParts.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "library/StoryPickers.h"
#include "library/views/LibraryPainting.h"
#include "photoviews/CellThumbnails.h"
#include "store/PhotoStore.h"

#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

constexpr int kPadding = 4;
constexpr int kPictureHeight = 110;
constexpr int kCaptionHeight = 14;

} // namespace

// The candidate photos as cells: the picture with its tick, the name under it, the accent behind a
// ticked photo.
class AddPhotosSheet::Cells : public SectionedGridModel, public SectionedGridDelegate
{
public:
    // Keeps only a reference to the sheet object and copies nothing, so the cells show its current
    // lists at each paint and must not be used after it is gone.
    Cells(AddPhotosSheet& sheet, CellThumbnails* thumbnails) : m_sheet(sheet), m_thumbnails(thumbnails) {}

    int sectionCount() const override { return 1; }
    int itemCount(int /*section*/) const override { return static_cast<int>(m_sheet.m_candidates.size()); }
    int cellHeight(int /*width*/) const override
    {
        // The sum has to match the layout in paintCell: 4 + 110 + 4 + 14 + 4 = 136 pixels.
        return kPadding + kPictureHeight + kPadding + kCaptionHeight + kPadding;
    }
    void paintCell(QPainter& painter, const QRect& rect, GridItem item, const CellState& state) override
    {
        const PhotoAsset& photo = *m_sheet.m_candidates[static_cast<std::size_t>(item.item)];
        const QWidget* widget = m_sheet.m_grid->viewport();
        const QColor accent = UlvaraPalette::accent.resolve(widget);
        // Looked up by id, so a photo stays ticked when a new search or a catalog change replaces
        // the pointers.
        const bool chosen = m_sheet.m_chosen.contains(photo.id);
        painter.setRenderHint(QPainter::Antialiasing);
        if (chosen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(accent, 0.15));
            painter.drawRoundedRect(QRectF(rect), 6, 6);
        }
        if (state.current) {
            painter.setPen(QPen(withOpacity(accent, 0.5), 1.5));
            painter.setBrush(Qt::NoBrush);
            // Half the pen width of 1.5 is taken off each side, so the outline falls inside the
            // cell instead of being cut at its edge.
            painter.drawRoundedRect(QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        }
        const QRect inner = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const QRect picture(inner.left(), inner.top(), inner.width(), kPictureHeight);
        m_thumbnails->paint(painter, picture, 6, photo, false, widget);
        // An 18-pixel mark placed 8 pixels in from the picture's top right corner, with its
        // position counted from right(), the last pixel column: for columns 0 to 99 it starts at
        // 99 - 26 = 73.
        const QRectF mark(picture.right() - 8 - 18, picture.top() + 8, 18, 18);
        if (chosen) {
            paintCheckCircleSymbol(painter, mark, accent);
        } else {
            // A light disc under the ring keeps it readable on bright pictures.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 150));
            painter.drawEllipse(mark);
            paintCircleSymbol(painter, mark, accent);
        }
        painter.setFont(uiFont(kCaptionSize));
        painter.setPen(UlvaraPalette::ink.resolve(widget));
        // bottom() is the last pixel row inside the picture, hence the + 1. In a cell starting at
        // 0 the picture covers rows 4 to 113 and the caption starts at 118, which leaves 4 pixels
        // below its 14.
        painter.drawText(
            QRect(inner.left(), picture.bottom() + 1 + kPadding, inner.width(), kCaptionHeight),
            Qt::AlignLeft | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(qtext(photo.displayName()), Qt::ElideRight, inner.width()));
    }

private:
    AddPhotosSheet& m_sheet;
    CellThumbnails* m_thumbnails;
};

AddPhotosSheet* AddPhotosSheet::fill(SheetFrame& sheet, PhotoStore& store, Story story)
{
    // No delete is needed for the returned object: its constructor makes it a child of the frame,
    // which destroys it.
    return new AddPhotosSheet(sheet, store, std::move(story));
}

AddPhotosSheet::AddPhotosSheet(SheetFrame& sheet, PhotoStore& store, Story story)
    : QObject(&sheet), m_sheet(sheet), m_store(store), m_story(std::move(story)),
      m_grid(new SectionedGrid(&sheet))
{
    // The story is held by value, so the sheet keeps its own copy even if the catalog's record is
    // changed or removed while it is open.
    setObjectName("addPhotosController");
    SheetFrame* frame = &sheet;
    frame->setObjectName("addPhotosSheet");
    frame->setFixedWidth(kWidth);
    QVBoxLayout* column = frame->column();
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(16);
    frame->addTitle(QStringLiteral("Añadir fotografías"), 28);
    auto* intro = new UlvaraLabel(qtext(addPhotosIntro(m_story)), uiFont(kBodySize), UlvaraPalette::inkMuted);
    intro->setWordWrap(true);
    column->addWidget(intro);
    QLineEdit* query = sheetTextField(QStringLiteral("Buscar fotografías"), frame);
    query->setObjectName("addPhotosQuery");
    column->addWidget(query);

    auto* thumbnails = new CellThumbnails(store, this);
    m_cells = std::make_unique<Cells>(*this, thumbnails);
    SectionedGridMetrics metrics;
    metrics.minimumColumnWidth = 145;
    metrics.columnSpacing = 8;
    metrics.rowSpacing = 8;
    metrics.margins = QMargins(0, 0, 0, 0);
    m_grid->setObjectName("addPhotosGrid");
    m_grid->setMetrics(metrics);
    m_grid->setFixedHeight(380);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // One object serves as both model and delegate, so it is passed twice. The grid gets a bare
    // pointer, and ownership stays with m_cells.
    m_grid->setSource(m_cells.get(), m_cells.get());
    column->addWidget(m_grid);
    // An arriving picture changes no cell count or size, so a repaint is enough. QWidget::update
    // has several overloads, and qOverload<> picks the one without arguments.
    connect(thumbnails, &CellThumbnails::pictureArrived, m_grid->viewport(), qOverload<>(&QWidget::update));
    connect(m_grid, &SectionedGrid::itemClicked, this,
            [this](GridItem item, bool, QPoint) { toggle(item.item); });

    m_count = new UlvaraLabel(QString(), uiFont(kBodySize), UlvaraPalette::inkMuted);
    m_count->setObjectName("addPhotosCount");
    m_add = new UlvaraButton(QStringLiteral("Añadir"), UlvaraButtonStyle{true, false});
    m_add->setObjectName("addPhotosAdd");
    addSheetButtons(frame, QStringLiteral("Cancelar"), m_add, m_count);
    connect(m_add, &QAbstractButton::clicked, this, [this] {
        // The photos are handed over before the frame is accepted, while this object and its
        // chosen set certainly still exist.
        m_store.assignPhotos(m_chosen, m_story);
        m_sheet.accept();
    });
    connect(query, &QLineEdit::textChanged, this, &AddPhotosSheet::search);
    // The candidates refer to the catalog's records.
    connect(&store, &PhotoStore::catalogChanged, this, [this, query] { search(query->text()); });
    // The first fill goes through the same paths as later changes: an empty query lists the
    // candidates, and the empty chosen set writes the zero count and disables the button.
    search(QString());
    chosenChanged();
}

AddPhotosSheet::~AddPhotosSheet()
{
    // The grid belongs to the frame, not to this object, and m_cells is destroyed right after this
    // body. Detaching first keeps the grid from calling into cells that no longer exist.
    m_grid->setSource(nullptr, nullptr);
}

void AddPhotosSheet::search(const QString& query)
{
    // The list is replaced before the reload, because the grid asks the cells for their count and
    // content from it. The chosen set is left alone: photos ticked under one query remain chosen,
    // and will be added, even when the next query does not show them.
    m_candidates = addPhotosCandidates(m_store, query.toStdString());
    m_grid->reload();
}

void AddPhotosSheet::toggle(int index)
{
    // The index is a position in the current candidates, so it must come from the grid as last
    // reloaded.
    toggleChosen(m_chosen, m_candidates[static_cast<std::size_t>(index)]->id);
    chosenChanged();
    // A tick alters only how cells look, so the grid is repainted without a reload.
    m_grid->viewport()->update();
}

void AddPhotosSheet::chosenChanged()
{
    m_count->setText(qtext(chosenCountLine(m_chosen.size())));
    m_add->setEnabled(!m_chosen.empty());
}

} // namespace ulv
