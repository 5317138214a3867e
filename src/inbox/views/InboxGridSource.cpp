/*
 * Feeds the inbox browser's grid from the model's groups, serving as both its data model and its
 * painter. Grid positions become photos through photoAt, and the tile methods build on it: they
 * derive the text and flags from tileFacts and leave the picture to m_thumbnails. Sizes and
 * painting share the same constants and fonts, so they have to change together. After a reload or
 * a scroll, a deferred pass tells the thumbnails which photos are still visible. When the groups
 * change, reload() has to be called so that the grid lays out again.
 */
#include "inbox/views/InboxGridSource.h"

#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/TextLine.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "inbox/InboxBrowserModel.h"
#include "inbox/InboxTexts.h"
#include "inbox/views/InboxColors.h"
#include "store/PhotoStore.h"

#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <unordered_set>

namespace ulv {

using namespace design;

namespace {

constexpr int kPadding = 6;
constexpr int kThumbnailHeight = 88;
constexpr int kSpacing = 5;
constexpr double kTileRadius = 15;
constexpr double kThumbnailRadius = 10;
constexpr int kMarkSide = 17;

QFont nameFont()
{
    // Shared by cellHeight and paintCell, as is statusFont, so the room reserved for a line
    // matches the text drawn in it.
    return uiFont(10, QFont::Medium);
}

QFont statusFont()
{
    return uiFont(8);
}

QFont headerFont()
{
    return uiFont(11, QFont::Medium);
}

// Where a tile's thumbnail sits in the tile.
QRect thumbnailRect(const QRect& tile)
{
    // Used for painting and for the cell key, so both see the same size: a tile 120 wide gives a
    // thumbnail of 108 by 88.
    return {tile.left() + kPadding, tile.top() + kPadding, tile.width() - 2 * kPadding, kThumbnailHeight};
}

int lineHeight(const QFont& font)
{
    return static_cast<int>(std::ceil(QFontMetricsF(font).height()));
}

// The selection mark: a filled accent circle with a white check.
void paintSelectionMark(QPainter& painter, const QRectF& rect, const QColor& accent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(accent);
    // The inset is half the 1.5 pen width, which keeps the whole outline inside the rectangle.
    painter.drawEllipse(rect.adjusted(0.75, 0.75, -0.75, -0.75));
    QPainterPath check;
    // The points are fractions of the rectangle, so the check scales with it. At 17 pixels a side
    // it starts at about (4.9, 8.8), turns at (7.5, 11.4) and ends at (12.2, 6.3).
    check.moveTo(rect.left() + rect.width() * 0.29, rect.top() + rect.height() * 0.52);
    check.lineTo(rect.left() + rect.width() * 0.44, rect.top() + rect.height() * 0.67);
    check.lineTo(rect.left() + rect.width() * 0.72, rect.top() + rect.height() * 0.37);
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
    painter.restore();
}

} // namespace

// The grid is the QObject parent and so owns this source; the reference m_grid therefore stays
// valid for as long as the source is in use.
InboxGridSource::InboxGridSource(InboxBrowserModel& model, SectionedGrid& grid)
    : QObject(&grid), m_model(model), m_grid(grid), m_thumbnails(model.store())
{
    SectionedGridMetrics metrics;
    metrics.minimumColumnWidth = 120;
    metrics.maximumColumnWidth = 180;
    metrics.columnSpacing = 10;
    metrics.rowSpacing = 10;
    metrics.headerSpacing = 8;
    metrics.sectionSpacing = 11;
    metrics.margins = QMargins(16, 0, 16, 16);
    grid.setMetrics(metrics);
    grid.setSource(this, this);
    // Repaints the whole viewport, because the signal is not traced back to a single tile here.
    connect(&m_thumbnails, &CellThumbnails::pictureArrived, &grid, [this] { m_grid.viewport()->update(); });
    connect(grid.verticalScrollBar(), &QScrollBar::valueChanged, this, &InboxGridSource::scheduleRetain);
}

void InboxGridSource::setShowsGroups(bool shows)
{
    // Only stores the flag. The grid is not told, so reload() has to follow for it to lay out
    // again.
    m_showsGroups = shows;
}

void InboxGridSource::reload()
{
    m_grid.reload();
    scheduleRetain();
}

void InboxGridSource::scheduleRetain()
{
    // Several requests in one turn of the event loop collapse into one: ten scroll steps before
    // the timer runs cause a single pass. The flag is cleared at the start of that pass, so a
    // later scroll can post the next one. With this object as the timer's context, the pass is
    // dropped if the source is destroyed first.
    if (m_retainPosted) {
        return;
    }
    m_retainPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_retainPosted = false;
        std::unordered_set<Uuid> shown;
        for (const GridItem item : m_grid.visibleItems()) {
            if (const PhotoAsset* photo = photoAt(item)) {
                shown.insert(photo->id);
            }
        }
        m_thumbnails.retain(shown);
    });
}

const PhotoAsset* InboxGridSource::photoAt(GridItem item) const
{
    const std::vector<InboxGroup>& groups = m_model.groups();
    // Hidden groups and positions out of range give null, so an item kept from before a change of
    // groups cannot index past the end. The callers rely on that null instead of checking the
    // range themselves.
    if (!m_showsGroups || item.section < 0 || item.section >= static_cast<int>(groups.size())) {
        return nullptr;
    }
    const InboxGroup& group = groups[static_cast<std::size_t>(item.section)];
    if (item.item < 0 || item.item >= static_cast<int>(group.photos.size())) {
        return nullptr;
    }
    return group.photos[static_cast<std::size_t>(item.item)];
}

std::optional<std::filesystem::path> InboxGridSource::sourceFile(const PhotoAsset& photo) const
{
    const PhotoStore& store = m_model.store();
    // With a staging root of /in and a relative path of a/1.jpg the tile reads /in/a/1.jpg. Inbox
    // mode without a root gives no path.
    if (m_model.inboxMode() && store.stagingRoot()) {
        return *store.stagingRoot() / photo.relativePath;
    }
    return std::nullopt;
}

int InboxGridSource::sectionCount() const
{
    // Reporting zero sections is what hides the groups: the item counts and the header methods
    // check their section against this number.
    return m_showsGroups ? static_cast<int>(m_model.groups().size()) : 0;
}

int InboxGridSource::itemCount(int section) const
{
    if (section < 0 || section >= sectionCount()) {
        return 0;
    }
    return static_cast<int>(m_model.groups()[static_cast<std::size_t>(section)].photos.size());
}

QMimeData* InboxGridSource::dragData(GridItem item) const
{
    const PhotoAsset* photo = photoAt(item);
    if (photo == nullptr) {
        return nullptr;
    }
    // Has no parent, so whoever receives it must take it over.
    auto* data = new QMimeData;
    data->setText(qtext(tilePayload(m_model.store().inboxSelection(), photo->id, m_model.inboxMode())));
    return data;
}

QMimeData* InboxGridSource::headerDragData(int section) const
{
    if (section < 0 || section >= sectionCount()) {
        return nullptr;
    }
    auto* data = new QMimeData;
    data->setText(
        qtext(groupPayload(m_model.groups()[static_cast<std::size_t>(section)].photos, m_model.inboxMode())));
    return data;
}

int InboxGridSource::cellHeight(int /*width*/) const
{
    // Adds up what paintCell stacks: two paddings, the thumbnail, two gaps and two lines of text.
    // With lines of 13 and 11 that is 12 + 88 + 10 + 24 = 134.
    return 2 * kPadding + kThumbnailHeight + 2 * kSpacing + lineHeight(nameFont()) + lineHeight(statusFont());
}

QByteArray InboxGridSource::cellKey(GridItem item, const CellState& /*state*/)
{
    const PhotoAsset* photo = photoAt(item);
    if (photo == nullptr) {
        return {};
    }
    const PhotoStore& store = m_model.store();
    const TileFacts facts = tileFacts(*photo, store.timelinePeriod());
    const auto& id = photo->id.bytes();
    // The key collects values that the tile's look depends on. Anything new that paintCell draws
    // from the photo or the store must be added here too, or a changed tile would keep its old
    // key. The id goes in with an explicit length, so zero bytes inside it do not cut it short.
    return CellKey()
        .add(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()))
        .add(m_thumbnails.pictureKey(thumbnailRect(m_grid.itemRect(item)).size(), kThumbnailRadius, *photo,
                                     false, m_grid.viewport()->devicePixelRatioF(), sourceFile(*photo)))
        .add(photo->state == AssetState::missing)
        .add(store.inboxSelection().contains(photo->id))
        .add(facts.inPeriod)
        .add(facts.conflict)
        .add(facts.fileName)
        .add(facts.statusText)
        .take();
}

void InboxGridSource::paintCell(QPainter& painter, const QRect& rect, GridItem item,
                                const CellState& /*state*/)
{
    const PhotoAsset* photo = photoAt(item);
    if (photo == nullptr) {
        return;
    }
    const QWidget* view = m_grid.viewport();
    // Looked up once: finding the appearance walks up the widget's ancestors.
    const std::optional<Appearance> look = appearanceOf(view);
    const PhotoStore& store = m_model.store();
    const TileFacts facts = tileFacts(*photo, store.timelinePeriod());
    const bool selected = store.inboxSelection().contains(photo->id);
    painter.setRenderHint(QPainter::Antialiasing);

    // The tile with its frame: magenta in the selected period, violet when selected, else a hairline.
    QColor frame = withOpacity(UlvaraPalette::hairline(look), 0.5);
    double frameWidth = 0.6;
    // The period is tested first, so a tile that is both in the period and selected gets the
    // accent frame, and only the mark shows its selection.
    if (facts.inPeriod) {
        frame = UlvaraPalette::accent.resolve(look);
        frameWidth = 2.5;
    } else if (selected) {
        frame = UlvaraPalette::violet.resolve(look);
        frameWidth = 1.5;
    }
    drawRoundedRectPicture(painter, rect, kTileRadius,
                           facts.inPeriod ? withOpacity(UlvaraPalette::accent.resolve(look), 0.04)
                                          : withOpacity(UlvaraPalette::surface.resolve(look), 0.65),
                           frame, frameWidth);

    const QRect thumbnail = thumbnailRect(rect);
    m_thumbnails.paint(painter, thumbnail, kThumbnailRadius, *photo, false, view, sourceFile(*photo));
    if (selected) {
        // Places the mark 5 pixels in from the top right corner. For a tile 120 wide at x = 0 the
        // thumbnail ends at x = 114, so the mark runs from 92 to 109. The + 1 is there because
        // QRect::right() is the last column inside.
        paintSelectionMark(
            painter, QRectF(thumbnail.right() + 1 - 5 - kMarkSide, thumbnail.top() + 5, kMarkSide, kMarkSide),
            UlvaraPalette::accent.resolve(look));
    }

    const int textLeft = rect.left() + kPadding;
    const int textWidth = rect.width() - 2 * kPadding;
    // For a tile with its top at 0 the name starts at 6 + 88 + 5 = 99, the position cellHeight
    // assumes.
    int y = thumbnail.bottom() + 1 + kSpacing;
    const QFont name = nameFont();
    painter.setPen(UlvaraPalette::ink.resolve(look));
    drawTextLine(painter, QRect(textLeft, y, textWidth, lineHeight(name)), qtext(facts.fileName), name,
                 Qt::ElideMiddle);
    y += lineHeight(name) + kSpacing;
    const QFont status = statusFont();
    painter.setPen(facts.conflict ? kWarningOrange.resolve(look) : UlvaraPalette::inkMuted.resolve(look));
    drawTextLine(painter, QRect(textLeft, y, textWidth, lineHeight(status)), qtext(facts.statusText), status);
}

int InboxGridSource::headerHeight(int /*section*/, int /*width*/) const
{
    // The floor of 14 leaves room for the 13 pixel folder symbol when the font is smaller: a line
    // of 12 gives 16, a line of 17 gives 19.
    return std::max(lineHeight(headerFont()), 14) + 2;
}

void InboxGridSource::paintHeader(QPainter& painter, const QRect& rect, int section, bool hovered)
{
    if (section < 0 || section >= sectionCount()) {
        return;
    }
    const InboxGroup& group = m_model.groups()[static_cast<std::size_t>(section)];
    const QWidget* view = m_grid.viewport();
    const QColor muted = UlvaraPalette::inkMuted.resolve(view);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered) {
        // The highlight reaches 6 pixels past the header at the sides and 1 above and below, into
        // the margins and spacing set in the constructor.
        fillRoundedRect(painter, QRectF(rect).adjusted(-6, -1, 6, 1), 7,
                        UlvaraPalette::accent.resolve(view, 0.05));
    }
    constexpr int kSymbolSide = 13;
    drawSymbol(painter, "folder", QRectF(rect.left(), rect.top(), kSymbolSide, rect.height()), kSymbolSide,
               muted);
    const QString count = QString::number(group.photos.size());
    const QFont countFont = uiFont(10);
    // The count is measured first because the title gets what remains. In a header from x = 16 to
    // 316 with a count 20 wide, the title starts at 36 and is 316 - 20 - 8 - 36 = 252 wide; in a
    // very narrow header the width stops at 0.
    const int countWidth = static_cast<int>(std::ceil(QFontMetricsF(countFont).horizontalAdvance(count)));
    painter.setPen(muted);
    drawTextLine(painter, QRect(rect.right() + 1 - countWidth, rect.top(), countWidth, rect.height()), count,
                 countFont, Qt::ElideNone, Qt::AlignRight | Qt::AlignVCenter);
    const int titleLeft = rect.left() + kSymbolSide + 7;
    const int titleWidth = std::max(0, rect.right() + 1 - countWidth - 8 - titleLeft);
    drawTextLine(painter, QRect(titleLeft, rect.top(), titleWidth, rect.height()), qtext(group.title),
                 headerFont());
}

QString InboxGridSource::toolTip(GridItem item, QPoint /*position*/) const
{
    const PhotoAsset* photo = photoAt(item);
    return photo == nullptr ? QString() : qtext(tileFacts(*photo, m_model.store().timelinePeriod()).helpText);
}

QString InboxGridSource::headerToolTip(int section) const
{
    return section >= 0 && section < sectionCount() ? QString::fromUtf8(kGroupHelp) : QString();
}

} // namespace ulv
