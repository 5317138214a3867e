/*
 * Shows the photos on offer as a grid in a sheet and turns clicks and menu choices into new
 * versions of the book. The book itself stays with the caller: the handlers fetch it through
 * `project`, alter a copy and hand that back through `changed`, after which a repaint reads the
 * new badge numbers. ChooserGrid is both the data and the painter of the grid and keeps pointers
 * into the store's catalog, which it fetches again whenever the catalog changes. The sheet deletes
 * itself on closing, and the grid's end releases ChooserGrid.
 */
#include "books/views/BookChooser.h"

#include "books/BookEditing.h"
#include "design/SectionedGrid.h"
#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "photoviews/CellThumbnails.h"
#include "photoviews/PhotoThumbnail.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ulv::books {

namespace {

using design::GridItem;

// Holds the grid by reference and is held by the grid as a raw pointer, so neither may be used
// after the other is gone; openBookChooser ties the two lifetimes together. Both connections use
// the grid as context, which cuts them when it is destroyed.
class ChooserGrid : public design::SectionedGridModel, public design::SectionedGridDelegate
{
public:
    ChooserGrid(design::SectionedGrid& grid, PhotoStore& store,
                std::function<const PhotoBookProject&()> project)
        : m_grid(grid), m_store(store), m_project(std::move(project)), m_thumbnails(store),
          m_offered(offeredPhotos(store))
    {
        // A picture can arrive after its cell was painted, so the visible cells are painted again
        // to pick it up.
        QObject::connect(&m_thumbnails, &CellThumbnails::pictureArrived, &grid,
                         [this] { m_grid.viewport()->update(); });
        // The list points into the catalog, which every rescan replaces.
        QObject::connect(&store, &PhotoStore::catalogChanged, &grid, [this] {
            // The new list must be in place before reload(), which would otherwise lead the grid
            // to counts and pointers of the old catalog.
            m_offered = offeredPhotos(m_store);
            m_grid.reload();
        });
    }

    // Returns null for an index outside the current list, which covers a negative item and one
    // left over from a longer list. The pointer is good until the next catalog change, so keep the
    // photo's id, not the pointer, across anything that runs the event loop.
    const PhotoAsset* photoAt(GridItem item) const
    {
        return item.item >= 0 && item.item < static_cast<int>(m_offered.size())
                   ? m_offered[static_cast<std::size_t>(item.item)]
                   : nullptr;
    }

    int sectionCount() const override { return 1; }
    int itemCount(int) const override { return static_cast<int>(m_offered.size()); }
    int cellHeight(int) const override { return 100; }

    void paintCell(QPainter& painter, const QRect& rect, GridItem item, const design::CellState&) override
    {
        const PhotoAsset* photo = photoAt(item);
        if (!photo) {
            return;
        }
        painter.save();
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect), 10, 10);
        painter.setClipPath(rounded);
        paintThumbnail(painter, rect, m_thumbnails.image(*photo, std::nullopt), *photo, false, false,
                       design::UlvaraPalette::inkMuted.resolve(&m_grid));
        // Ends the rounded clip before the badge is drawn, so the badge is not cut by it.
        painter.restore();
        // Numbers above 0 are places in the book; other photos get no badge. The book is asked for
        // at paint time, so a change needs a repaint and no copy kept here.
        if (const int badge = badgeNumber(m_project(), photo->id); badge > 0) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(design::uiFont(design::kCaptionSize, QFont::DemiBold));
            const QString text = QString::number(badge);
            // Width and height share this value, so the badge stays a circle: at least 24, or the
            // text plus 14 when that is wider. With a tile's right edge at 169 and a side of 24,
            // it starts at x = 169 - 5 - 24 = 140.
            const int side = std::max(24, painter.fontMetrics().horizontalAdvance(text) + 14);
            const QRect circle(rect.right() - 5 - side, rect.top() + 5, side, side);
            painter.setPen(Qt::NoPen);
            painter.setBrush(design::UlvaraPalette::accent.resolve(&m_grid));
            painter.drawEllipse(circle);
            painter.setPen(Qt::white);
            painter.drawText(circle, Qt::AlignCenter, text);
            painter.restore();
        }
    }

    QString toolTip(GridItem item, QPoint) const override
    {
        const PhotoAsset* photo = photoAt(item);
        return photo ? QString::fromStdString(photo->displayName()) : QString();
    }

private:
    design::SectionedGrid& m_grid;
    PhotoStore& m_store;
    std::function<const PhotoBookProject&()> m_project;
    CellThumbnails m_thumbnails;
    std::vector<const PhotoAsset*> m_offered;
};

} // namespace

// Uses one spacing for both columns and rows, so the gaps match in the two directions.
design::SectionedGridMetrics adaptiveGrid(int minimumWidth, int maximumWidth, int spacing, QMargins margins)
{
    design::SectionedGridMetrics metrics;
    metrics.minimumColumnWidth = minimumWidth;
    metrics.maximumColumnWidth = maximumWidth;
    metrics.columnSpacing = spacing;
    metrics.rowSpacing = spacing;
    metrics.margins = margins;
    return metrics;
}

// Changes reach the caller at once, so closing the sheet in another way than by "Listo" takes none
// of them back; it merely skips `done`.
void openBookChooser(QWidget* parent, PhotoStore& store, std::function<const PhotoBookProject&()> project,
                     std::function<void(PhotoBookProject)> changed, std::function<void()> done)
{
    auto* sheet = new design::SheetFrame(parent, 780, 560);
    sheet->setObjectName(QStringLiteral("selectorDeFotosDelLibro"));
    sheet->setWindowTitle(QStringLiteral("Fotografías del libro"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout* column = sheet->column();
    column->setSpacing(16);
    column->setContentsMargins(22, 22, 22, 22);

    auto* header = new QHBoxLayout;
    header->addWidget(new design::UlvaraLabel(sheet->windowTitle(), design::uiFont(22, QFont::DemiBold)));
    header->addStretch(1);
    auto* ready = new design::UlvaraButton(QStringLiteral("Listo"), {true, false});
    ready->setObjectName(QStringLiteral("listo"));
    header->addWidget(ready);
    column->addLayout(header);

    auto* hint = new design::UlvaraLabel(
        QStringLiteral(
            "Selecciona hasta 200 fotografías. El orden se conserva al añadirlas; usa el menú de cada "
            "foto para moverla al principio."),
        design::uiFont(design::kCaptionSize), design::UlvaraPalette::inkMuted);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* grid = new design::SectionedGrid;
    grid->setObjectName(QStringLiteral("fotosOfrecidas"));
    grid->setMetrics(adaptiveGrid(120, 170, 10, QMargins(0, 0, 0, 0)));
    auto source = std::make_shared<ChooserGrid>(*grid, store, project);
    grid->setSource(source.get(), source.get());
    column->addWidget(grid, 1);

    // The grid's source lives as long as the grid.
    QObject::connect(grid, &QObject::destroyed, [source]() mutable { source.reset(); });
    QObject::connect(grid, &design::SectionedGrid::itemClicked, grid,
                     [grid, source = source.get(), project, changed](GridItem item, bool, QPoint) {
                         if (const PhotoAsset* photo = source->photoAt(item)) {
                             // Works on a copy, since `project` gives a const reference to the
                             // caller's book. When togglePhoto returns false, nothing is sent and
                             // the caller saves nothing.
                             PhotoBookProject next = project();
                             if (togglePhoto(next, photo->id)) {
                                 changed(std::move(next));
                             }
                             // Repaints all visible cells, not just the clicked one: taking out
                             // the photo at place 3 also moves the numbers of those after it.
                             grid->viewport()->update();
                         }
                     });
    QObject::connect(grid, &design::SectionedGrid::contextMenuRequested, grid,
                     [grid, source = source.get(), project, changed](GridItem item, QPoint globalPosition) {
                         const PhotoAsset* photo = source->photoAt(item);
                         if (!photo) {
                             return;
                         }
                         // The menu runs the event loop, where a rescan may replace the photo's record.
                         const Uuid id = photo->id;
                         QMenu menu(grid);
                         QAction* front = menu.addAction(QStringLiteral("Mover al principio"));
                         front->setEnabled(badgeNumber(project(), id) > 0);
                         // A dismissed menu returns null, which does not match the action. The
                         // book is fetched again afterwards because it may have changed while the
                         // menu was open, and the copied id still names the photo even if its
                         // record was replaced.
                         if (menu.exec(globalPosition) == front) {
                             PhotoBookProject next = project();
                             if (moveToFront(next, id)) {
                                 changed(std::move(next));
                             }
                             grid->viewport()->update();
                         }
                     });
    QObject::connect(ready, &QPushButton::clicked, sheet, [sheet, done] {
        // Closing a widget with WA_DeleteOnClose defers its deletion to the event loop, so this
        // handler and its captured `done` are still alive for the next line.
        sheet->close();
        done();
    });
    sheet->present();
}

} // namespace ulv::books
