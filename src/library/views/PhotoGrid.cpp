/*
 * Feeds the base grid with sections of photos and paints them, acting as its model and delegate at
 * once. The selection is not kept here: gestures send it to the store, whose signal repaints the
 * tiles, and painting asks the store again. Layout questions such as header height, indent and
 * minimum height are answered straight from the stored sections. Drops go to a handler set from
 * outside, and the context menu edits through the store by id or by its own copy of the photo.
 */
#include "library/views/PhotoGrid.h"

#include "design/DrawnSymbols.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "library/CatalogEdits.h"
#include "library/PhotoTileRules.h"
#include "library/views/LibraryPainting.h"
#include "photoviews/CellThumbnails.h"
#include "store/PhotoStore.h"
#include "store/StoreTypes.h"

#include <QMenu>
#include <QMimeData>
#include <QPainter>

namespace ulv {

using namespace design;

namespace {

constexpr int kHeaderGap = 7;

} // namespace

PhotoGrid::PhotoGrid(PhotoStore& store, QWidget* parent)
    : SectionedGrid(parent), m_store(store), m_thumbnails(new CellThumbnails(store, this))
{
    setObjectName("photoGrid");
    setSource(this, this);
    // An arrived picture or a new selection needs only a repaint; the sections stay as they are.
    connect(m_thumbnails, &CellThumbnails::pictureArrived, viewport(), qOverload<>(&QWidget::update));
    connect(&store, &PhotoStore::selectedChanged, viewport(), qOverload<>(&QWidget::update));
    connect(this, &SectionedGrid::itemClicked, this,
            [this](GridItem item, bool toggle, QPoint) { click(item, toggle); });
    // The keyboard's tile is selected as a plain click would.
    connect(this, &SectionedGrid::currentMoved, this, [this](GridItem item) { click(item, false); });
    connect(this, &SectionedGrid::itemDoubleClicked, this, &PhotoGrid::open);
    connect(this, &SectionedGrid::itemActivated, this, &PhotoGrid::open);
    connect(this, &SectionedGrid::contextMenuRequested, this, &PhotoGrid::showMenu);
}

PhotoGrid::~PhotoGrid()
{
    // The grid must not reach this model and delegate while its base class is destroyed.
    setSource(nullptr, nullptr);
}

void PhotoGrid::setSections(std::vector<PhotoGridSection> sections)
{
    // The base asks this object for counts and sizes, so the new sections must be in place before
    // reload(). Their photo pointers must not be null and must stay valid until the next call.
    m_sections = std::move(sections);
    reload();
}

void PhotoGrid::setMinimumTileWidth(int width)
{
    SectionedGridMetrics changed = metrics();
    changed.minimumColumnWidth = width;
    setMetrics(changed);
}

void PhotoGrid::setDropHandler(std::function<bool(const std::string& text)> handler)
{
    m_dropHandler = std::move(handler);
}

const PhotoAsset& PhotoGrid::photoAt(GridItem item) const
{
    // No range check is made: the item must belong to the current sections. The reference points
    // into the catalog, so keep an id or a copy past a catalog change.
    return *m_sections[static_cast<std::size_t>(item.section)].photos[static_cast<std::size_t>(item.item)];
}

int PhotoGrid::sectionCount() const
{
    return static_cast<int>(m_sections.size());
}

int PhotoGrid::itemCount(int section) const
{
    return static_cast<int>(m_sections[static_cast<std::size_t>(section)].photos.size());
}

QMimeData* PhotoGrid::dragData(GridItem item) const
{
    auto* mime = new QMimeData;
    mime->setText(qtext(photoPayload(draggedPhotos(m_store.selected(), photoAt(item).id))));
    return mime;
}

bool PhotoGrid::acceptsDrop(const QMimeData* mime) const
{
    if (!m_dropHandler || !mime->hasText()) {
        return false;
    }
    const QString text = mime->text();
    // Only the prefix is tested, for a photo or a Moment payload; drop hands over the whole text,
    // prefix included, and the handler has the last word.
    return text.startsWith(qtext(kPhotoPayload)) || text.startsWith(qtext(kMomentPayload));
}

bool PhotoGrid::drop(std::optional<GridItem> /*target*/, const QMimeData* mime)
{
    // The handler may change the catalog, and the screen then gives new sections: nothing of this
    // grid's state is read after it.
    return m_dropHandler && m_dropHandler(mime->text().toStdString());
}

int PhotoGrid::cellHeight(int width) const
{
    // Tiles are 4:3, rounded down: a width of 220 gives 165, and 225 gives 168.
    return width * 3 / 4;
}

void PhotoGrid::paintCell(QPainter& painter, const QRect& rect, GridItem item, const CellState& state)
{
    const PhotoAsset& photo = photoAt(item);
    paintPhotoTile(painter, rect, photo,
                   TileLook{m_store.selected().contains(photo.id), state.hovered, state.current},
                   *m_thumbnails, viewport());
}

// The key takes the same photo and look as paintCell, plus the size and the pixel ratio. When a
// tile's look gains an input, add it in both places, or the key no longer tells two different
// pictures apart.
QByteArray PhotoGrid::cellKey(GridItem item, const CellState& state)
{
    const PhotoAsset& photo = photoAt(item);
    return photoTileKey(itemRect(item).size(), viewport()->devicePixelRatioF(), photo,
                        TileLook{m_store.selected().contains(photo.id), state.hovered, state.current},
                        *m_thumbnails);
}

int PhotoGrid::headerHeight(int section, int /*width*/) const
{
    const auto& header = m_sections[static_cast<std::size_t>(section)].header;
    // A section without a header has height 0. paintHeader dereferences the header untested, so it
    // must be called only for sections that have one.
    return header ? header->height : 0;
}

void PhotoGrid::paintHeader(QPainter& painter, const QRect& rect, int section, bool hovered)
{
    const PhotoSectionHeader& header = *m_sections[static_cast<std::size_t>(section)].header;
    const QColor muted = UlvaraPalette::inkMuted.resolve(viewport());
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(header.titleFont);
    QColor ink = UlvaraPalette::ink.resolve(viewport());
    if (header.clickable && hovered) {
        ink = UlvaraPalette::accent.resolve(viewport());
    }
    painter.setPen(ink);
    // The font is set before the width is measured, and each part starts where the last one ends:
    // a title 60 wide from left 10 puts the count at 77, and a count 14 wide puts the symbol at
    // 98.
    const int titleWidth = painter.fontMetrics().horizontalAdvance(header.title);
    painter.drawText(QRect(rect.left(), rect.top(), titleWidth + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, header.title);
    int x = rect.left() + titleWidth + kHeaderGap;
    if (header.count) {
        painter.setFont(uiFont(10, QFont::Medium));
        painter.setPen(muted);
        const int countWidth = painter.fontMetrics().horizontalAdvance(*header.count);
        painter.drawText(QRect(x, rect.top(), countWidth + 1, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, *header.count);
        x += countWidth + kHeaderGap;
    }
    if (header.symbol) {
        const QRectF box(x, rect.top(), header.symbolSide + 2, rect.height());
        // After a count the symbol is muted like it; without one it takes the title's colour,
        // including the accent of a hovered clickable header.
        const QColor color = header.count ? muted : ink;
        if (*header.symbol == "arrow.up.right") {
            paintArrowUpRightSymbol(
                painter,
                QRectF(x, rect.center().y() - header.symbolSide / 2.0, header.symbolSide, header.symbolSide),
                color);
        } else {
            drawSymbol(painter, *header.symbol, box, header.symbolSide, color);
        }
    }
}

bool PhotoGrid::headerIsClickable(int section) const
{
    const auto& header = m_sections[static_cast<std::size_t>(section)].header;
    return header && header->clickable;
}

int PhotoGrid::sectionIndent(int section) const
{
    return m_sections[static_cast<std::size_t>(section)].indent;
}

int PhotoGrid::sectionMinimumHeight(int section) const
{
    return m_sections[static_cast<std::size_t>(section)].minimumHeight;
}

void PhotoGrid::paintSection(QPainter& painter, const QRect& rect, int section)
{
    const PhotoGridSection& grid = m_sections[static_cast<std::size_t>(section)];
    // Calling an empty std::function throws, so sections that paint no room are skipped.
    if (grid.paintRoom) {
        grid.paintRoom(painter, rect, viewport());
    }
}

QString PhotoGrid::toolTip(GridItem item, QPoint /*position*/) const
{
    return qtext(tileHelpText(photoAt(item)));
}

QString PhotoGrid::headerToolTip(int section) const
{
    const auto& header = m_sections[static_cast<std::size_t>(section)].header;
    return header ? header->toolTip : QString();
}

void PhotoGrid::click(GridItem item, bool toggle)
{
    const Uuid id = photoAt(item).id;
    m_store.setSelected(clickedSelection(m_store.selected(), id, toggle));
}

void PhotoGrid::open(GridItem item)
{
    m_store.focusPhoto(photoAt(item).id);
}

void PhotoGrid::showMenu(GridItem item, QPoint globalPosition)
{
    // The menu acts on a copy: the catalog (and this grid) may change while it is open.
    const PhotoAsset photo = photoAt(item);
    const Uuid id = photo.id;
    PhotoStore& store = m_store;
    // Titles and enabled states are worked out once, as the menu opens.
    const TileMenu entries = tileMenu(photo, store.catalog(), store.currentStory());

    // popup() returns at once, so the menu lives on the heap and deletes itself on closing, or
    // goes with the grid, its parent. The actions hold the store by reference, so it must outlive
    // the menu.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("photoTileMenu");
    menu->addAction(QStringLiteral("Abrir"), [&store, id] { store.focusPhoto(id); });
    menu->addAction(qtext(entries.favoriteTitle), [&store, id] { toggleFavorite(store, id); });
    QMenu* stories = menu->addMenu(QStringLiteral("Añadir a…"));
    for (const auto& [storyID, title] : entries.stories) {
        stories->addAction(qtext(title), [&store, id, storyID = storyID] {
            // The story is looked up again on the click, since a pointer kept from the opening
            // could be stale; if it is gone, nothing happens.
            if (const Story* story = findStory(store.catalog(), storyID)) {
                store.assignPhotos({id}, *story);
            }
        });
    }
    if (entries.removeTitle) {
        menu->addAction(qtext(*entries.removeTitle), [&store, id] { removeFromStory(store, id); });
    }
    menu->addAction(QStringLiteral("Usar como portada"), [&store, id] { useAsCover(store, id); })
        ->setEnabled(entries.coverEnabled);
    menu->addAction(QStringLiteral("Ver en Tiempo"), [&store, photo] { store.showPhotoDay(photo); })
        ->setEnabled(entries.timelineEnabled);
    menu->addAction(QStringLiteral("Mostrar en el gestor de archivos"),
                    [&store, photo] { store.revealInFinder(photo); })
        ->setEnabled(entries.finderEnabled);
    menu->addSeparator();
    menu->addAction(qtext(entries.hiddenTitle), [&store, id] { toggleHidden(store, id); });
    menu->popup(globalPosition);
}

} // namespace ulv

#include "moc_PhotoGrid.cpp"
