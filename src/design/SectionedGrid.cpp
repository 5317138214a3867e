/*
 * Lays out sections of equal cells one below the other, paints those in view and turns mouse,
 * keyboard and drag input into signals. relayout asks the model for counts and the delegate for
 * heights and fills m_sections; painting, hit testing, key moves and accessibility take their
 * geometry from it, so a change in the model's counts needs a reload. Geometry is kept in content
 * coordinates, and the scroll bar's value is the offset that toViewport subtracts. Cells with a
 * key from the delegate are painted once and then copied from m_cellPictures.
 */
#include "design/SectionedGrid.h"

#include "design/UlvaraPalette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>

namespace ulv::design {
namespace {

// A transparent picture of `size` points at `ratio` that `paint` draws into (a kept cell, or what a
// drag shows).
QPixmap drawnPicture(QSize size, qreal ratio, const std::function<void(QPainter&, const QRect&)>& paint)
{
    // The pixmap has size times ratio device pixels, and the ratio is set before the painter
    // opens, so `paint` works in points. A new pixmap's content is undefined, hence the
    // transparent fill.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(painter, QRect(QPoint(0, 0), size));
    return picture;
}

constexpr int kScrollStep = 48;
// How much the kept pictures of cells may take, in KiB: some seven screens of large tiles, two at a
// pixel ratio of 2.
constexpr int kCellPicturesKiB = 24 * 1024;
// The longer side of the picture under the pointer while an item is dragged.
constexpr int kDragPictureSide = 160;

int ceilDiv(int a, int b)
{
    // Rounds up for a count of zero or more and a positive divisor: 7 items in 3 columns give (7 +
    // 2) / 3 = 3 rows, and 0 items give 0 rows.
    return (a + b - 1) / b;
}

} // namespace

QAccessibleInterface* sectionedGridAccessible(const QString& className, QObject* object);

SectionedGrid::SectionedGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    // A function-local static runs its initializer once, so the accessibility factory is installed
    // with the first grid and not again for later ones.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&sectionedGridAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName("sectionedGrid");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent could
    // not follow the hover.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kScrollStep);
    // The cache counts cost in KiB, the unit paintKeptCell passes to insert; the two have to stay
    // the same.
    m_cellPictures.setMaxCost(kCellPicturesKiB);
}

// Drops what belongs to the former pair before laying out: the current item is an index into the
// old model, and two delegates may use the same key for different pictures.
void SectionedGrid::setSource(SectionedGridModel* model, SectionedGridDelegate* delegate)
{
    m_model = model;
    m_delegate = delegate;
    m_current.reset();
    clearCellPictures();
    reload();
}

// Kept pictures need no clearing here, because their key holds the cell's size: a new column width
// simply leads to other keys.
void SectionedGrid::setMetrics(const SectionedGridMetrics& metrics)
{
    m_metrics = metrics;
    reload();
}

// Puts `widget` into the slot for the top or bottom widget, or empties the slot when it is null.
// The grid owns what it adopts: the former widget is deleted later, after its filter is removed so
// that its last events cause no relayout. Passing the widget already in the slot changes nothing,
// which also keeps it from being deleted.
void SectionedGrid::adoptWidget(QPointer<QWidget>& slot, QWidget* widget)
{
    if (slot == widget) {
        return;
    }
    if (slot) {
        slot->removeEventFilter(this);
        slot->deleteLater();
    }
    slot = widget;
    if (widget != nullptr) {
        widget->setParent(viewport());
        widget->installEventFilter(this);
        // setParent hides a widget, so it has to be shown again; relayout gives no room to a
        // hidden one.
        widget->show();
    }
    reload();
}

void SectionedGrid::setTopWidget(QWidget* widget)
{
    adoptWidget(m_top, widget);
}

void SectionedGrid::setBottomWidget(QWidget* widget)
{
    adoptWidget(m_bottom, widget);
}

void SectionedGrid::clearCellPictures()
{
    m_cellPictures.clear();
    viewport()->update();
}

// Call after the model's content changed. The current item is kept by its position, not by what it
// shows, and is dropped when that position no longer exists. Hover and press are forgotten because
// their indices may now mean other cells. Kept cell pictures stay, so a changed look needs a
// changed key or clearCellPictures.
void SectionedGrid::reload()
{
    relayout();
    if (m_current && (m_model == nullptr || m_current->section >= m_model->sectionCount() ||
                      m_current->item >= m_model->itemCount(m_current->section))) {
        m_current.reset();
    }
    m_hovered.reset();
    m_hoveredHeader.reset();
    m_pressedItem.reset();
    m_pressedHeader.reset();
    viewport()->update();
}

int SectionedGrid::widgetHeight(QWidget* widget, int width) const
{
    // A widget with wrapped text, for instance, needs its height computed for the given width;
    // others use their size hint. The minimum height is the floor in both cases.
    const int height =
        widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max(height, widget->minimumHeight());
}

// Computes all content geometry from top to bottom, with y as the running end of the last block,
// then sets the scroll range and places the two widgets. Section bottoms never decrease as long as
// the spacings are not negative, and the binary search in firstSectionBelow depends on that order.
void SectionedGrid::relayout()
{
    const int innerLeft = m_metrics.margins.left();
    const int innerWidth =
        std::max(1, viewport()->width() - m_metrics.margins.left() - m_metrics.margins.right());
    int y = m_metrics.margins.top();
    bool blockAbove = false; // whether the next block needs the section spacing above it

    const bool hasTop = m_top && !m_top->isHidden();
    m_topHeight = hasTop ? widgetHeight(m_top, innerWidth) : 0;
    if (hasTop) {
        y += m_topHeight;
        blockAbove = true;
    }

    m_sections.clear();
    const int sectionCount = m_model != nullptr && m_delegate != nullptr ? m_model->sectionCount() : 0;
    m_sections.reserve(static_cast<std::size_t>(sectionCount));
    for (int index = 0; index < sectionCount; ++index) {
        if (blockAbove) {
            y += m_metrics.sectionSpacing;
        }
        blockAbove = true;
        Section section;
        // An indent beyond the inner width is cut so that at least 1 pixel is left for the
        // section.
        const int indent = std::clamp(m_delegate->sectionIndent(index), 0, innerWidth - 1);
        section.left = innerLeft + indent;
        section.width = innerWidth - indent;
        const int minimum = std::max(1, m_metrics.minimumColumnWidth);
        // Each column but the last carries a spacing, so one spacing is added to the width before
        // dividing. With a width of 700, a minimum of 160 and a spacing of 12, 712 / 172 gives 4
        // columns, and each is then (700 - 36) / 4 = 166 wide.
        section.columns =
            std::max(1, (section.width + m_metrics.columnSpacing) / (minimum + m_metrics.columnSpacing));
        if (m_metrics.maximumColumnCount > 0) {
            // The count is capped before the column width is computed, so the fewer columns share
            // the whole width.
            section.columns = std::min(section.columns, m_metrics.maximumColumnCount);
        }
        section.columnWidth =
            std::max(1, (section.width - (section.columns - 1) * m_metrics.columnSpacing) / section.columns);
        section.cellsLeft = section.left;
        // Columns cut to the maximum width leave room over, and the block of cells is centred in
        // it. With 4 columns cut to 150 and a spacing of 12, 636 of 700 are used and the cells
        // start 32 further right; the header keeps the full section width.
        if (m_metrics.maximumColumnWidth > 0 && section.columnWidth > m_metrics.maximumColumnWidth) {
            section.columnWidth = m_metrics.maximumColumnWidth;
            const int used =
                section.columns * section.columnWidth + (section.columns - 1) * m_metrics.columnSpacing;
            section.cellsLeft = section.left + (section.width - used) / 2;
        }
        // At least 1, because the row pitch built from this height is a divisor in itemAt,
        // visibleItems and paintEvent.
        section.cellHeight = std::max(1, m_delegate->sectionCellHeight(index, section.columnWidth));
        section.count = std::max(0, m_model->itemCount(index));
        section.headerHeight = std::max(0, m_delegate->headerHeight(index, section.width));
        section.top = y;
        section.cellsTop = y + section.headerHeight +
                           (section.headerHeight > 0 && section.count > 0 ? m_metrics.headerSpacing : 0);
        const int rows = ceilDiv(section.count, section.columns);
        // The spacing lies between rows only: 3 rows of 100 with a spacing of 10 take 320. An
        // empty section takes no cell height, but the delegate's minimum height below can still
        // give it room.
        const int cellsHeight = rows > 0 ? rows * section.cellHeight + (rows - 1) * m_metrics.rowSpacing : 0;
        section.bottom =
            std::max(section.cellsTop + cellsHeight, y + m_delegate->sectionMinimumHeight(index));
        y = section.bottom;
        m_sections.push_back(section);
    }

    if (m_bottom && !m_bottom->isHidden()) {
        if (blockAbove) {
            y += m_metrics.sectionSpacing;
        }
        m_bottomTop = y;
        y += widgetHeight(m_bottom, innerWidth);
    }
    m_contentHeight = y + m_metrics.margins.bottom();

    QScrollBar* bar = verticalScrollBar();
    // The range comes before placeWidgets because it can pull the scroll value back into bounds,
    // and placeWidgets reads that value. It can also show or hide the bar, which changes the
    // viewport's width and leads back here through resizeEvent.
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    bar->setPageStep(viewport()->height());
    placeWidgets();
}

// Uses the positions relayout stored, less the scroll value. Scrolling itself does not come here,
// because the viewport's scroll moves its child widgets along.
void SectionedGrid::placeWidgets()
{
    const int innerWidth =
        std::max(1, viewport()->width() - m_metrics.margins.left() - m_metrics.margins.right());
    const int scroll = scrollPosition();
    if (m_top && !m_top->isHidden()) {
        m_top->setGeometry(m_metrics.margins.left(), m_metrics.margins.top() - scroll, innerWidth,
                           m_topHeight);
    }
    if (m_bottom && !m_bottom->isHidden()) {
        m_bottom->setGeometry(m_metrics.margins.left(), m_bottomTop - scroll, innerWidth,
                              widgetHeight(m_bottom, innerWidth));
    }
}

int SectionedGrid::scrollPosition() const
{
    return verticalScrollBar()->value();
}

int SectionedGrid::columnCount(int section) const
{
    if (section < 0 || section >= static_cast<int>(m_sections.size())) {
        return 0;
    }
    return m_sections[static_cast<std::size_t>(section)].columns;
}

// The cell's rectangle in content coordinates, or a null one for an index outside the layout,
// which callers use as the sign of no such item. With 4 columns, item 5 is in row 1, column 1; if
// columns are 166 wide with a spacing of 12, it starts 178 right of cellsLeft.
QRect SectionedGrid::itemRect(GridItem item) const
{
    if (item.section < 0 || item.section >= static_cast<int>(m_sections.size())) {
        return {};
    }
    const Section& section = m_sections[static_cast<std::size_t>(item.section)];
    if (item.item < 0 || item.item >= section.count) {
        return {};
    }
    const int row = item.item / section.columns;
    const int column = item.item % section.columns;
    return {section.cellsLeft + column * (section.columnWidth + m_metrics.columnSpacing),
            section.cellsTop + row * (section.cellHeight + m_metrics.rowSpacing), section.columnWidth,
            section.cellHeight};
}

QRect SectionedGrid::headerRect(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_sections.size())) {
        return {};
    }
    const Section& section = m_sections[static_cast<std::size_t>(index)];
    return {section.left, section.top, section.width, section.headerHeight};
}

QRect SectionedGrid::toViewport(QRect contentRect) const
{
    return contentRect.translated(0, -scrollPosition());
}

// Binary search for the first section that ends after contentY, or m_sections.size() when none
// does. The bottom is exclusive: with bottoms at 100, 250 and 400, a contentY of 250 gives index
// 2. The section found may start further down when contentY lies in the spacing above it.
std::size_t SectionedGrid::firstSectionBelow(int contentY) const
{
    const auto found =
        std::partition_point(m_sections.begin(), m_sections.end(),
                             [contentY](const Section& section) { return section.bottom <= contentY; });
    return static_cast<std::size_t>(found - m_sections.begin());
}

std::optional<GridItem> SectionedGrid::itemAt(QPoint viewportPosition) const
{
    const int y = viewportPosition.y() + scrollPosition();
    const std::size_t index = firstSectionBelow(y);
    if (index >= m_sections.size()) {
        return std::nullopt;
    }
    const Section& section = m_sections[index];
    const int x = viewportPosition.x() - section.cellsLeft;
    // Has to come before the divisions: integer division rounds toward zero, so an x of -5 would
    // count as column 0.
    if (y < section.cellsTop || x < 0) {
        return std::nullopt;
    }
    const int column = x / (section.columnWidth + m_metrics.columnSpacing);
    const int row = (y - section.cellsTop) / (section.cellHeight + m_metrics.rowSpacing);
    // Rejects the gaps between cells. With columns 166 wide and a spacing of 12, an x of 170 gives
    // column 0, but its remainder of 170 is past the cell's width.
    if (column >= section.columns ||
        x - column * (section.columnWidth + m_metrics.columnSpacing) >= section.columnWidth ||
        (y - section.cellsTop) - row * (section.cellHeight + m_metrics.rowSpacing) >= section.cellHeight) {
        return std::nullopt;
    }
    const int item = row * section.columns + column;
    // The last row may be short, and a section's minimum height may reach below its rows;
    // positions there give an index past the last item.
    if (item >= section.count) {
        return std::nullopt;
    }
    return GridItem{static_cast<int>(index), item};
}

// A point in the spacing above the section finds the section but not its header rectangle, and a
// header of height 0 contains no point, so both give none.
std::optional<int> SectionedGrid::headerAt(QPoint viewportPosition) const
{
    const int y = viewportPosition.y() + scrollPosition();
    const std::size_t index = firstSectionBelow(y);
    if (index >= m_sections.size()) {
        return std::nullopt;
    }
    if (toViewport(headerRect(static_cast<int>(index))).contains(viewportPosition)) {
        return static_cast<int>(index);
    }
    return std::nullopt;
}

// Lists items by whole rows, from the first to the last row that the viewport can touch. The row
// divisions ignore the spacing, so a row just outside either edge may be included. With 10 items
// in 4 columns and rows 1 to 2 in view, the items are 4 to 9.
std::vector<GridItem> SectionedGrid::visibleItems() const
{
    std::vector<GridItem> items;
    const int top = scrollPosition();
    const int bottom = top + viewport()->height();
    for (std::size_t index = firstSectionBelow(top);
         index < m_sections.size() && m_sections[index].top < bottom; ++index) {
        const Section& section = m_sections[index];
        if (section.count == 0) {
            continue;
        }
        const int pitch = section.cellHeight + m_metrics.rowSpacing;
        const int rows = ceilDiv(section.count, section.columns);
        const int firstRow = std::max(0, (top - section.cellsTop) / pitch);
        const int lastRow = std::min(rows - 1, (bottom - section.cellsTop) / pitch);
        for (int item = firstRow * section.columns;
             item < std::min(section.count, (lastRow + 1) * section.columns) && lastRow >= firstRow; ++item) {
            items.push_back(GridItem{static_cast<int>(index), item});
        }
    }
    return items;
}

// Paints the exposed part only, section by section: background first, then the header, then the
// rows it touches. Each delegate call is wrapped in save and restore, so a pen or clip it sets
// does not reach the next one.
void SectionedGrid::paintEvent(QPaintEvent* event)
{
    if (m_delegate == nullptr || m_sections.empty()) {
        return;
    }
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const int scroll = scrollPosition();
    const int top = exposed.top() + scroll;
    // QRect's bottom is the last row inside the rectangle; adding 1 makes it an exclusive end like
    // the section bottoms it is compared with.
    const int bottom = exposed.bottom() + 1 + scroll;
    const int innerLeft = m_metrics.margins.left();
    const int innerWidth = viewport()->width() - m_metrics.margins.left() - m_metrics.margins.right();
    const bool focused = hasFocus();

    // From the section whose spacing below reaches into the exposed area.
    for (std::size_t index = firstSectionBelow(top - m_metrics.sectionSpacing);
         index < m_sections.size() && m_sections[index].top < bottom; ++index) {
        const Section& section = m_sections[index];
        const int sectionIndex = static_cast<int>(index);
        painter.save();
        m_delegate->paintSection(
            painter, QRect(innerLeft, section.top - scroll, innerWidth, section.bottom - section.top),
            sectionIndex);
        painter.restore();

        if (section.headerHeight > 0 && section.top + section.headerHeight > top) {
            painter.save();
            m_delegate->paintHeader(painter, toViewport(headerRect(sectionIndex)), sectionIndex,
                                    m_hoveredHeader == sectionIndex);
            painter.restore();
        }
        if (section.count == 0) {
            continue;
        }
        const int pitch = section.cellHeight + m_metrics.rowSpacing;
        const int rows = ceilDiv(section.count, section.columns);
        const int firstRow = std::max(0, (top - section.cellsTop) / pitch);
        const int lastRow = std::min(rows - 1, (bottom - section.cellsTop) / pitch);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < section.columns; ++column) {
                const GridItem item{sectionIndex, row * section.columns + column};
                if (item.item >= section.count) {
                    break;
                }
                // The current item is marked only while the grid has the focus, which is why the
                // focus events repaint it.
                const CellState state{m_hovered == item, focused && m_current == item};
                const QRect rect = toViewport(itemRect(item));
                // An empty key means the cell is painted anew each time. Any other key has to
                // change with everything the delegate draws, the state included, because an equal
                // key brings back the old picture.
                QByteArray key = m_delegate->cellKey(item, state);
                if (!key.isEmpty()) {
                    paintKeptCell(painter, rect, item, state, std::move(key));
                    continue;
                }
                painter.save();
                m_delegate->paintCell(painter, rect, item, state);
                painter.restore();
            }
        }
    }
}

// Draws a cell from its kept picture, painting the picture first when there is none. Size, pixel
// ratio and appearance are added to the delegate's key, for example "|166x120@2|" and the
// appearance's number or -1, so a resize, another screen or another colour scheme does not reuse
// an unfitting picture.
void SectionedGrid::paintKeptCell(QPainter& painter, const QRect& rect, GridItem item, const CellState& state,
                                  QByteArray key)
{
    const qreal ratio = viewport()->devicePixelRatioF();
    const std::optional<Appearance> appearance = appearanceOf(viewport());
    key += '|' + QByteArray::number(rect.width()) + 'x' + QByteArray::number(rect.height()) + '@' +
           QByteArray::number(ratio) + '|' +
           QByteArray::number(appearance ? static_cast<int>(*appearance) : -1);
    if (const QPixmap* kept = m_cellPictures.object(key)) {
        painter.drawPixmap(rect.topLeft(), *kept);
        return;
    }
    auto picture =
        std::make_unique<QPixmap>(drawnPicture(rect.size(), ratio, [&](QPainter& cell, const QRect&) {
            // A painter on a pixmap does not start with the viewport's font, pen and direction, so
            // they are copied to make the kept cell look like one painted directly.
            cell.setFont(painter.font());
            cell.setPen(painter.pen());
            cell.setLayoutDirection(painter.layoutDirection());
            // The delegate gets the same viewport rectangle as in direct painting, and this shift
            // moves it to the picture's origin.
            cell.translate(-rect.topLeft());
            m_delegate->paintCell(cell, rect, item, state);
        }));
    // Drawn before the insert, because the cache owns the picture from then on and deletes it at
    // once if its cost is above the maximum.
    painter.drawPixmap(rect.topLeft(), *picture);
    const qint64 bytes = qint64(picture->width()) * picture->height() * 4;
    // Four bytes are counted per pixel. A cell of 166 by 120 at ratio 2 has 332 x 240 pixels,
    // which cost 311 KiB, so 79 of them fit. Tiny pictures cost at least 1, or they would not
    // count toward the limit.
    m_cellPictures.insert(key, picture.release(), static_cast<int>(std::max<qint64>(1, bytes / 1024)));
}

void SectionedGrid::hideEvent(QHideEvent* event)
{
    // A screen out of sight keeps no pictures of its cells.
    m_cellPictures.clear();
    QAbstractScrollArea::hideEvent(event);
}

void SectionedGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void SectionedGrid::scrollContentsBy(int /*dx*/, int dy)
{
    // Moves the pixels already painted together with the child widgets, so only the strip that
    // comes into view needs painting.
    viewport()->scroll(0, dy);
    m_hovered.reset();
    m_hoveredHeader.reset();
}

bool SectionedGrid::eventFilter(QObject* watched, QEvent* event)
{
    // A new size request or a change of visibility alters the room the widget takes, and with it
    // every section below. The layout runs from the event loop, after the widget has handled its
    // event, and the event itself is passed on.
    if ((watched == m_top || watched == m_bottom) &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent ||
         event->type() == QEvent::HideToParent)) {
        // Coalesced: a widget's layout may ask several times in one turn.
        QTimer::singleShot(0, this, [guard = QPointer<SectionedGrid>(this)] {
            if (guard) {
                guard->relayout();
                guard->viewport()->update();
            }
        });
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool SectionedGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_delegate != nullptr) {
        auto* help = static_cast<QHelpEvent*>(event);
        QString text;
        if (const std::optional<GridItem> item = itemAt(help->pos())) {
            // The delegate also gets the position inside the cell, so parts of one cell can have
            // different texts.
            text = m_delegate->toolTip(*item, help->pos() - toViewport(itemRect(*item)).topLeft());
        } else if (const std::optional<int> header = headerAt(help->pos())) {
            text = m_delegate->headerToolTip(*header);
        }
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport());
        }
        return true;
    }
    if (event->type() == QEvent::Leave) {
        // No mouse move reports that the pointer left the viewport, so the hover is cleared here.
        setHovered(std::nullopt, std::nullopt);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Repaints one cell. No item, or one outside the layout, whose rectangle is empty, repaints
// nothing.
void SectionedGrid::updateItem(std::optional<GridItem> item)
{
    if (item) {
        viewport()->update(toViewport(itemRect(*item)));
    }
}

// Repaints the old and the new place only when the hover changes, so moving within one cell costs
// no painting. Each place is updated around the assignment, since the old one is known only before
// it.
void SectionedGrid::setHovered(std::optional<GridItem> item, std::optional<int> header)
{
    if (item != m_hovered) {
        updateItem(m_hovered);
        m_hovered = item;
        updateItem(m_hovered);
    }
    if (header != m_hoveredHeader) {
        if (m_hoveredHeader) {
            viewport()->update(toViewport(headerRect(*m_hoveredHeader)));
        }
        m_hoveredHeader = header;
        if (m_hoveredHeader) {
            viewport()->update(toViewport(headerRect(*m_hoveredHeader)));
        }
    }
    const bool hand = header && m_delegate != nullptr && m_delegate->headerIsClickable(*header);
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Only remembers what was pressed; the click is decided on release, and a long enough move turns
// it into a drag. At most one of item and header is set, with the item first.
void SectionedGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_pressPosition = event->position().toPoint();
    m_pressedItem = itemAt(m_pressPosition);
    m_pressedHeader = m_pressedItem ? std::nullopt : headerAt(m_pressPosition);
    m_dragged = false;
    event->accept();
}

void SectionedGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton)) {
        setHovered(itemAt(position), headerAt(position));
        return;
    }
    // Also keeps a second drag from starting: m_dragged stays set until the button is released or
    // pressed again.
    if ((!m_pressedItem && !m_pressedHeader) || m_dragged || m_model == nullptr ||
        (position - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    if (!m_pressedItem) {
        dragHeader(*m_pressedHeader);
        return;
    }
    QMimeData* carried = m_model->dragData(*m_pressedItem);
    // Null means the item cannot be dragged. The press is kept, so a release over the same cell
    // still counts as a click.
    if (carried == nullptr) {
        return;
    }
    // Set before exec, which runs its own event loop: moves and a release handled meanwhile must
    // see that a drag is under way.
    m_dragged = true;
    const GridItem dragged = *m_pressedItem;
    auto* drag = new QDrag(dragOwner());
    drag->setMimeData(carried);
    // A small picture of the cell under the pointer.
    const QRect cell = toViewport(itemRect(dragged));
    if (m_delegate != nullptr && cell.isValid()) {
        const qreal ratio = devicePixelRatioF();
        const QPixmap picture = drawnPicture(cell.size(), ratio, [&](QPainter& painter, const QRect& area) {
            m_delegate->paintCell(painter, area, dragged, CellState{});
        });
        // Shrinks only: a cell of 320 by 240 gets a scale of 0.5 and is shown as 160 by 120, while
        // one smaller than the limit keeps its size. The pixmap is scaled in device pixels, the
        // hot spot is given in points.
        const double scale = std::min(1.0, double(kDragPictureSide) / std::max(cell.width(), cell.height()));
        const QSize shown = (QSizeF(cell.size()) * scale).toSize();
        drag->setPixmap(picture.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        drag->setHotSpot(QPoint(shown.width() / 2, shown.height() / 2));
    }
    // The grid can be destroyed while exec runs, so its members may be touched afterwards only if
    // the guard still holds.
    const QPointer<SectionedGrid> guard(this);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    if (guard) {
        m_pressedItem.reset();
    }
}

QObject* SectionedGrid::dragOwner()
{
    // A drag resting on a sidebar row opens another section, which replaces this grid while the drag
    // goes on: the drag and what it carries belong to the window, which stays.
    return window();
}

// Starts the drag of a whole section by its header, with the same steps as for an item. m_model
// must not be null, which mouseMoveEvent checks before calling. A model that returns null leaves
// the press in place for a click.
void SectionedGrid::dragHeader(int section)
{
    QMimeData* carried = m_model->headerDragData(section);
    if (carried == nullptr) {
        return;
    }
    m_dragged = true;
    auto* drag = new QDrag(dragOwner());
    drag->setMimeData(carried);
    const QRect header = toViewport(headerRect(section));
    if (m_delegate != nullptr && header.isValid()) {
        drag->setPixmap(
            drawnPicture(header.size(), devicePixelRatioF(), [&](QPainter& painter, const QRect& area) {
                m_delegate->paintHeader(painter, area, section, false);
            }));
        // The header is shown at full size and held where it was pressed, so it does not jump
        // under the pointer.
        drag->setHotSpot(m_pressPosition - header.topLeft());
    }
    const QPointer<SectionedGrid> guard(this);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    if (guard) {
        m_pressedHeader.reset();
    }
}

void SectionedGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const QPoint position = event->position().toPoint();
    const std::optional<GridItem> pressedItem = m_pressedItem;
    const std::optional<int> pressedHeader = m_pressedHeader;
    const bool dragged = m_dragged;
    // The press is cleared before any signal, so a slot that reloads the grid or opens a dialog
    // finds no press left over.
    m_pressedItem.reset();
    m_pressedHeader.reset();
    m_dragged = false;
    if (dragged) {
        return;
    }
    // A click needs press and release on the same item. It becomes current before the signal, so
    // slots already see it; the signal also carries whether Ctrl was held and the position inside
    // the cell.
    if (pressedItem && itemAt(position) == pressedItem) {
        setCurrentItem(pressedItem);
        const QPoint inCell = position - toViewport(itemRect(*pressedItem)).topLeft();
        emit itemClicked(*pressedItem, (event->modifiers() & Qt::ControlModifier) != 0, inCell);
        return;
    }
    if (pressedHeader && headerAt(position) == pressedHeader && m_delegate != nullptr &&
        m_delegate->headerIsClickable(*pressedHeader)) {
        emit headerClicked(*pressedHeader);
    }
}

void SectionedGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The release that follows is not a second click.
    m_pressedItem.reset();
    m_pressedHeader.reset();
    // Qt delivers the first press and release before the double click, so itemClicked has already
    // been emitted for the first click.
    if (const std::optional<GridItem> item = itemAt(event->position().toPoint())) {
        emit itemDoubleClicked(*item);
    }
}

void SectionedGrid::contextMenuEvent(QContextMenuEvent* event)
{
    if (const std::optional<GridItem> item = itemAt(event->pos())) {
        emit contextMenuRequested(*item, event->globalPos());
        event->accept();
    }
}

// Repaints the old and the new cell, but neither scrolls nor emits a signal; moveCurrent does
// both. The item has to exist in the present layout, because moveCurrent later uses its section as
// an index without a check.
void SectionedGrid::setCurrentItem(std::optional<GridItem> item)
{
    if (item == m_current) {
        return;
    }
    updateItem(m_current);
    m_current = item;
    updateItem(m_current);
}

void SectionedGrid::scrollToItem(GridItem item)
{
    QRect target = itemRect(item);
    if (target.isNull()) {
        return;
    }
    // The first row comes into view with its header and the spacing above it; the first section's
    // with everything above it.
    if (item.item < columnCount(item.section)) {
        // Only the top edge moves, the bottom stays. A later section at 500 with a section spacing
        // of 24 gives a target that starts at 476.
        target.setTop(item.section == 0 ? 0
                                        : m_sections[static_cast<std::size_t>(item.section)].top -
                                              m_metrics.sectionSpacing);
    }
    const int top = scrollPosition();
    const int height = viewport()->height();
    if (target.top() < top) {
        verticalScrollBar()->setValue(target.top());
    } else if (target.bottom() >= top + height) {
        // Scrolls just far enough to show the target's end: an exclusive bottom of 1020 in a
        // viewport 600 high gives 420. The smaller value wins, so a target taller than the
        // viewport shows its top instead.
        verticalScrollBar()->setValue(std::min(target.top(), target.bottom() + 1 - height));
    }
}

std::optional<GridItem> SectionedGrid::firstItem() const
{
    for (std::size_t index = 0; index < m_sections.size(); ++index) {
        if (m_sections[index].count > 0) {
            return GridItem{static_cast<int>(index), 0};
        }
    }
    return std::nullopt;
}

std::optional<GridItem> SectionedGrid::lastItem() const
{
    // The decrement inside the condition lets the unsigned index run from the last section down to
    // 0 and stop there, also when there are no sections.
    for (std::size_t index = m_sections.size(); index-- > 0;) {
        if (m_sections[index].count > 0) {
            return GridItem{static_cast<int>(index), m_sections[index].count - 1};
        }
    }
    return std::nullopt;
}

// Moves the current item for one navigation key, across section borders and past empty sections.
// With no items at all it does nothing.
void SectionedGrid::moveCurrent(int key)
{
    const std::optional<GridItem> first = firstItem();
    if (!first) {
        return;
    }
    // Without a current item an arrow picks the first one; the other keys move from there.
    GridItem item = m_current.value_or(*first);
    const bool picksFirst = !m_current && (key == Qt::Key_Right || key == Qt::Key_Left ||
                                           key == Qt::Key_Down || key == Qt::Key_Up);
    const auto sectionOf = [&](int index) -> const Section& {
        return m_sections[static_cast<std::size_t>(index)];
    };
    // The neighbouring non-empty section, or none.
    const auto neighbour = [&](int index, int step) -> std::optional<int> {
        for (int other = index + step; other >= 0 && other < static_cast<int>(m_sections.size());
             other += step) {
            if (sectionOf(other).count > 0) {
                return other;
            }
        }
        return std::nullopt;
    };
    // One row up or down in the same column, limited to the last item of a short row: with 10
    // items in 4 columns, down from item 7 would be 11 and becomes 9. Past the section's edge it
    // goes to the nearest row of the next non-empty section, with the column limited to that
    // section's columns; without such a section it stays. The column is not remembered, so a short
    // row changes it for later steps.
    const auto rowStep = [&](GridItem from, int step) -> GridItem {
        const Section& section = sectionOf(from.section);
        const int column = from.item % section.columns;
        const int row = from.item / section.columns + step;
        const int rows = ceilDiv(section.count, section.columns);
        if (row >= 0 && row < rows) {
            return {from.section, std::min(row * section.columns + column, section.count - 1)};
        }
        const std::optional<int> other = neighbour(from.section, step);
        if (!other) {
            return from;
        }
        const Section& next = sectionOf(*other);
        // Going down enters the next section at its first row, going up at its last.
        const int nextRow = step > 0 ? 0 : ceilDiv(next.count, next.columns) - 1;
        return {*other,
                std::min(nextRow * next.columns + std::min(column, next.columns - 1), next.count - 1)};
    };

    if (!picksFirst) {
        switch (key) {
        case Qt::Key_Right:
            if (item.item + 1 < sectionOf(item.section).count) {
                ++item.item;
            } else if (const std::optional<int> next = neighbour(item.section, 1)) {
                item = {*next, 0};
            }
            break;
        case Qt::Key_Left:
            if (item.item > 0) {
                --item.item;
            } else if (const std::optional<int> previous = neighbour(item.section, -1)) {
                item = {*previous, sectionOf(*previous).count - 1};
            }
            break;
        case Qt::Key_Down:
            item = rowStep(item, 1);
            break;
        case Qt::Key_Up:
            item = rowStep(item, -1);
            break;
        case Qt::Key_PageDown:
        case Qt::Key_PageUp: {
            const Section& section = sectionOf(item.section);
            // A page is as many rows as fit the viewport by the starting section's pitch, at least
            // 1: 600 / 110 gives 5. Walking it row by row lets a page run over into other
            // sections, even where their rows have another height.
            const int rows = std::max(1, viewport()->height() / (section.cellHeight + m_metrics.rowSpacing));
            for (int step = 0; step < rows; ++step) {
                item = rowStep(item, key == Qt::Key_PageDown ? 1 : -1);
            }
            break;
        }
        case Qt::Key_Home:
            item = *first;
            break;
        case Qt::Key_End:
            // Cannot be empty here, because firstItem found an item above.
            item = *lastItem();
            break;
        default:
            return;
        }
    }
    setCurrentItem(item);
    scrollToItem(item);
    // Emitted after scrolling, and also when the key left the item unchanged, as Right does on the
    // last item.
    emit currentMoved(item);
}

void SectionedGrid::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
    case Qt::Key_Home:
    case Qt::Key_End:
        moveCurrent(event->key());
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a current item the key goes on to the base class, as does Space without Ctrl.
        if (m_current) {
            emit itemActivated(*m_current);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Space:
        if (m_current && (event->modifiers() & Qt::ControlModifier)) {
            // The keyboard's counterpart of a click with Ctrl; it has no pointer, so the position
            // in the cell is a null point.
            emit itemClicked(*m_current, true, QPoint());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void SectionedGrid::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_model != nullptr && m_model->acceptsDrop(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SectionedGrid::dragMoveEvent(QDragMoveEvent* event)
{
    // Asks about the carried data only, not the place: the model learns which item is under the
    // pointer in dropEvent.
    if (m_model != nullptr && m_model->acceptsDrop(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SectionedGrid::dropEvent(QDropEvent* event)
{
    // The model gets no item when the drop lands in a gap, on a header or below the cells, and it
    // can still refuse by returning false.
    if (m_model != nullptr && m_model->acceptsDrop(event->mimeData()) &&
        m_model->drop(itemAt(event->position().toPoint()), event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SectionedGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    updateItem(m_current);
}

void SectionedGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    updateItem(m_current);
}

// ---- Accessibility -------------------------------------------------------------------------------

// A header or a cell of the grid, by its position among the grid's headers and cells; it reads the
// grid as it is now, so a reload needs no new interfaces.
class GridElementAccessible : public QAccessibleInterface
{
public:
    GridElementAccessible(SectionedGrid* grid, int index) : m_grid(grid), m_index(index) {}

    // Becomes false when a reload leaves fewer elements than this index; the interface itself
    // stays registered and can become valid again.
    bool isValid() const override { return element().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override
    {
        const auto found = element();
        if (!found || kind != QAccessible::Name || m_grid->m_delegate == nullptr) {
            return {};
        }
        return found->item ? m_grid->m_delegate->accessibleText(*found->item)
                           : m_grid->m_delegate->headerAccessibleText(found->section);
    }

    QRect rect() const override
    {
        const auto found = element();
        if (!found) {
            return {};
        }
        const QRect content =
            found->item ? m_grid->itemRect(*found->item) : m_grid->headerRect(found->section);
        const QRect shown = m_grid->toViewport(content);
        // Accessibility wants screen coordinates, so the content rectangle goes through the scroll
        // offset and then the viewport's global position.
        return QRect(m_grid->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::Role role() const override
    {
        const auto found = element();
        return found && !found->item ? QAccessible::Heading : QAccessible::ListItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const auto found = element();
        if (!found) {
            state.invalid = true;
            return state;
        }
        const QRect shown = m_grid->toViewport(found->item ? m_grid->itemRect(*found->item)
                                                           : m_grid->headerRect(found->section));
        state.offscreen = !shown.intersects(m_grid->viewport()->rect());
        if (found->item) {
            state.focusable = true;
            state.focused = m_grid->hasFocus() && m_grid->m_current == found->item;
        }
        return state;
    }

    int index() const { return m_index; }

private:
    // A header (no item) or a cell of a section.
    struct Element
    {
        int section = 0;
        std::optional<GridItem> item;
    };

    // Turns the flat index into a header or a cell by walking the sections and subtracting what
    // each one holds. If the first section has a header and 3 cells and the second a header and 2
    // cells, index 5 passes the first four and the second header and gives the second section's
    // cell 0.
    std::optional<Element> element() const
    {
        if (!m_grid) {
            return std::nullopt;
        }
        int remaining = m_index;
        for (std::size_t index = 0; index < m_grid->m_sections.size(); ++index) {
            const SectionedGrid::Section& section = m_grid->m_sections[index];
            const int sectionIndex = static_cast<int>(index);
            // A header without height is not an element. headerCounts uses the same test, and the
            // two have to agree or child indices point at the wrong cells.
            if (section.headerHeight > 0) {
                if (remaining == 0) {
                    return Element{sectionIndex, std::nullopt};
                }
                --remaining;
            }
            if (remaining < section.count) {
                return Element{sectionIndex, GridItem{sectionIndex, remaining}};
            }
            remaining -= section.count;
        }
        return std::nullopt;
    }

    QPointer<SectionedGrid> m_grid;
    int m_index;
};

// The grid as a list: its own widgets first (scroll bars, the viewport with the widgets above and
// below the sections), then every header and cell.
class SectionedGridAccessible : public QAccessibleWidget
{
public:
    explicit SectionedGridAccessible(SectionedGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}
    ~SectionedGridAccessible() override
    {
        // The element interfaces are registered with QAccessible, which holds them by id, so they
        // have to be removed there when the grid's own interface goes.
        for (const auto& [index, id] : m_elements) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return QAccessibleWidget::childCount() + elementCount(); }

    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) {
            return QAccessibleWidget::child(index);
        }
        const int element = index - widgets;
        // Checked before the map, so an interface made while the grid had more elements is not
        // handed out after a reload with fewer.
        if (element >= elementCount()) {
            return nullptr;
        }
        // Interfaces are made when first asked for and kept by index, so asking again gives the
        // same one. The map is mutable because child is const.
        auto found = m_elements.find(element);
        if (found == m_elements.end()) {
            const QAccessible::Id id =
                QAccessible::registerAccessibleInterface(new GridElementAccessible(grid(), element));
            found = m_elements.emplace(element, id).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (const auto* element = dynamic_cast<const GridElementAccessible*>(child)) {
            // An element of another grid is no child of this one; comparing parents tells them
            // apart.
            return element->parent() == this ? QAccessibleWidget::childCount() + element->index() : -1;
        }
        return QAccessibleWidget::indexOfChild(child);
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const SectionedGrid* shown = grid();
        const QPoint point = shown->viewport()->mapFromGlobal(QPoint(x, y));
        if (shown->viewport()->rect().contains(point)) {
            if (const auto item = shown->itemAt(point)) {
                // Adds up the grid's own widgets, the elements before the section, its header if
                // it counts, and the item. With 4 elements in the section before and a header
                // here, cell 0 is element 4 + 1 + 0 = 5, the index element() resolves to the same
                // cell.
                return child(QAccessibleWidget::childCount() + elementIndex(item->section) +
                             (headerCounts(item->section) ? 1 : 0) + item->item);
            }
            if (const auto header = shown->headerAt(point); header && headerCounts(*header)) {
                return child(QAccessibleWidget::childCount() + elementIndex(*header));
            }
        }
        return QAccessibleWidget::childAt(x, y);
    }

private:
    SectionedGrid* grid() const { return static_cast<SectionedGrid*>(widget()); }
    bool headerCounts(int section) const
    {
        return grid()->m_sections[static_cast<std::size_t>(section)].headerHeight > 0;
    }
    // The position of the section's first element (its header, or else its first cell).
    int elementIndex(int section) const
    {
        int index = 0;
        for (int before = 0; before < section; ++before) {
            index +=
                (headerCounts(before) ? 1 : 0) + grid()->m_sections[static_cast<std::size_t>(before)].count;
        }
        return index;
    }
    // One past the last section sums up all of them, which is the total number of headers and
    // cells.
    int elementCount() const { return elementIndex(static_cast<int>(grid()->m_sections.size())); }

    mutable std::unordered_map<int, QAccessible::Id> m_elements;
};

// QAccessible asks its factories with the class names of an object, from its own class up through
// its bases. Returning null for other names lets it go on to the next factory or base class, and a
// class derived from SectionedGrid still ends up here.
QAccessibleInterface* sectionedGridAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(SectionedGrid::staticMetaObject.className())) {
        return new SectionedGridAccessible(static_cast<SectionedGrid*>(object));
    }
    return nullptr;
}

} // namespace ulv::design

#include "moc_SectionedGrid.cpp"
