// The sectioned grid: layout of sections and adaptive columns, hit testing, painting only what is on
// screen, the gestures it reports, the keyboard, drops and reloading.
#include "design/SectionedGrid.h"
#include "design/UlvaraPalette.h"

#include <QApplication>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace ulv::design {
namespace {

// Sections of given sizes; headers of 30 pixels on every section but the first; cells 3:4.
class Sections : public SectionedGridModel, public SectionedGridDelegate
{
public:
    std::vector<int> counts;
    // One entry for each call of paintCell, in painting order. Tests clear it before the step they
    // measure.
    std::vector<GridItem> painted;
    // The target of each drop delivered, without a value where the pointer was over no cell.
    std::vector<std::optional<GridItem>> drops;
    int indent = 0;
    // Keys of cells; without them every cell is painted each time.
    std::function<QByteArray(GridItem, const CellState&)> key;

    int sectionCount() const override { return static_cast<int>(counts.size()); }
    int itemCount(int section) const override { return counts[static_cast<std::size_t>(section)]; }
    bool acceptsDrop(const QMimeData* data) const override { return data->hasText(); }
    bool drop(std::optional<GridItem> target, const QMimeData*) override
    {
        drops.push_back(target);
        return true;
    }

    int cellHeight(int width) const override { return width * 3 / 4; }
    void paintCell(QPainter& painter, const QRect& rect, GridItem item, const CellState&) override
    {
        painted.push_back(item);
        // A fixed colour, so a test can tell from a pixel that a cell's picture is on screen.
        painter.fillRect(rect, Qt::red);
    }
    QByteArray cellKey(GridItem item, const CellState& state) override
    {
        return key ? key(item, state) : QByteArray();
    }
    int headerHeight(int section, int) const override { return section == 0 ? 0 : 30; }
    // Section 1 has a header too but it is not clickable, which gives the click test one of each
    // kind.
    bool headerIsClickable(int section) const override { return section == 2; }
    int sectionIndent(int) const override { return indent; }
};

class SectionedGridTest : public ::testing::Test
{
protected:
    // Must outlive the grid, which holds on to its address, hence declared first.
    Sections sections;
    std::unique_ptr<SectionedGrid> grid;

    // Lets QSignalSpy record signal arguments of this type.
    void SetUp() override { qRegisterMetaType<GridItem>(); }

    // A grid 1000 wide (viewport), 600 high, with the default distances.
    void show(std::vector<int> counts)
    {
        sections.counts = std::move(counts);
        grid = std::make_unique<SectionedGrid>();
        // A visible bar could take width from the viewport and change the columns. Hidden, it
        // still holds the scroll position, and tests scroll through its value.
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->resize(1000, 600);
        grid->setSource(&sections, &sections);
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    QPoint centreOf(GridItem item) const
    {
        // From content to viewport coordinates, as mouse and drop events need them. The point can
        // lie outside the viewport if the item is scrolled away.
        return grid->itemRect(item).center() - QPoint(0, grid->scrollPosition());
    }
};

TEST_F(SectionedGridTest, LaysOutSectionsWithAdaptiveColumns)
{
    show({5, 0, 9});
    // 964 pixels between the margins: four columns of at least 220 with 12 between them.
    EXPECT_EQ(grid->columnCount(0), 4);
    // Five columns would need 5 * 220 + 4 * 12 = 1148 pixels, more than 964. Four share 964 - 3 *
    // 12 = 928, which is 232 each, and the 3:4 shape makes them 174 high.
    EXPECT_EQ(grid->itemRect({0, 0}), QRect(18, 14, 232, 174));
    EXPECT_EQ(grid->itemRect({0, 5}), QRect()) << "past the section's end";
    EXPECT_EQ(grid->itemRect({0, 4}), QRect(18, 14 + 174 + 12, 232, 174)) << "the second row";
    // An empty section keeps its header; the next section starts 22 below it.
    const int emptyTop = 14 + 2 * 174 + 12 + 22;
    // Five items fill two rows, so the header's top is 14 + 348 + 12 + 22 = 396.
    EXPECT_EQ(grid->headerRect(1), QRect(18, emptyTop, 964, 30));
    const int thirdTop = emptyTop + 30 + 22;
    EXPECT_EQ(grid->headerRect(2).top(), thirdTop);
    // With no cells in section 1 its header is followed directly by the section gap: 396 + 30 + 22
    // = 448. Cells start 9 below their header, here at 487.
    EXPECT_EQ(grid->itemRect({2, 0}).top(), thirdTop + 30 + 9);
    // Nine items make three rows with two gaps between them, and 20 pixels close the content: 487
    // + 522 + 24 + 20 = 1053.
    EXPECT_EQ(grid->contentHeight(), thirdTop + 30 + 9 + 3 * 174 + 2 * 12 + 20);

    grid->resize(700, 600);
    // Three columns would need 3 * 220 + 2 * 12 = 684.
    EXPECT_EQ(grid->columnCount(0), 2) << "664 pixels hold two columns of 220";
    EXPECT_EQ(grid->itemRect({0, 1}).width(), (664 - 12) / 2);
}

TEST_F(SectionedGridTest, IndentNarrowsASectionsColumns)
{
    sections.indent = 87;
    show({3});
    EXPECT_EQ(grid->itemRect({0, 0}).left(), 18 + 87);
    // The indent leaves 964 - 87 = 877 pixels. Four columns need 916, three need 684.
    EXPECT_EQ(grid->columnCount(0), 3);
}

TEST_F(SectionedGridTest, HitTestingFindsCellsAndHeadersButNotTheSpacing)
{
    show({5, 0, 9});
    EXPECT_EQ(grid->itemAt(centreOf({0, 3})), (GridItem{0, 3}));
    const QRect first = grid->itemRect({0, 0});
    EXPECT_FALSE(grid->itemAt(QPoint(first.right() + 5, first.center().y()))) << "between columns";
    EXPECT_FALSE(grid->itemAt(QPoint(first.center().x(), first.bottom() + 5))) << "between rows";
    // Item 3 ends the first row. One row further down in its column is empty, as the second row
    // holds item 4 alone.
    EXPECT_FALSE(grid->itemAt(centreOf({0, 3}) + QPoint(0, 174 + 12))) << "past the last item of a row";
    // Header rectangles are in content coordinates, which match the viewport's here because
    // nothing has been scrolled.
    EXPECT_EQ(grid->headerAt(grid->headerRect(2).center()), 2);
    EXPECT_FALSE(grid->headerAt(centreOf({0, 0})));
}

TEST_F(SectionedGridTest, PaintsOnlyTheCellsOnScreen)
{
    show({100000});
    // Halfway down, so cells have been left out both above and below the viewport.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    sections.painted.clear();
    grid->viewport()->repaint();
    ASSERT_FALSE(sections.painted.empty());
    // Rows repeat every 174 + 12 = 186 pixels, so 600 pixels can touch at most five of them, with
    // four cells each.
    EXPECT_LE(sections.painted.size(), 4u * 5) << "at most the rows that meet a 600-pixel viewport";
    // Less the top margin of 14, the whole division gives the row at the viewport's top edge;
    // times four columns it is that row's first item.
    const int firstRow = (grid->scrollPosition() - 14) / (174 + 12);
    EXPECT_EQ(sections.painted.front().item, firstRow * 4);
    for (const GridItem& item : sections.painted) {
        EXPECT_TRUE(
            grid->itemRect(item).translated(0, -grid->scrollPosition()).intersects(grid->viewport()->rect()));
    }
}

TEST_F(SectionedGridTest, KeptCellPicturesServeUntilKeySizeOrAppearanceChange)
{
    std::vector<int> revisions(6, 0);
    // Reads the revision at each call, so raising one entry changes the key of that cell and of no
    // other.
    sections.key = [&](GridItem item, const CellState&) {
        return CellKey().add(item.item).add(revisions[static_cast<std::size_t>(item.item)]).take();
    };
    show({6});
    // repaint() paints before it returns, so the result is the number of cells the delegate drew
    // for this one repaint; 0 means that kept pictures served for all.
    const auto paintedNow = [&] {
        sections.painted.clear();
        grid->viewport()->repaint();
        return sections.painted.size();
    };
    EXPECT_EQ(sections.painted.size(), 6u) << "the first paint draws every cell";
    EXPECT_EQ(paintedNow(), 0u) << "drawn from the kept pictures";
    const QImage shown = grid->viewport()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(grid->itemRect({0, 4}).center()), QColor(Qt::red))
        << "the kept picture is drawn";

    revisions[4] = 1;
    EXPECT_EQ(paintedNow(), 1u);
    EXPECT_EQ(sections.painted.front(), (GridItem{0, 4}));

    // Cleared before the appearance changes, so that paints set off by the change itself count
    // too: six in all, not six for each repaint.
    sections.painted.clear();
    applyAppearance(grid.get(), Appearance::dark);
    grid->viewport()->repaint();
    EXPECT_EQ(sections.painted.size(), 6u);
    // Two columns now, so a cell is 326 wide instead of 232 although its key is the same.
    grid->resize(700, 600);
    EXPECT_EQ(paintedNow(), 6u) << "cells of another width";
    grid->clearCellPictures();
    EXPECT_EQ(paintedNow(), 6u);
    EXPECT_EQ(paintedNow(), 0u);
    // Cleared ahead of hiding, so that whatever showing the grid again paints is counted from the
    // start.
    sections.painted.clear();
    grid->hide();
    grid->show();
    // Shown again, the window is exposed and painted anew.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sections.painted.size() >= 6; }));
    EXPECT_EQ(sections.painted.size(), 6u) << "a grid out of sight keeps no pictures";
}

TEST_F(SectionedGridTest, ReportsClicksTogglesDoubleClicksAndHeaderClicks)
{
    show({5, 0, 9});
    QSignalSpy clicks(grid.get(), &SectionedGrid::itemClicked);
    QSignalSpy doubles(grid.get(), &SectionedGrid::itemDoubleClicked);
    QSignalSpy headers(grid.get(), &SectionedGrid::headerClicked);

    // In the spy's records the first index is the click, the second the argument: 0 is the item, 1
    // whether it toggles.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf({0, 2}));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf({0, 1}));
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks[0][0].value<GridItem>(), (GridItem{0, 2}));
    EXPECT_FALSE(clicks[0][1].toBool());
    EXPECT_TRUE(clicks[1][1].toBool()) << "Ctrl toggles";
    // A toggling click moves the current item as a plain one does.
    EXPECT_EQ(grid->currentItem(), (GridItem{0, 1}));

    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf({0, 4}));
    ASSERT_EQ(doubles.count(), 1);
    EXPECT_EQ(doubles[0][0].value<GridItem>(), (GridItem{0, 4}));

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->headerRect(1).center());
    EXPECT_EQ(headers.count(), 0) << "a header that does nothing";
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->headerRect(2).center());
    ASSERT_EQ(headers.count(), 1);
    EXPECT_EQ(headers[0][0].toInt(), 2);

    // Pressed on one item and released on another is no click.
    const int before = clicks.count();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf({0, 0}));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf({2, 0}) + QPoint(0, 0));
    EXPECT_EQ(clicks.count(), before);
}

TEST_F(SectionedGridTest, KeyboardMovesTheCurrentItemAcrossSections)
{
    show({5, 0, 9});
    QSignalSpy moves(grid.get(), &SectionedGrid::currentMoved);
    QSignalSpy clicks(grid.get(), &SectionedGrid::itemClicked);
    QSignalSpy activated(grid.get(), &SectionedGrid::itemActivated);
    // Giving the focus alone picks no item: the first arrow key below still has to.
    grid->setFocus();

    struct Step
    {
        Qt::Key key;
        GridItem expected;
    };
    // Each step starts where the one before ended, so the order matters. With four columns,
    // section 0 has rows of 4 and 1, section 2 rows of 4, 4 and 1. Down from {0, 1} finds no
    // second cell in the next row and takes {0, 4}; Down again goes to {2, 0}, past the empty
    // section.
    const std::vector<Step> steps = {
        {Qt::Key_Right, {0, 0}},                          // the first arrow picks the first item
        {Qt::Key_Down, {0, 4}},  {Qt::Key_Right, {2, 0}}, // past a section's end, over the empty one
        {Qt::Key_Left, {0, 4}},  {Qt::Key_Up, {0, 0}},    {Qt::Key_Right, {0, 1}},
        {Qt::Key_Down, {0, 4}}, // a shorter row: the last item
        {Qt::Key_Down, {2, 0}},  {Qt::Key_Down, {2, 4}},  {Qt::Key_Down, {2, 8}},
        {Qt::Key_Down, {2, 8}}, // nothing below
        {Qt::Key_Up, {2, 4}},    {Qt::Key_Home, {0, 0}},  {Qt::Key_End, {2, 8}},
    };
    for (const Step& step : steps) {
        QTest::keyClick(grid.get(), step.key);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(grid->currentItem());
        EXPECT_EQ(*grid->currentItem(), step.expected) << "after key " << step.key;
        // At the last item Down leads nowhere. The latest signal then still names {2, 8}, so this
        // holds whether or not the grid reports again.
        EXPECT_EQ(moves.last()[0].value<GridItem>(), step.expected);
    }
    EXPECT_EQ(clicks.count(), 0) << "moving is not clicking";
    // Ctrl+Space is the keyboard's Ctrl click: it is reported through itemClicked with the toggle
    // flag set, for the current item.
    QTest::keyClick(grid.get(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.last()[0].value<GridItem>(), (GridItem{2, 8}));
    EXPECT_TRUE(clicks.last()[1].toBool());
    QTest::keyClick(grid.get(), Qt::Key_Return);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].value<GridItem>(), (GridItem{2, 8}));
}

TEST_F(SectionedGridTest, KeyboardScrollsTheCurrentItemIntoView)
{
    // A hundred rows of four, far more than the viewport holds, so End has to scroll.
    show({400});
    grid->setFocus();
    QTest::keyClick(grid.get(), Qt::Key_End);
    const QRect last = grid->itemRect({0, 399}).translated(0, -grid->scrollPosition());
    // The whole cell has to be in view, not just a part of it.
    EXPECT_TRUE(grid->viewport()->rect().contains(last));
    QTest::keyClick(grid.get(), Qt::Key_Home);
    // Home goes back to the very top, including the margin of 14 above the first row.
    EXPECT_EQ(grid->scrollPosition(), 0);
}

TEST_F(SectionedGridTest, DropsReachTheModelWithTheItemUnderThePointer)
{
    show({5});
    // A drag enters, moves and drops, as the window delivers it.
    const auto dropAt = [&](QPoint position, const QMimeData& data) {
        QDragEnterEvent enter(position, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &enter);
        // A refused enter ends the drag: no drop event is sent and the result is false.
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(QPointF(position), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &drop);
        return drop.isAccepted();
    };
    QMimeData text;
    text.setText("ulv-photo:x");
    EXPECT_TRUE(dropAt(centreOf({0, 2}), text));
    // The two rows end at 14 + 174 + 12 + 174 = 374, so this point is below every cell. The drop
    // is still accepted, with no item as its target.
    EXPECT_TRUE(dropAt(QPoint(900, 590), text));
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    // It carries no text, which is what the model's acceptsDrop asks for.
    EXPECT_FALSE(dropAt(centreOf({0, 2}), image));

    // The refused image left no entry, so the model saw only the two text drops.
    ASSERT_EQ(sections.drops.size(), 2u);
    EXPECT_EQ(sections.drops[0], (GridItem{0, 2}));
    EXPECT_FALSE(sections.drops[1]);
}

TEST_F(SectionedGridTest, ReloadKeepsTheCurrentItemOnlyWhileItExists)
{
    show({5, 0, 9});
    grid->setCurrentItem(GridItem{2, 8});
    // A section added behind leaves {2, 8} in place, so the current item stays.
    sections.counts = {5, 0, 9, 1};
    grid->reload();
    EXPECT_EQ(grid->currentItem(), (GridItem{2, 8}));
    // Section 2 now ends at item 2. The current item is dropped, not moved to the nearest one
    // left.
    sections.counts = {5, 0, 3};
    grid->reload();
    EXPECT_FALSE(grid->currentItem());
}

TEST_F(SectionedGridTest, WidgetsAboveAndBelowScrollWithTheContent)
{
    show({50});
    auto* above = new QWidget;
    above->setMinimumHeight(80);
    auto* below = new QWidget;
    below->setMinimumHeight(40);
    grid->setTopWidget(above);
    grid->setBottomWidget(below);
    // The widget spans the width between the margins and keeps its minimum height.
    EXPECT_EQ(above->geometry(), QRect(18, 14, 964, 80));
    EXPECT_EQ(grid->itemRect({0, 0}).top(), 14 + 80 + 22);
    // Fifty items in four columns make 13 rows with 12 gaps, and a gap of 22 separates the cells
    // from each widget: 116 + 2262 + 144 + 22 = 2544.
    const int belowTop = 14 + 80 + 22 + 13 * 174 + 12 * 12 + 22;
    EXPECT_EQ(below->geometry().top(), belowTop);
    EXPECT_EQ(grid->contentHeight(), belowTop + 40 + 20);

    grid->verticalScrollBar()->setValue(30);
    // A widget's geometry is in viewport coordinates and moves with scrolling, here to -16,
    // whereas itemRect and headerRect keep counting from the top of the content.
    EXPECT_EQ(above->geometry().top(), 14 - 30);
    EXPECT_EQ(below->geometry().top(), belowTop - 30);
}

} // namespace
} // namespace ulv::design
