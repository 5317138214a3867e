/*
 * Shows a sheet with a grid of the restorable photos and passes the clicked one's id to a
 * callback. One PhotoTiles object serves the grid as both model and delegate, rebuilding its photo
 * list when the store's catalog changes. The grid works with plain pointers to it, so its lifetime
 * is tied to the grid's destruction. The choice arrives through the callback after the sheet is
 * closed; closing without a click on a photo calls nothing.
 */
#include "restoration/views/RestorationChooser.h"

#include "design/SectionedGrid.h"
#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "photoviews/CellThumbnails.h"
#include "photoviews/PhotoThumbnail.h"
#include "restoration/RestorationRecipes.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ulv::restoration {

namespace {

using design::GridItem;

// Both heights add up to the fixed cell height of 120, whatever width the column gets.
constexpr int kPictureHeight = 100;
constexpr int kNameHeight = 20;

// The tiles: each photo's picture, rounded, with its name on one line under it.
class PhotoTiles : public design::SectionedGridModel, public design::SectionedGridDelegate
{
public:
    // The grid is the context object of both connections, so they end with it and do not call into
    // the tiles afterwards.
    PhotoTiles(design::SectionedGrid& grid, PhotoStore& store)
        : m_grid(grid), m_thumbnails(store), m_photos(restorablePhotos(store.catalog()))
    {
        QObject::connect(&m_thumbnails, &CellThumbnails::pictureArrived, &grid,
                         [this] { m_grid.viewport()->update(); });
        // The list points into the catalog, which every rescan replaces.
        QObject::connect(&store, &PhotoStore::catalogChanged, &grid, [this, &store] {
            // The list must be renewed before the reload, because the grid takes its item count
            // from it and the old pointers may no longer be valid.
            m_photos = restorablePhotos(store.catalog());
            m_grid.reload();
        });
    }

    const PhotoAsset* photoAt(GridItem item) const
    {
        // The item number is the index in the list; the section is ignored because there is just
        // one. A number outside the list gives null, which painting, tool tips and clicks each
        // check.
        return item.item >= 0 && item.item < static_cast<int>(m_photos.size())
                   ? m_photos[static_cast<std::size_t>(item.item)]
                   : nullptr;
    }

    int sectionCount() const override { return 1; }
    int itemCount(int) const override { return static_cast<int>(m_photos.size()); }
    int cellHeight(int) const override { return kPictureHeight + kNameHeight; }

    void paintCell(QPainter& painter, const QRect& rect, GridItem item, const design::CellState&) override
    {
        const PhotoAsset* photo = photoAt(item);
        if (!photo) {
            return;
        }
        const QRect picture(rect.x(), rect.y(), rect.width(), kPictureHeight);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(picture), 10, 10);
        // Rounds the picture's corners. The clip has to be undone by restore() before the name is
        // drawn, as the name lies outside it.
        painter.setClipPath(rounded);
        // A picture that comes in later triggers pictureArrived, and the repaint of the viewport
        // passes through here again.
        paintThumbnail(painter, picture, m_thumbnails.image(*photo, std::nullopt), *photo, false, false,
                       design::UlvaraPalette::inkMuted.resolve(&m_grid));
        painter.restore();
        painter.setPen(design::UlvaraPalette::ink.resolve(&m_grid));
        painter.setFont(design::uiFont(design::kCaptionSize));
        const QString name = QString::fromStdString(photo->displayName());
        // QRect::bottom() is the last row inside, so for a cell at y = 0 the line starts at 99 + 4
        // = 103 and its 16 rows end at 118, within the cell.
        const QRect line(rect.x(), picture.bottom() + 4, rect.width(), kNameHeight - 4);
        // Shortening in the middle keeps the beginning of the name and its extension readable.
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                         painter.fontMetrics().elidedText(name, Qt::ElideMiddle, line.width()));
    }

    QString toolTip(GridItem item, QPoint) const override
    {
        // Gives the full name, which the cell may have shortened.
        const PhotoAsset* photo = photoAt(item);
        return photo ? QString::fromStdString(photo->displayName()) : QString();
    }

private:
    design::SectionedGrid& m_grid;
    CellThumbnails m_thumbnails;
    // Points into the store's catalog without owning the photos, in the order the grid shows them.
    std::vector<const PhotoAsset*> m_photos;
};

} // namespace

void openRestorationChooser(QWidget* parent, PhotoStore& store, std::function<void(const Uuid&)> chosen)
{
    auto* sheet = new design::SheetFrame(parent, 740, 530);
    sheet->setObjectName(QStringLiteral("fotografiaParaRestaurar"));
    sheet->setWindowTitle(QStringLiteral("Fotografía para restaurar"));
    // Closing also deletes the sheet, and with it the grid and the connections made below.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout* column = sheet->column();
    column->setSpacing(16);
    column->setContentsMargins(24, 24, 24, 24);

    auto* header = new QHBoxLayout;
    header->addWidget(new design::UlvaraLabel(sheet->windowTitle(), design::uiFont(22, QFont::DemiBold)));
    header->addStretch(1);
    auto* close = new design::UlvaraButton(QStringLiteral("Cerrar"));
    close->setObjectName(QStringLiteral("cerrar"));
    header->addWidget(close);
    column->addLayout(header);

    auto* grid = new design::SectionedGrid;
    grid->setObjectName(QStringLiteral("fotosRestaurables"));
    design::SectionedGridMetrics metrics;
    // Columns vary between 120 and 180 pixels in width, while the picture height stays at 100.
    metrics.minimumColumnWidth = 120;
    metrics.maximumColumnWidth = 180;
    metrics.margins = QMargins(0, 0, 0, 0);
    grid->setMetrics(metrics);
    // This local pointer ends with the function; the copy held by the handler of the grid's
    // destroyed signal keeps the tiles alive after that.
    auto tiles = std::make_shared<PhotoTiles>(*grid, store);
    // The same object is passed twice, first as the model and then as the delegate.
    grid->setSource(tiles.get(), tiles.get());
    column->addWidget(grid, 1);
    // The tiles live as long as the grid.
    QObject::connect(grid, &QObject::destroyed, [tiles]() mutable { tiles.reset(); });
    QObject::connect(grid, &design::SectionedGrid::itemClicked, sheet,
                     [sheet, tiles = tiles.get(), chosen](GridItem item, bool, QPoint) {
                         if (const PhotoAsset* photo = tiles->photoAt(item)) {
                             // The id is copied before the sheet closes, so the callback does not
                             // depend on the list or the catalog entry behind the pointer. Closing
                             // first means that the callback runs with the chooser already
                             // dismissed.
                             const Uuid id = photo->id;
                             sheet->close();
                             chosen(id);
                         }
                     });
    QObject::connect(close, &QPushButton::clicked, sheet, &QWidget::close);
    sheet->present();
}

} // namespace ulv::restoration
