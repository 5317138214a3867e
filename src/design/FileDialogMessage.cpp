/*
 * Puts a line of text above a file dialog's contents by moving the items of the dialog's grid
 * layout one row down. Each call adds another line.
 */
#include "design/FileDialogMessage.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include <vector>

namespace ulv::design {

void showFileDialogMessage(QFileDialog& dialog, const QString& message)
{
    // Set before the layout is read: the platform's own dialog has no Qt grid to rearrange.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (grid == nullptr) {
        return;
    }
    // A grid cannot insert a row: every item moves one row down, and the message takes the first.
    struct Placed
    {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
        Qt::Alignment alignment;
    };
    std::vector<Placed> placed;
    while (grid->count() > 0) {
        Placed entry{};
        // The position is read first because takeAt makes the grid forget it; index 0 is always
        // the next item, as the rest move up.
        grid->getItemPosition(0, &entry.row, &entry.column, &entry.rowSpan, &entry.columnSpan);
        entry.item = grid->takeAt(0);
        entry.alignment = entry.item->alignment();
        placed.push_back(entry);
    }
    // An emptied grid keeps its column count, so the message can span the full width.
    const int columns = grid->columnCount();
    for (const Placed& entry : placed) {
        grid->addItem(entry.item, entry.row + 1, entry.column, entry.rowSpan, entry.columnSpan,
                      entry.alignment);
    }
    auto* line = new QLabel(message, &dialog);
    line->setObjectName(QStringLiteral("file-dialog-message"));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    grid->addWidget(line, 0, 0, 1, columns);
}

} // namespace ulv::design
