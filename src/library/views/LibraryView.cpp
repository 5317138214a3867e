/*
 * Shows the visible photos as a grouped grid under a toolbar, or a placeholder when there are
 * none. Toolbar choices take two paths: grouping and tile size are held here and applied directly,
 * while the filter goes to the store and returns as a signal. `rebuild` is where store state
 * becomes screen state: it groups the photos, hands the sections to the grid and refreshes the
 * toolbar. `m_grouped` stays behind as the record of what the grid shows, and header clicks are
 * resolved against it.
 */
#include "library/views/LibraryView.h"

#include "design/Hairline.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSegmentedControl.h"
#include "design/UlvaraSymbol.h"
#include "design/UlvaraSymbolButton.h"
#include "library/views/EmptyPhotos.h"
#include "library/views/LibraryPainting.h"
#include "library/views/PhotoGrid.h"
#include "library/views/RebuildOnce.h"
#include "store/PhotoStore.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

constexpr int kToolbarSpacing = 14;
constexpr int kToolbarMargin = 18;

bool showsPhotos(Destination destination)
{
    return destination == Destination::photos || destination == Destination::favorites;
}

} // namespace

// The order matters: the signals need the widgets of both build steps, the toolbar layout needs
// its rows, and `rebuild` writes into all of them. Connecting after the controls have their first
// values also keeps those from calling the handlers.
LibraryView::LibraryView(PhotoStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_toolbar(new QWidget(this))
{
    setObjectName("libraryView");
    buildToolbar();
    buildContent();
    connectSignals();
    updateToolbarLayout();
    rebuild();
}

void LibraryView::buildToolbar()
{
    // Count and demo mark share one widget, so the toolbar layouts can move and measure them as a
    // single item.
    m_count = new QWidget(m_toolbar);
    auto* countRow = new QHBoxLayout(m_count);
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->setSpacing(6);
    m_countText = new UlvaraLabel(QString(), uiFont(12, QFont::Medium), UlvaraPalette::inkMuted, m_count);
    m_countText->setObjectName("libraryCount");
    m_demoText = new UlvaraLabel(QStringLiteral("· Demo"), uiFont(11), UlvaraPalette::inkMuted, m_count);
    m_demoText->setObjectName("libraryDemo");
    countRow->addWidget(m_countText);
    countRow->addWidget(m_demoText);

    m_divider = new Divider(18, m_toolbar);

    QStringList groupings;
    for (const LibraryGrouping grouping : kAllLibraryGroupings) {
        groupings.push_back(qtext(title(grouping)));
    }
    m_groupingPicker = new UlvaraSegmentedControl(groupings, 272, m_toolbar, SegmentedLook::raised);
    m_groupingPicker->setObjectName("libraryGrouping");
    m_groupingPicker->setAccessibleName(QStringLiteral("Agrupar fotografías"));
    // The enum value serves as the segment index here, and a click maps the index back through
    // `kAllLibraryGroupings`, so that list must keep the enum's order. The filter list below has
    // the same rule.
    m_groupingPicker->setCurrentIndex(static_cast<int>(m_grouping));

    m_filterPicker = new QComboBox(m_toolbar);
    m_filterPicker->setObjectName("libraryFilter");
    m_filterPicker->setFixedWidth(130);
    m_filterPicker->setToolTip(QStringLiteral("Filtrar fotografías"));
    m_filterPicker->setAccessibleName(QStringLiteral("Filtrar fotografías"));
    for (const PhotoFilter filter : kAllPhotoFilters) {
        m_filterPicker->addItem(qtext(title(filter)));
    }

    m_tileSizeControl = new QWidget(m_toolbar);
    m_tileSizeControl->setToolTip(QStringLiteral("Tamaño de miniaturas"));
    auto* sizeRow = new QHBoxLayout(m_tileSizeControl);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(6);
    sizeRow->addWidget(
        new UlvaraSymbol("square.grid.3x3", 13, UlvaraPalette::inkMuted, QSize(13, 13), m_tileSizeControl));
    m_tileSlider = new QSlider(Qt::Horizontal, m_tileSizeControl);
    m_tileSlider->setObjectName("libraryTileSize");
    m_tileSlider->setAccessibleName(QStringLiteral("Tamaño de miniaturas"));
    // Set before the value, because a new slider ends at 99 and would cut the tile size down to
    // that. The limits match the clamp in `setTileSize`.
    m_tileSlider->setRange(150, 310);
    m_tileSlider->setValue(m_tileSize);
    m_tileSlider->setFixedWidth(78);
    sizeRow->addWidget(m_tileSlider);

    m_folderButton = new UlvaraSymbolButton("folder", 16, UlvaraPalette::inkMuted, QSize(18, 22), m_toolbar,
                                            SymbolButtonFeedback::accentWhileHovered);
    m_folderButton->setObjectName("libraryRevealFolder");
    m_folderButton->setToolTip(QStringLiteral("Mostrar carpeta de originales en el gestor de archivos"));
    m_folderButton->setAccessibleName(m_folderButton->toolTip());

    // The toolbar takes the width it is given and picks its layout for it; its one-row layout must
    // not hold the screen wide.
    m_toolbar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_tileSizeControl->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_toolbarRows = new QVBoxLayout(m_toolbar);
    m_toolbarRows->setContentsMargins(kToolbarMargin, 12, kToolbarMargin, 12);
    m_toolbarRows->setSpacing(10);
    // Both rows start empty and are filled by `updateToolbarLayout`; adding them to
    // `m_toolbarRows` gives them their owner.
    m_firstRow = new QHBoxLayout;
    m_secondRow = new QHBoxLayout;
    m_toolbarRows->addLayout(m_firstRow);
    m_toolbarRows->addLayout(m_secondRow);
}

void LibraryView::buildContent()
{
    m_content = new QStackedWidget(this);
    m_content->setObjectName("libraryContent");
    m_empty = new EmptyPhotos(m_store, m_content);
    m_grid = new PhotoGrid(m_store, m_content);
    SectionedGridMetrics metrics;
    // Gives the grid its starting column width; later changes go through `setTileSize`.
    metrics.minimumColumnWidth = m_tileSize;
    m_grid->setMetrics(metrics);
    m_duplicatesCaption = new UlvaraLabel(
        QStringLiteral("Coincidencias por contenido exacto. Esta vista conserva todos los archivos."),
        uiFont(kCaptionSize), UlvaraPalette::violetLabel);
    m_duplicatesCaption->setObjectName("libraryDuplicatesCaption");
    m_grid->setTopWidget(m_duplicatesCaption);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_grid);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolbar);
    column->addWidget(new Hairline(0.7, 0.5, this));
    column->addWidget(m_content, 1);
}

void LibraryView::connectSignals()
{
    connect(m_groupingPicker, &UlvaraSegmentedControl::activated, this,
            [this](int index) { setGrouping(kAllLibraryGroupings[static_cast<std::size_t>(index)]); });
    // `activated` fires on the user's choice only, so the `setCurrentIndex` in `rebuild` does not
    // send the filter back to the store.
    connect(m_filterPicker, &QComboBox::activated, this,
            [this](int index) { m_store.setFilter(kAllPhotoFilters[static_cast<std::size_t>(index)]); });
    connect(m_tileSlider, &QSlider::valueChanged, this, &LibraryView::setTileSize);
    connect(m_folderButton, &QAbstractButton::clicked, this, [this] { m_store.revealLibraryFolder(); });
    // The clicked index is looked up in `m_grouped`, which works because `rebuild` gives the grid
    // exactly one section per group, in the same order.
    connect(m_grid, &SectionedGrid::headerClicked, this, [this](int section) {
        const SectionHeader header =
            sectionHeader(m_grouped, m_grouped.sections[static_cast<std::size_t>(section)], m_grouping);
        if (header.jumpDate) {
            selectPeriod(m_store, m_grouping, *header.jumpDate);
        }
    });
    // A catalog change regroups at once, within the signal. The four below only schedule it, so
    // that changes arriving together can share one rebuild.
    connect(&m_store, &PhotoStore::catalogChanged, this, &LibraryView::rebuild);
    for (const auto signal : {&PhotoStore::queryChanged, &PhotoStore::filterChanged,
                              &PhotoStore::destinationChanged, &PhotoStore::demoChanged}) {
        connect(&m_store, signal, this, &LibraryView::scheduleRebuild);
    }
}

void LibraryView::setGrouping(LibraryGrouping grouping)
{
    if (grouping == m_grouping) {
        return;
    }
    m_grouping = grouping;
    m_groupingPicker->setCurrentIndex(static_cast<int>(grouping));
    rebuild();
}

// `m_tileSize` must be stored before the slider is moved, since `setValue` calls back into this
// method. Given 400, the size becomes 310, the slider reports 310, and that inner call stops at
// the equality test.
void LibraryView::setTileSize(int size)
{
    size = std::clamp(size, 150, 310);
    if (size == m_tileSize) {
        return;
    }
    m_tileSize = size;
    m_tileSlider->setValue(size);
    m_grid->setMinimumTileWidth(size);
}

void LibraryView::scheduleRebuild()
{
    scheduleRebuildOnce(this, m_rebuildPending, [this] { rebuild(); });
}

// Can be called at any time and starts over from the store's current state. The visible photos
// come as pointers, not copies.
void LibraryView::rebuild()
{
    // Lowered before the early return below, so a screen that is leaving can still schedule a
    // rebuild if it comes back to photos.
    m_rebuildPending = false;
    // Another section's screen takes this one's place soon; its photos are not worth reading.
    if (!showsPhotos(m_store.destination())) {
        // The grid lets go of its sections before the groups behind them are dropped. The toolbar
        // and the shown page stay as they were.
        m_grid->setSections({});
        m_grouped = {};
        return;
    }
    const std::vector<const PhotoAsset*> visible = m_store.visiblePhotos();
    m_grouped = groupPhotos(visible, m_grouping);

    std::vector<PhotoGridSection> sections;
    sections.reserve(m_grouped.sections.size());
    for (const PhotoSection& section : m_grouped.sections) {
        const SectionHeader header = sectionHeader(m_grouped, section, m_grouping);
        PhotoGridSection grid;
        const auto photos = m_grouped.photosOf(section);
        grid.photos.assign(photos.begin(), photos.end());
        PhotoSectionHeader painted;
        painted.title = qtext(header.title);
        painted.titleFont = uiFont(13, QFont::DemiBold);
        painted.count = QString::number(header.count);
        // The same test guards the click handler: a group without a jump date gets neither chevron
        // nor click.
        if (header.jumpDate) {
            painted.symbol = "chevron.right";
            painted.clickable = true;
            painted.toolTip = QStringLiteral("Seleccionar este periodo en Tiempo");
        }
        grid.header = painted;
        sections.push_back(std::move(grid));
    }
    m_grid->setSections(std::move(sections));

    m_countText->setText(qtext(photoCountText(static_cast<std::int64_t>(visible.size()))));
    m_demoText->setVisible(m_store.demo());
    m_folderButton->setEnabled(!m_store.demo());
    m_filterPicker->setCurrentIndex(static_cast<int>(m_store.filter()));
    m_duplicatesCaption->setVisible(m_store.filter() == PhotoFilter::duplicates);
    // The two widgets have different types, so one is cast to give the conditional a common
    // pointer type.
    m_content->setCurrentWidget(visible.empty() ? static_cast<QWidget*>(m_empty) : m_grid);
}

// Width the one-row layout needs: margins of 18 on both sides and five gaps of 14 between six
// items make 106, plus the items' size hints.
int LibraryView::wideToolbarWidth() const
{
    int width = 2 * kToolbarMargin + 5 * kToolbarSpacing;
    for (const QWidget* item : std::initializer_list<const QWidget*>{
             m_count, m_divider, m_groupingPicker, m_filterPicker, m_tileSizeControl, m_folderButton}) {
        width += item->sizeHint().width();
    }
    return width;
}

void LibraryView::updateToolbarLayout()
{
    const bool wide = width() >= wideToolbarWidth();
    // The rows are empty on the first call, so the count test makes that call build a layout
    // whatever `m_wide` holds. Later calls go on only when the width crosses the limit.
    if (wide == m_wide && m_firstRow->count() > 0) {
        return;
    }
    m_wide = wide;
    for (QHBoxLayout* row : {m_firstRow, m_secondRow}) {
        // Deleting a layout item leaves its widget alive as a child of the toolbar, ready to be
        // added to either row. `takeAt` returns null once the row is empty, which ends the loop.
        while (QLayoutItem* item = row->takeAt(0)) {
            delete item;
        }
    }
    if (wide) {
        m_firstRow->setSpacing(kToolbarSpacing);
        m_firstRow->addWidget(m_count);
        m_firstRow->addWidget(m_divider);
        m_firstRow->addWidget(m_groupingPicker);
        m_firstRow->addWidget(m_filterPicker);
        m_firstRow->addWidget(m_tileSizeControl);
        m_firstRow->addWidget(m_folderButton);
        m_firstRow->addStretch();
        m_divider->show();
    } else {
        m_firstRow->setSpacing(kToolbarSpacing);
        m_firstRow->addWidget(m_count);
        m_firstRow->addStretch();
        m_firstRow->addWidget(m_filterPicker);
        m_firstRow->addWidget(m_folderButton);
        m_secondRow->setSpacing(kToolbarSpacing);
        m_secondRow->addWidget(m_groupingPicker);
        m_secondRow->addStretch();
        m_secondRow->addWidget(m_tileSizeControl);
        // The divider is in neither row of the narrow layout, so it has to be hidden or it would
        // stay at its old place; the wide branch shows it again.
        m_divider->hide();
    }
}

// Runs on every resize, but the early return in `updateToolbarLayout` keeps this cheap while the
// layout stays the same.
void LibraryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateToolbarLayout();
}

} // namespace ulv
