#pragma once

// What a painted grid shows, as a screen reader reads it: the names of its cells in order. For
// widget tests only (header-only, so the library of the core tests needs no Widgets).

#include <QAccessible>
#include <QStringList>
#include <QWidget>

namespace ulv::test {

// The names of the grid's cells (its list items), in order; its headers are left out.
inline QStringList gridCellNames(QWidget& grid)
{
    QStringList names;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&grid);
    for (int index = 0; list != nullptr && index < list->childCount(); ++index) {
        QAccessibleInterface* child = list->child(index);
        if (child != nullptr && child->role() == QAccessible::ListItem) {
            names << child->text(QAccessible::Name);
        }
    }
    return names;
}

} // namespace ulv::test
