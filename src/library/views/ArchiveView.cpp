/*
 * Shows the library's photos grouped by folder, as a one-column grid in which the view is its own
 * model and delegate. A rebuild takes the visible photos from the store and groups them into
 * m_folders; counts, painting, tooltips and clicks then look rows up there by section and item.
 * Opening or closing a folder changes only a set of folder names, which is kept apart from the
 * groups and so outlives a rebuild. Catalog changes rebuild at once, other store changes through a
 * scheduled rebuild. The button rectangles are shared by painting, clicks and tooltips, so the
 * three agree.
 */
#include "library/views/ArchiveView.h"

#include "design/SheetParts.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "library/views/LibraryPainting.h"
#include "library/views/RebuildOnce.h"
#include "photoviews/CellThumbnails.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

// The picture's 45 pixels with 6 above and below, 57 in all; paintCell draws the picture with the
// same numbers.
constexpr int kRowHeight = 6 + 45 + 6;
constexpr int kHeaderHeight = 30;
constexpr int kButtonSide = 24;

// Builds the block above the folders. The two reference parameters hand back the label and the
// button that each rebuild updates; the other widgets need no later access and belong to the
// header.
QWidget* archiveHeader(PhotoStore& store, UlvaraLabel*& location, UlvaraButton*& reveal)
{
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* row = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(
        new UlvaraLabel(QStringLiteral("Tus archivos, en su carpeta"), uiFont(30, QFont::DemiBold)));
    location = new UlvaraLabel(QString(), uiFont(kCaptionSize), UlvaraPalette::inkMuted);
    location->setObjectName("archiveLocation");
    location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(location);
    row->addLayout(titles);
    row->addStretch();
    auto* choose = new UlvaraButton(QStringLiteral("Elegir carpeta…"), UlvaraButtonStyle{false, true});
    choose->setObjectName("archiveChooseFolder");
    // The header is the context object, so the connection ends with it. The store is captured by
    // reference and has to outlive the header.
    QObject::connect(choose, &QAbstractButton::clicked, header, [&store] { store.chooseLibraryFolder(); });
    row->addWidget(choose);
    reveal =
        new UlvaraButton(QStringLiteral("Abrir en el gestor de archivos"), UlvaraButtonStyle{false, true});
    reveal->setSymbol("folder");
    reveal->setObjectName("archiveOpenFolder");
    QObject::connect(reveal, &QAbstractButton::clicked, header,
                     [&store] { store.revealInFinder(std::nullopt); });
    row->addWidget(reveal);
    column->addLayout(row);

    auto* note =
        new UlvaraLabel(QStringLiteral("Esta vista refleja el gestor de archivos. Los Momentos, Eventos y "
                                       "Álbumes viven en tu organización personal."),
                        uiFont(kBodySize), UlvaraPalette::inkMuted);
    note->setWordWrap(true);
    column->addWidget(note);
    return header;
}

} // namespace

ArchiveView::ArchiveView(PhotoStore& store, QWidget* parent)
    : SectionedGrid(parent), m_store(store), m_thumbnails(new CellThumbnails(store, this))
{
    setObjectName("archiveView");
    SectionedGridMetrics metrics;
    metrics.minimumColumnWidth = 1;
    metrics.maximumColumnCount = 1;
    metrics.columnSpacing = 0;
    metrics.rowSpacing = 0;
    metrics.headerSpacing = 4;
    metrics.sectionSpacing = 20;
    metrics.margins = QMargins(28, 28, 28, 28);
    setMetrics(metrics);
    setTopWidget(archiveHeader(store, m_location, m_revealButton));
    // The view registers itself as model and delegate, so from here on the grid may call the
    // overrides below; the destructor takes this back.
    setSource(this, this);

    connect(m_thumbnails, &CellThumbnails::pictureArrived, viewport(), qOverload<>(&QWidget::update));
    connect(this, &SectionedGrid::headerClicked, this, [this](int section) {
        // The reference points into m_folders. That is fine here because setExpanded changes the
        // set of open folders, not the groups.
        const std::string& folder = m_folders[static_cast<std::size_t>(section)].folder;
        setExpanded(folder, !isExpanded(folder));
    });
    connect(this, &SectionedGrid::itemClicked, this,
            [this](GridItem item, bool, QPoint position) { rowClicked(item, position); });
    // The rows hold pointers to photo records, so a catalog change is answered immediately; a
    // delayed rebuild would leave time for a repaint through outdated pointers.
    connect(&store, &PhotoStore::catalogChanged, this, &ArchiveView::rebuild);
    // The loop works because the four signals have the same signature, so that the braced list has
    // a single element type. A signal with other parameters needs its own connect.
    for (const auto signal : {&PhotoStore::queryChanged, &PhotoStore::filterChanged, &PhotoStore::demoChanged,
                              &PhotoStore::destinationChanged}) {
        connect(&store, signal, this, &ArchiveView::scheduleRebuild);
    }
    // Fills the view at once, since no signal announces the state the store already has.
    rebuild();
}

ArchiveView::~ArchiveView()
{
    // Runs while the view's overrides still exist. The base class is destroyed later and must not
    // be left with pointers to a model and delegate that are already gone.
    setSource(nullptr, nullptr);
}

void ArchiveView::setExpanded(const std::string& folder, bool expanded)
{
    // A set of names, so opening an open folder or closing a closed one changes nothing in it. The
    // reload is needed because the folder's item count switches between 0 and its number of
    // photos.
    if (expanded) {
        m_expanded.insert(folder);
    } else {
        m_expanded.erase(folder);
    }
    reload();
}

void ArchiveView::scheduleRebuild()
{
    // The flag goes along with the callback and is cleared in rebuild, so the two functions have
    // to be changed together.
    scheduleRebuildOnce(this, m_rebuildPending, [this] { rebuild(); });
}

void ArchiveView::rebuild()
{
    // Cleared before the early return below, so that path too leaves the view ready to schedule
    // another rebuild.
    m_rebuildPending = false;
    // While another destination is shown, the groups are dropped rather than kept up to date. A
    // destination change schedules a rebuild, which fills them again on return, and the folders
    // that were open are open again because m_expanded is not cleared.
    if (m_store.destination() != Destination::files) {
        m_folders.clear();
        reload();
        return;
    }
    m_folders = groupByFolder(m_store.visiblePhotos());
    // The label shows the root's path when the store has one, and the demonstration text
    // otherwise.
    m_location->setText(m_store.root() ? QString::fromStdString(m_store.root()->string())
                                       : QStringLiteral("Carpeta de demostración"));
    m_revealButton->setEnabled(!m_store.demo());
    reload();
}

const PhotoAsset& ArchiveView::photoAt(GridItem item) const
{
    // Neither index is checked: the item must come from the grid's current content, that is, after
    // the reload that followed the last change of m_folders.
    return *m_folders[static_cast<std::size_t>(item.section)].photos[static_cast<std::size_t>(item.item)];
}

int ArchiveView::sectionCount() const
{
    return static_cast<int>(m_folders.size());
}

int ArchiveView::itemCount(int section) const
{
    const FolderGroup& group = m_folders[static_cast<std::size_t>(section)];
    // A closed folder reports no items but still counts as a section, so its header stays there to
    // be clicked open.
    return isExpanded(group.folder) ? static_cast<int>(group.photos.size()) : 0;
}

int ArchiveView::cellHeight(int /*width*/) const
{
    return kRowHeight;
}

QRect ArchiveView::openButtonRect(QSize row)
{
    // Relative to the row's own top left corner. In a row of 400 by 57 this button starts at x =
    // 400 - 48 - 8 = 344 and y = 33 / 2 = 16, ends at 368, and leaves 8 pixels before the other
    // one at 376.
    return {row.width() - 2 * kButtonSide - 8, (row.height() - kButtonSide) / 2, kButtonSide, kButtonSide};
}

QRect ArchiveView::revealButtonRect(QSize row)
{
    return {row.width() - kButtonSide, (row.height() - kButtonSide) / 2, kButtonSide, kButtonSide};
}

void ArchiveView::paintCell(QPainter& painter, const QRect& rect, GridItem item, const CellState& state)
{
    const PhotoAsset& photo = photoAt(item);
    const QWidget* widget = viewport();
    if (state.hovered || state.current) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(UlvaraPalette::ink.resolve(widget), 0.04));
        // The highlight reaches 6 pixels beyond the row on both sides, into the grid's margins, so
        // that it does not end flush with the picture and the button.
        painter.drawRoundedRect(QRectF(rect).adjusted(-6, 0, 6, 0), 8, 8);
    }
    m_thumbnails->paint(painter, QRect(rect.left(), rect.top() + 6, 65, 45), 6, photo, false, widget);

    const int textLeft = rect.left() + 65 + 15;
    // The button rectangles are relative to the row, while the painter uses the viewport's
    // coordinates, hence the shift by the row's corner.
    const QRect open = openButtonRect(rect.size()).translated(rect.topLeft());
    const QRect reveal = revealButtonRect(rect.size()).translated(rect.topLeft());
    int textRight = open.left() - 15;
    const bool missing = photo.state == AssetState::missing;
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (missing) {
        painter.setFont(uiFont(kCaptionSize));
        const QString text = QStringLiteral("Faltante");
        const int width = painter.fontMetrics().horizontalAdvance(text);
        painter.setPen(systemOrange.resolve(widget));
        painter.drawText(QRect(textRight - width, rect.top(), width, rect.height()), Qt::AlignVCenter, text);
        // The mark takes its width plus a gap of 15 from the text. In a row 400 wide starting at
        // 0, the text runs from 80 to 344 - 15 = 329; a mark 50 wide moves the end to 264.
        textRight -= width + 15;
    }
    // In a very narrow window the end can fall left of the start; the width is then 0 instead of
    // negative.
    const int lineWidth = std::max(0, textRight - textLeft);
    painter.setFont(uiFont(12));
    painter.setPen(UlvaraPalette::ink.resolve(widget));
    painter.drawText(
        QRect(textLeft, rect.top() + 11, lineWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(qtext(archiveRowName(photo)), Qt::ElideMiddle, lineWidth));
    painter.setFont(uiFont(10));
    painter.setPen(UlvaraPalette::inkMuted.resolve(widget));
    painter.drawText(
        QRect(textLeft, rect.top() + 30, lineWidth, 14), Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(qtext(archiveRowDetail(photo)), Qt::ElideRight, lineWidth));

    const QColor accent = UlvaraPalette::accent.resolve(widget);
    drawSymbol(painter, "arrow.up.left.and.arrow.down.right", QRectF(open), 15, accent);
    // A missing photo's folder symbol is dimmed because rowClicked ignores clicks on it. Opacity
    // is painter state, so it is set back to 1.0 afterwards, or whatever is drawn next would be
    // faded too.
    painter.setOpacity(missing ? 0.38 : 1.0);
    drawSymbol(painter, "folder", QRectF(reveal), 16, accent);
    painter.setOpacity(1.0);
}

int ArchiveView::headerHeight(int /*section*/, int /*width*/) const
{
    return kHeaderHeight;
}

void ArchiveView::paintHeader(QPainter& painter, const QRect& rect, int section, bool hovered)
{
    const FolderGroup& group = m_folders[static_cast<std::size_t>(section)];
    const QWidget* widget = viewport();
    const QColor accent = UlvaraPalette::accent.resolve(widget);
    const QColor muted = UlvaraPalette::inkMuted.resolve(widget);
    // The disclosure triangle turns down while the folder is open.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the middle of the triangle first, so that the rotation turns it in
    // place; the symbol's rectangle is therefore centred on 0, 0. save and restore keep the shift
    // and the rotation away from the rest of the header.
    painter.translate(rect.left() + 6, rect.center().y() + 0.5);
    if (isExpanded(group.folder)) {
        painter.rotate(90);
    }
    drawSymbol(painter, "chevron.right", QRectF(-6, -6, 12, 12), 11, hovered ? accent : muted);
    painter.restore();
    drawSymbol(painter, "folder", QRectF(rect.left() + 20, rect.top(), 16, rect.height()), 15, accent);
    painter.setFont(uiFont(14, QFont::Medium));
    painter.setPen(accent);
    painter.drawText(QRect(rect.left() + 44, rect.top(), rect.width() - 44, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, qtext(group.folder));
}

bool ArchiveView::headerIsClickable(int /*section*/) const
{
    return true;
}

void ArchiveView::paintSection(QPainter& painter, const QRect& rect, int /*section*/)
{
    // The divider after each section, halfway into the spacing below it.
    const int y = rect.bottom() + 1 + metrics().sectionSpacing / 2;
    // The line lies outside the rectangle passed in: with a spacing of 20, a section whose last
    // pixel row is 99 gets it at 99 + 1 + 10 = 110.
    painter.fillRect(QRect(rect.left(), y, rect.width(), 1), UlvaraPalette::hairline(viewport()));
}

QString ArchiveView::toolTip(GridItem item, QPoint position) const
{
    // The row's size is worked out from the viewport and the margins: a viewport 456 wide less 28
    // on each side gives 400. It has to equal the size of the painted row, or the tips would not
    // sit over the buttons.
    const QSize row(viewport()->width() - metrics().margins.left() - metrics().margins.right(), kRowHeight);
    if (openButtonRect(row).contains(position)) {
        return QStringLiteral("Abrir fotografía");
    }
    if (revealButtonRect(row).contains(position)) {
        return QStringLiteral("Mostrar en el gestor de archivos");
    }
    return qtext(archiveRowName(photoAt(item)));
}

void ArchiveView::rowClicked(GridItem item, QPoint position)
{
    const QSize row = itemRect(item).size();
    const PhotoAsset& photo = photoAt(item);
    // The position is relative to the row, like the button rectangles, so no shift is needed.
    // Opening works for a missing photo too, while revealing one does nothing, and a click
    // elsewhere in the row has no effect.
    if (openButtonRect(row).contains(position)) {
        m_store.focusPhoto(photo.id);
    } else if (revealButtonRect(row).contains(position) && photo.state != AssetState::missing) {
        m_store.revealInFinder(photo);
    }
}

} // namespace ulv
