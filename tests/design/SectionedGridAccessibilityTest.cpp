// The sectioned grid as screen readers and UI tests see it: a list whose headers and cells are
// children named with the delegate's texts, placed where they are drawn, following reloads.
#include "design/SectionedGrid.h"

#include <QAccessible>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ulv::design {
namespace {

// Sections of given sizes, a header on every section but the first. Cells speak through their
// tooltips (the delegate's default), headers through a text of their own.
class NamedSections : public SectionedGridModel, public SectionedGridDelegate
{
public:
    std::vector<int> counts;

    int sectionCount() const override { return static_cast<int>(counts.size()); }
    int itemCount(int section) const override { return counts[static_cast<std::size_t>(section)]; }
    int cellHeight(int width) const override { return width * 3 / 4; }
    void paintCell(QPainter& painter, const QRect& rect, GridItem, const CellState&) override
    {
        painter.fillRect(rect, Qt::gray);
    }
    // A height of 0 is how the delegate says that a section has no header.
    int headerHeight(int section, int) const override { return section == 0 ? 0 : 30; }
    QString toolTip(GridItem item, QPoint) const override
    {
        // Indexes count from 0 and the texts from 1, section last: GridItem{1, 1} speaks as "Foto
        // 2 de 2".
        return QString("Foto %1 de %2").arg(item.item + 1).arg(item.section + 1);
    }
    QString headerAccessibleText(int section) const override { return QString("Grupo %1").arg(section + 1); }
};

class SectionedGridAccessibility : public ::testing::Test
{
protected:
    // Declared before the grid, which is given its address: members are destroyed in reverse
    // order, so the grid goes first.
    NamedSections sections;
    std::unique_ptr<SectionedGrid> grid;

    QAccessibleInterface* show(std::vector<int> counts)
    {
        sections.counts = std::move(counts);
        grid = std::make_unique<SectionedGrid>();
        grid->resize(800, 500);
        grid->setSource(&sections, &sections);
        grid->show();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        return QAccessible::queryAccessibleInterface(grid.get());
    }

    // The grid's child of that name, or null.
    static QAccessibleInterface* named(QAccessibleInterface* list, const QString& name)
    {
        // The list may also have children that are neither cells nor headers, so the search goes
        // by name and not by a computed index.
        for (int index = 0; index < list->childCount(); ++index) {
            QAccessibleInterface* child = list->child(index);
            if (child != nullptr && child->text(QAccessible::Name) == name) {
                return child;
            }
        }
        return nullptr;
    }
};

TEST_F(SectionedGridAccessibility, CellsAndHeadersAreNamedChildrenWhereTheyAreDrawn)
{
    QAccessibleInterface* list = show({3, 4});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);

    QAccessibleInterface* cell = named(list, "Foto 2 de 2");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::ListItem);
    EXPECT_EQ(cell->parent(), list);
    const GridItem item{1, 1};
    // itemRect counts from the top of the content. Taking off the scroll position gives viewport
    // coordinates, and mapToGlobal turns those into the screen coordinates that accessibility
    // uses.
    const QRect drawn = grid->itemRect(item).translated(0, -grid->scrollPosition());
    EXPECT_EQ(cell->rect(), QRect(grid->viewport()->mapToGlobal(drawn.topLeft()), drawn.size()));
    // The two lookups have to agree with the name search: by screen position, and by index there
    // and back.
    EXPECT_EQ(list->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    EXPECT_EQ(list->child(list->indexOfChild(cell)), cell);

    // The focused state needs both the grid's keyboard focus and a current item, and the grid can
    // have the focus only in an active window.
    grid->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
    grid->setFocus();
    grid->setCurrentItem(item);
    EXPECT_TRUE(cell->state().focused);

    QAccessibleInterface* header = named(list, "Grupo 2");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->role(), QAccessible::Heading);
    EXPECT_EQ(named(list, "Grupo 1"), nullptr) << "the first section has no header";
}

TEST_F(SectionedGridAccessibility, ChildrenFollowAReload)
{
    QAccessibleInterface* list = show({3, 4});
    // Three cells, one header and four cells make 8; what is left are the grid's other children,
    // which come before them in the list.
    const int widgets = list->childCount() - (3 + 1 + 4);
    // Offsets 0 to 2 are the first section's cells, so offset 3 is the header of the second.
    QAccessibleInterface* fourth = list->child(widgets + 3);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->text(QAccessible::Name), "Grupo 2");

    // Changing the counts does nothing by itself; the grid follows at reload.
    sections.counts = {5};
    grid->reload();
    EXPECT_EQ(list->childCount(), widgets + 5);
    // The interface fetched before the reload stays usable and stands for a position, not for the
    // header it once was: offset 3 is now the fourth of five cells.
    EXPECT_EQ(fourth->text(QAccessible::Name), "Foto 4 de 1");
    EXPECT_NE(named(list, "Foto 5 de 1"), nullptr);
    EXPECT_EQ(named(list, "Grupo 2"), nullptr);
}

} // namespace
} // namespace ulv::design
