/*
 * Shows the model's gallery photos in two forms: a strip that does its own layout, hit testing,
 * scrolling and mouse handling, and a grid that leaves layout to SectionedGrid and supplies the
 * cell height, painting, texts and drag data. Both draw through paintGalleryTile, so a photo looks
 * the same in either. Each holds its own list of photo pointers, and a tile's index is a position
 * in that list, valid only until the next reload() replaces it. For that reason the strip's
 * signals carry photo ids, not indexes.
 */
#include "map/views/MapGallery.h"

#include "design/DrawnSymbols.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "photoviews/CellThumbnails.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

namespace ulv::map {

namespace {

constexpr int kSpacing = 12;
constexpr int kSidePadding = 18;
constexpr double kTextHeight = 34; // the name and the date under the thumbnail

} // namespace

// The thumbnail goes down first, because the frame, the check mark and the play symbol are painted
// over it. The text is placed by font metrics, not by kTextHeight: larger fonts here need a larger
// kTextHeight, or the date runs past the bottom of the tile.
void paintGalleryTile(QPainter& painter, const QRect& rect, double thumbnailHeight, const PhotoAsset& photo,
                      bool selected, CellThumbnails& thumbnails, const QWidget* widget)
{
    namespace UlvaraPalette = design::UlvaraPalette;
    const QRect picture(rect.left(), rect.top(), rect.width(),
                        static_cast<int>(std::lround(thumbnailHeight)));
    thumbnails.paint(painter, picture, 10, photo, false, widget);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        // A pen is centred on its path, so a 3 wide ring needs an inset of 1.5 to stay inside the
        // picture. The 0.7 wide outline below is inset by 0.35 for the same reason.
        painter.setPen(QPen(UlvaraPalette::accent.resolve(widget), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(picture).adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
        design::paintCheckCircleSymbol(painter, QRectF(picture.right() - 7 - 18, picture.top() + 7, 18, 18),
                                       UlvaraPalette::accent.resolve(widget));
    } else {
        painter.setPen(QPen(UlvaraPalette::inkMuted.resolve(widget, 0.1 * 0.5), 0.7));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(picture).adjusted(0.35, 0.35, -0.35, -0.35), 10, 10);
    }
    if (photo.kind == "video") {
        const QRectF play(picture.left() + 7, picture.bottom() - 7 - 14, 14, 14);
        // A dark copy one pixel lower is drawn first, so that the white symbol stays visible on a
        // bright picture.
        design::drawSymbol(painter, "play.fill", play.translated(0, 1), 14, QColor(0, 0, 0, 84));
        design::drawSymbol(painter, "play.fill", play, 14, Qt::white);
    }
    painter.setPen(UlvaraPalette::ink.resolve(widget));
    const QFont nameFont = design::uiFont(11, QFont::Medium);
    painter.setFont(nameFont);
    const QFontMetrics nameMetrics(nameFont);
    const QRect nameBox(rect.left(), picture.bottom() + 5, rect.width(), nameMetrics.height());
    painter.drawText(
        nameBox, Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(QString::fromStdString(photo.displayName()), Qt::ElideRight, rect.width()));
    const QFont dateFont = design::uiFont(10);
    painter.setFont(dateFont);
    painter.setPen(UlvaraPalette::inkMuted.resolve(widget));
    const QFontMetrics dateMetrics(dateFont);
    painter.drawText(QRect(rect.left(), nameBox.bottom() + 3, rect.width(), dateMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(captureDateText(photo)));
    painter.restore();
}

QString galleryTileHelp(const PhotoAsset& photo)
{
    return QString::fromStdString(photo.displayName()) +
           QStringLiteral(
               ". Clic para seleccionar, doble clic para abrir; Ctrl + clic para seleccionar varias.");
}

QString galleryTileAccessibleText(const PhotoAsset& photo, bool selected)
{
    QString text = QString::fromStdString(photo.displayName() + ", " + captureDateText(photo));
    if (selected) {
        text += QStringLiteral(", Seleccionada");
    }
    return text;
}

// The caller owns the result until it hands it on, as the strip does to its QDrag.
QMimeData* galleryDragData(const MapScreenModel& model, const Uuid& id)
{
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(model.dragPayload(id)));
    return data;
}

// ---- Strip ---------------------------------------------------------------------------------------

MapGalleryStrip::MapGalleryStrip(MapScreenModel& model, CellThumbnails& thumbnails, QWidget* parent)
    : QAbstractScrollArea(parent), m_model(model), m_thumbnails(thumbnails)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A slim scroll indicator instead of the style's bar with arrows.
    horizontalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:horizontal { height: 6px; background: transparent; margin: 0 18px; }"
            "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 40px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(design::UlvaraPalette::inkMuted.resolve(this, 0.35).name(QColor::HexArgb)));
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // A click on the strip leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Fotos de la ubicación"));
    connect(&m_thumbnails, &CellThumbnails::pictureArrived, viewport(), qOverload<>(&QWidget::update));
    // The photos point into the catalog, which every rescan replaces: read again at once, not at
    // the screen's next refresh.
    connect(&m_model.store(), &PhotoStore::catalogChanged, this, &MapGalleryStrip::reload);
    reload();
}

// The list comes first, since the scroll range that relayout() sets depends on the number of
// photos.
void MapGalleryStrip::reload()
{
    m_photos = m_model.gallery();
    relayout();
    viewport()->update();
}

// Worked out from the viewport at each call and never stored, so the tile width, the tile
// rectangles and the scroll range all follow a change of height.
double MapGalleryStrip::thumbnailHeight() const
{
    // The height offered is what the scroll bar and the bottom padding leave.
    return MapScreenModel::stripThumbnailHeight(viewport()->height() - 5);
}

double MapGalleryStrip::tileWidth() const
{
    return MapScreenModel::stripTileWidth(thumbnailHeight());
}

// In viewport coordinates, so the scroll position is already taken off. With tiles 100 wide and
// the bar at 50, tile 2 starts at 18 + 2 * 112 - 50 = 192. The width is rounded as in relayout();
// if the two differed, the error would grow with each tile and the last one could not be scrolled
// fully into view.
QRect MapGalleryStrip::tileRect(int index) const
{
    const int width = static_cast<int>(std::lround(tileWidth()));
    const int x = kSidePadding + index * (width + kSpacing) - horizontalScrollBar()->value();
    return QRect(x, 0, width, static_cast<int>(std::lround(thumbnailHeight() + kTextHeight)));
}

// The text under the thumbnail belongs to the tile; the gaps and the side padding belong to none
// and give nullopt.
std::optional<int> MapGalleryStrip::tileAt(QPoint position) const
{
    for (int i = 0; i < static_cast<int>(m_photos.size()); ++i) {
        if (tileRect(i).contains(position)) {
            return i;
        }
    }
    return std::nullopt;
}

void MapGalleryStrip::relayout()
{
    const int width = static_cast<int>(std::lround(tileWidth()));
    const int count = static_cast<int>(m_photos.size());
    // Three tiles 100 wide take 36 + 300 + 24 = 360 pixels, so a viewport of 300 can scroll by 60.
    // The max keeps an empty gallery from counting a gap of -1.
    const int content = 2 * kSidePadding + count * width + std::max(0, count - 1) * kSpacing;
    horizontalScrollBar()->setRange(0, std::max(0, content - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(width / 2);
}

void MapGalleryStrip::scrollToPhoto(const Uuid& id)
{
    for (int i = 0; i < static_cast<int>(m_photos.size()); ++i) {
        if (m_photos[static_cast<std::size_t>(i)]->id == id) {
            const QRect tile = tileRect(i);
            // The tile's centre is relative to the viewport, so adding the current value turns it
            // into a position in the whole row. The bar limits the result to its range: photos
            // near either end are shown off centre. An unknown id leaves the row where it is.
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + tile.center().x() -
                                            viewport()->width() / 2);
            return;
        }
    }
}

void MapGalleryStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const std::unordered_set<Uuid>& selected = m_model.store().selected();
    for (int i = 0; i < static_cast<int>(m_photos.size()); ++i) {
        const QRect tile = tileRect(i);
        // Tiles out of view are skipped before painting, so the thumbnails are not called for them
        // either.
        if (tile.right() < 0 || tile.left() > viewport()->width()) {
            continue;
        }
        const PhotoAsset& photo = *m_photos[static_cast<std::size_t>(i)];
        paintGalleryTile(painter, tile, thumbnailHeight(), photo, selected.contains(photo.id), m_thumbnails,
                         this);
    }
}

void MapGalleryStrip::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes the tile width too, so the range is computed again even when the width
    // stays the same.
    relayout();
}

void MapGalleryStrip::wheelEvent(QWheelEvent* event)
{
    // A vertical wheel scrolls the row sideways.
    const QPoint delta = event->angleDelta();
    // Sideways movement wins when the event has both. A wheel notch away from the user is usually
    // +120, which lowers the value and moves the row towards its start.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() -
                                    (delta.x() != 0 ? delta.x() : delta.y()));
    event->accept();
}

void MapGalleryStrip::mousePressEvent(QMouseEvent* event)
{
    // Another button, or a press between tiles, leaves m_pressed empty, which rules out both a
    // drag and a click until the next press.
    m_pressed = event->button() == Qt::LeftButton ? tileAt(event->position().toPoint()) : std::nullopt;
    m_pressPosition = event->position().toPoint();
    m_dragged = false;
}

void MapGalleryStrip::mouseMoveEvent(QMouseEvent* event)
{
    // Movement shorter than the platform's drag distance still counts as a click.
    if (!m_pressed || m_dragged ||
        (event->position().toPoint() - m_pressPosition).manhattanLength() <
            QApplication::startDragDistance()) {
        return;
    }
    m_dragged = true;
    auto* drag = new QDrag(this);
    drag->setMimeData(galleryDragData(m_model, m_photos[static_cast<std::size_t>(*m_pressed)]->id));
    // exec() returns only when the drag is over, and events are handled meanwhile. The payload was
    // built from the photo's id beforehand, so a reload during the drag does not affect it.
    drag->exec(Qt::CopyAction);
    m_pressed.reset();
}

void MapGalleryStrip::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must be over the tile that was pressed. The comparison also proves that the
    // index lies within the present list, even if a reload shortened it since the press.
    if (m_pressed && !m_dragged && tileAt(event->position().toPoint()) == m_pressed) {
        emit tileClicked(m_photos[static_cast<std::size_t>(*m_pressed)]->id,
                         event->modifiers().testFlag(Qt::ControlModifier));
    }
    m_pressed.reset();
}

// Qt sends this event instead of a second press, so m_pressed stays empty and the second release
// emits nothing: a double click gives one tileClicked, then one tileDoubleClicked.
void MapGalleryStrip::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (const std::optional<int> index = tileAt(event->position().toPoint())) {
        emit tileDoubleClicked(m_photos[static_cast<std::size_t>(*index)]->id);
    }
}

void MapGalleryStrip::contextMenuEvent(QContextMenuEvent* event)
{
    if (const std::optional<int> index = tileAt(event->pos())) {
        emit tileMenuRequested(m_photos[static_cast<std::size_t>(*index)]->id, event->globalPos());
    }
}

// ---- Grid ----------------------------------------------------------------------------------------

MapGalleryGrid::MapGalleryGrid(MapScreenModel& model, CellThumbnails& thumbnails, QWidget* parent)
    : SectionedGrid(parent), m_model(model), m_thumbnails(thumbnails)
{
    // This object fills both roles the base asks for, through the overrides below.
    setSource(this, this);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    connect(&m_thumbnails, &CellThumbnails::pictureArrived, viewport(), qOverload<>(&QWidget::update));
    // As the strip's.
    connect(&m_model.store(), &PhotoStore::catalogChanged, this, &MapGalleryGrid::reload);
    reload();
}

void MapGalleryGrid::reload()
{
    // The photos and the metrics are replaced before the base reloads, because the cell functions
    // look up m_photos by item number.
    m_photos = m_model.gallery();
    design::SectionedGridMetrics metrics;
    metrics.minimumColumnWidth = static_cast<int>(m_model.tileSize());
    metrics.columnSpacing = kSpacing;
    metrics.rowSpacing = kSpacing;
    metrics.margins = QMargins(kSidePadding, 0, kSidePadding, 8);
    setMetrics(metrics);
    SectionedGrid::reload();
    clearCellPictures();
    viewport()->update();
}

void MapGalleryGrid::setOfferedHeight(double height)
{
    // The same height again costs no new layout. The base's reload is enough here, as the photos
    // and metrics have not changed.
    if (height != m_offeredHeight) {
        m_offeredHeight = height;
        SectionedGrid::reload();
    }
}

QMimeData* MapGalleryGrid::dragData(design::GridItem item) const
{
    // Only the item number is used, not the section, so the grid counts on a single section. An
    // item outside the list throws std::out_of_range, here and in the other cell functions.
    return galleryDragData(m_model, m_photos.at(static_cast<std::size_t>(item.item))->id);
}

// Every cell has the same height. paintCell must use the same thumbnail height: at 120.4 the cell
// is 154 high and the picture 120, which leaves the 34 for the text.
int MapGalleryGrid::cellHeight(int) const
{
    return static_cast<int>(
        std::lround(MapScreenModel::gridThumbnailHeight(m_offeredHeight, m_model.tileSize()) + kTextHeight));
}

void MapGalleryGrid::paintCell(QPainter& painter, const QRect& rect, design::GridItem item,
                               const design::CellState&)
{
    const PhotoAsset& photo = *m_photos.at(static_cast<std::size_t>(item.item));
    // The selection is read from the store at each painting, so a change of selection needs a
    // repaint but no reload.
    paintGalleryTile(painter, rect, MapScreenModel::gridThumbnailHeight(m_offeredHeight, m_model.tileSize()),
                     photo, m_model.store().selected().contains(photo.id), m_thumbnails, this);
}

QString MapGalleryGrid::toolTip(design::GridItem item, QPoint) const
{
    return galleryTileHelp(*m_photos.at(static_cast<std::size_t>(item.item)));
}

QString MapGalleryGrid::accessibleText(design::GridItem item) const
{
    const PhotoAsset& photo = *m_photos.at(static_cast<std::size_t>(item.item));
    return galleryTileAccessibleText(photo, m_model.store().selected().contains(photo.id));
}

} // namespace ulv::map

#include "moc_MapGallery.cpp"
