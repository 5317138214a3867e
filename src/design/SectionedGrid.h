#pragma once

// The one scrolling grid of the program: sections of items, each section an optional header above
// an adaptive grid of cells (as many columns of at least the minimum width as fit, sharing the
// width), with an optional widget above the first section and one below the last. Only what is on
// screen is painted, so it scrolls a hundred thousand items as smoothly as a hundred.
//
// The grid owns no data and draws nothing of its own: the model gives the sections, their item
// counts, what a dragged item carries and what a drop does; the delegate gives the sizes and paints
// the headers and cells. The grid turns the user's gestures into signals: a click (with Ctrl: a
// toggle), a double click, Return, a context menu, a click on a header; the owner applies its own
// selection rules and repaints. Dragging an item (or a header the model lets drag) starts the
// model's drag without any click signal.
//
// A cell the delegate gives a key for is painted once into a picture, which the grid draws again
// while the key, the cell's size and the appearance stay the same: scrolling back, hovering and a
// repaint of the whole grid copy pictures instead of painting every tile anew.
//
// Screen readers and UI tests find the grid as a list whose children, after its scroll bars and
// viewport, are the section headers and cells in order, named with the delegate's accessible texts.
//
// Keyboard: the arrows move the current item (Left and Right through every item, Up and Down by a
// row, across sections), as do Home, End, Page Up and Page Down; Ctrl with Space clicks it as a
// toggle; Return activates it.
//
// Main thread.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QCache>
#include <QMargins>
#include <QMetaType>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

class QMimeData;
class QPainter;

namespace ulv::design {

// An item: its section and its position inside the section.
struct GridItem
{
    int section = 0;
    int item = 0;

    friend bool operator==(const GridItem&, const GridItem&) = default;
};

// What the grid shows.
class SectionedGridModel
{
public:
    virtual ~SectionedGridModel() = default;

    virtual int sectionCount() const = 0;
    virtual int itemCount(int section) const = 0;

    // What dragging the item carries; null: the item cannot be dragged.
    virtual QMimeData* dragData(GridItem /*item*/) const { return nullptr; }
    // What dragging the section's header carries; null: the header cannot be dragged.
    virtual QMimeData* headerDragData(int /*section*/) const { return nullptr; }
    // Whether a drag over the grid may be dropped on it.
    virtual bool acceptsDrop(const QMimeData* /*data*/) const { return false; }
    // The drop, on an item or elsewhere on the grid; true when it was taken.
    virtual bool drop(std::optional<GridItem> /*target*/, const QMimeData* /*data*/) { return false; }
};

// The state of a cell as the delegate paints it.
struct CellState
{
    bool hovered = false; // the pointer is over it
    bool current = false; // the keyboard's item, while the grid has the focus
};

// Builds a cell's key from its parts; every part carries its length, so no two lists of parts give
// the same key.
class CellKey
{
public:
    CellKey& add(std::string_view text)
    {
        m_key += QByteArray::number(static_cast<qint64>(text.size()));
        m_key += ':';
        m_key.append(text.data(), static_cast<qsizetype>(text.size()));
        return *this;
    }
    CellKey& add(qint64 number)
    {
        m_key += QByteArray::number(number);
        m_key += ';';
        return *this;
    }
    QByteArray take() { return std::move(m_key); }

private:
    QByteArray m_key;
};

// How the grid looks.
class SectionedGridDelegate
{
public:
    virtual ~SectionedGridDelegate() = default;

    // The height of a cell `width` pixels wide.
    virtual int cellHeight(int width) const = 0;
    // The height of the cells of one section, when sections differ; cellHeight by default.
    virtual int sectionCellHeight(int /*section*/, int width) const { return cellHeight(width); }
    virtual void paintCell(QPainter& painter, const QRect& rect, GridItem item, const CellState& state) = 0;
    // What the cell shows, as a key: everything paintCell draws from must be in it (not the cell's
    // place, size or the appearance, which the grid adds). Empty: the cell is painted every time.
    // Asked before every paint of the cell, so the delegate may note there that the cell is on screen.
    virtual QByteArray cellKey(GridItem /*item*/, const CellState& /*state*/) { return {}; }

    // A header above the section's cells, `width` wide; 0: none.
    virtual int headerHeight(int /*section*/, int /*width*/) const { return 0; }
    virtual void paintHeader(QPainter& /*painter*/, const QRect& /*rect*/, int /*section*/, bool /*hovered*/)
    {}
    // Whether clicking the header does something (the pointer then shows a hand).
    virtual bool headerIsClickable(int /*section*/) const { return false; }

    // Room at the left of a section (its header and cells start this far in), and the least height
    // of the section; the delegate may paint that room (a time rail) in paintSection.
    virtual int sectionIndent(int /*section*/) const { return 0; }
    virtual int sectionMinimumHeight(int /*section*/) const { return 0; }
    // Paints behind the section's header and cells; `rect` spans the whole section, indent included
    // (not the spacing below it, where a delegate may draw a divider).
    virtual void paintSection(QPainter& /*painter*/, const QRect& /*rect*/, int /*section*/) {}

    // The tooltip of an item or a header; `position` is relative to its rectangle.
    virtual QString toolTip(GridItem /*item*/, QPoint /*position*/) const { return {}; }
    virtual QString headerToolTip(int /*section*/) const { return {}; }

    // What a screen reader says for an item or a header: their tooltips unless the delegate says more.
    virtual QString accessibleText(GridItem item) const { return toolTip(item, QPoint()); }
    virtual QString headerAccessibleText(int section) const { return headerToolTip(section); }
};

// Distances of the grid, in pixels.
struct SectionedGridMetrics
{
    int minimumColumnWidth = 220;
    int maximumColumnCount = 0; // 0: no limit
    // 0: the columns share the whole width; else each is at most this wide and the columns are
    // centred in the section.
    int maximumColumnWidth = 0;
    int columnSpacing = 12;
    int rowSpacing = 12;
    int headerSpacing = 9;   // between a header and its cells
    int sectionSpacing = 22; // between sections, and between them and the widgets above and below
    QMargins margins{18, 14, 18, 20};
};

class SectionedGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit SectionedGrid(QWidget* parent = nullptr);

    // Neither is owned; both must outlive the grid or be replaced first.
    void setSource(SectionedGridModel* model, SectionedGridDelegate* delegate);
    void setMetrics(const SectionedGridMetrics& metrics);
    const SectionedGridMetrics& metrics() const { return m_metrics; }

    // A widget scrolled with the content above the sections, or below them (taken over by the grid;
    // null removes it). Its height follows its height for the width, or its size hint.
    void setTopWidget(QWidget* widget);
    void setBottomWidget(QWidget* widget);
    QWidget* topWidget() const { return m_top; }
    QWidget* bottomWidget() const { return m_bottom; }

    // The sections or their items changed: lays everything out again, keeping the scroll position
    // as far as it still exists and the current item while it does.
    void reload();
    // Forgets the kept pictures of cells: the next paint draws every cell anew.
    void clearCellPictures();

    // Geometry, in the coordinates of the scrolled content (0 is its top).
    int contentHeight() const { return m_contentHeight; }
    int columnCount(int section) const;
    QRect itemRect(GridItem item) const;
    QRect headerRect(int section) const;
    // What lies under a point of the viewport.
    std::optional<GridItem> itemAt(QPoint viewportPosition) const;
    std::optional<int> headerAt(QPoint viewportPosition) const;
    // The items whose cells show in the viewport now, section by section in order.
    std::vector<GridItem> visibleItems() const;
    // The content position shown at the top of the viewport.
    int scrollPosition() const;

    std::optional<GridItem> currentItem() const { return m_current; }
    void setCurrentItem(std::optional<GridItem> item);
    // Scrolls as little as needed to show the item whole.
    void scrollToItem(GridItem item);

signals:
    // A click on an item (released without a drag, or Ctrl with Space); `toggle` when Ctrl was held.
    // `position` is relative to the item's rectangle (0, 0 from the keyboard).
    void itemClicked(ulv::design::GridItem item, bool toggle, QPoint position);
    void itemDoubleClicked(ulv::design::GridItem item);
    // Return on the current item.
    void itemActivated(ulv::design::GridItem item);
    // The keyboard moved the current item.
    void currentMoved(ulv::design::GridItem item);
    void headerClicked(int section);
    void contextMenuRequested(ulv::design::GridItem item, QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class SectionedGridAccessible;
    friend class GridElementAccessible;

    struct Section
    {
        int top = 0;    // content position of the section's top
        int bottom = 0; // of its end (before the spacing to the next)
        int headerHeight = 0;
        int cellsTop = 0;  // content position of the first row
        int left = 0;      // viewport x of its header
        int width = 0;     // from left to the right margin
        int cellsLeft = 0; // viewport x of its first column
        int columns = 1;
        int columnWidth = 0;
        int cellHeight = 0;
        int count = 0;
    };

    void relayout();
    int widgetHeight(QWidget* widget, int width) const;
    void placeWidgets();
    void adoptWidget(QPointer<QWidget>& slot, QWidget* widget);
    // The first section whose end lies below the content position.
    std::size_t firstSectionBelow(int contentY) const;
    QRect toViewport(QRect contentRect) const;
    void setHovered(std::optional<GridItem> item, std::optional<int> header);
    void updateItem(std::optional<GridItem> item);
    void moveCurrent(int key);
    void dragHeader(int section);
    QObject* dragOwner();
    std::optional<GridItem> firstItem() const;
    std::optional<GridItem> lastItem() const;
    // Draws the cell from its kept picture, painting the picture first when there is none.
    void paintKeptCell(QPainter& painter, const QRect& rect, GridItem item, const CellState& state,
                       QByteArray key);

    SectionedGridModel* m_model = nullptr;
    SectionedGridDelegate* m_delegate = nullptr;
    SectionedGridMetrics m_metrics;
    QPointer<QWidget> m_top;
    QPointer<QWidget> m_bottom;
    std::vector<Section> m_sections;
    int m_topHeight = 0;
    int m_bottomTop = 0;
    int m_contentHeight = 0;
    std::optional<GridItem> m_current;
    std::optional<GridItem> m_hovered;
    std::optional<int> m_hoveredHeader;
    // The press that may become a click, a drag or a header click.
    std::optional<GridItem> m_pressedItem;
    std::optional<int> m_pressedHeader;
    QPoint m_pressPosition;
    bool m_dragged = false;
    // The pictures of cells, by their full key; the cost is in KiB.
    QCache<QByteArray, QPixmap> m_cellPictures;
};

} // namespace ulv::design

// For queued connections and signal spies.
Q_DECLARE_METATYPE(ulv::design::GridItem)
