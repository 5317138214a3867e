/*
 * Shows the stories of one kind as a grid of cards and is itself the grid's data source and cell
 * painter. `rebuild` reads the destination, the search text and the catalog from the store and
 * turns them into `m_stories` and `m_cards`, which the item count, clicks, drags, drops and
 * painting then read by index. Clicks and drops go back to the store, whose signals lead to the
 * next `rebuild`. The cards hold plain pointers to catalog records, so they have to be replaced
 * whenever the catalog changes.
 */
#include "library/views/StoriesView.h"

#include "design/Shapes.h"
#include "design/SheetParts.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "library/LibraryTexts.h"
#include "library/StoryLists.h"
#include "library/views/LibraryPainting.h"
#include "library/views/RebuildOnce.h"
#include "library/views/StoryForm.h"
#include "photoviews/CellThumbnails.h"
#include "store/PhotoStore.h"
#include "store/StoreTypes.h"

#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

constexpr double kCoverRatio = 1.6;
constexpr int kCardGap = 9;
constexpr int kTitleRow = 24;
constexpr int kCaptionRow = 14;

} // namespace

StoriesView::StoriesView(PhotoStore& store, QWidget* parent)
    : SectionedGrid(parent), m_store(store), m_thumbnails(new CellThumbnails(store, this))
{
    setObjectName("storiesView");
    SectionedGridMetrics metrics;
    metrics.minimumColumnWidth = 290;
    metrics.columnSpacing = 20;
    metrics.rowSpacing = 28;
    metrics.sectionSpacing = 24;
    metrics.margins = QMargins(28, 28, 28, 28);
    setMetrics(metrics);

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    m_heading = new UlvaraLabel(QString(), uiFont(30, QFont::DemiBold));
    m_heading->setObjectName("storiesHeading");
    m_subheading = new UlvaraLabel(QString(), uiFont(kBodySize), UlvaraPalette::inkMuted);
    titles->addWidget(m_heading);
    titles->addWidget(m_subheading);
    row->addLayout(titles);
    row->addStretch();
    m_newButton = new UlvaraButton(QString(), UlvaraButtonStyle{true, false});
    m_newButton->setSymbol("plus");
    m_newButton->setObjectName("storiesNew");
    connect(m_newButton, &QAbstractButton::clicked, this, &StoriesView::startCreating);
    row->addWidget(m_newButton, 0, Qt::AlignVCenter);
    setTopWidget(header);

    auto* invitationBox = new QWidget;
    auto* invitationColumn = new QVBoxLayout(invitationBox);
    // The section spacing is taken off the upper margin: 50 - 24 = 26 pixels above the text,
    // against 50 below it.
    invitationColumn->setContentsMargins(0, 50 - metrics.sectionSpacing, 0, 50);
    m_invitation = new UlvaraLabel(QString(), uiFont(kBodySize), UlvaraPalette::inkMuted);
    m_invitation->setObjectName("storiesInvitation");
    invitationColumn->addWidget(m_invitation);
    setBottomWidget(invitationBox);

    setSource(this, this);
    connect(m_thumbnails, &CellThumbnails::pictureArrived, viewport(), qOverload<>(&QWidget::update));
    connect(this, &SectionedGrid::itemClicked, this, [this](GridItem item, bool, QPoint) {
        m_store.setStoryID(m_cards[static_cast<std::size_t>(item.item)].story->id);
    });
    connect(this, &SectionedGrid::itemActivated, this, [this](GridItem item) {
        m_store.setStoryID(m_cards[static_cast<std::size_t>(item.item)].story->id);
    });
    // The cards point into the catalog, so its change is answered at once; waiting for the next
    // turn could let a paint or a click read records of the old catalog. The signals below leave
    // the records in place and can wait to be merged.
    connect(&store, &PhotoStore::catalogChanged, this, &StoriesView::rebuild);
    for (const auto signal : {&PhotoStore::queryChanged, &PhotoStore::destinationChanged}) {
        connect(&store, signal, this, &StoriesView::scheduleRebuild);
    }
    rebuild();
}

StoriesView::~StoriesView()
{
    // The model and delegate bases and the card vectors are destroyed before the SectionedGrid
    // base, so the grid must let go of them first.
    setSource(nullptr, nullptr);
}

void StoriesView::startCreating()
{
    // `m_creating` is a QPointer and turns null when the sheet is deleted, so a second click does
    // nothing while the sheet exists and works again afterwards.
    if (m_creating) {
        return;
    }
    m_creating = presentSheet(
        this, [this](SheetFrame& sheet) { StoryForm::fill(sheet, m_store, m_kind, std::nullopt); });
}

void StoriesView::scheduleRebuild()
{
    scheduleRebuildOnce(this, m_rebuildPending, [this] { rebuild(); });
}

void StoriesView::rebuild()
{
    m_rebuildPending = false;
    const std::optional<StoryKind> kind = storyKindFor(m_store.destination());
    if (!kind) {
        // Another section's screen takes this one's place soon.
        m_stories.clear();
        m_cards.clear();
        reload();
        return;
    }
    m_kind = *kind;
    const StoryListTexts texts = storyListTexts(m_kind);
    m_heading->setText(qtext(texts.heading));
    m_subheading->setText(qtext(texts.subheading));
    m_newButton->setText(qtext(texts.newButton));
    m_invitation->setText(qtext(texts.invitation));

    const Catalog& catalog = m_store.catalog();
    m_stories = listedStories(catalog, m_kind, m_store.query());
    // Covers run parallel to the stories: `covers[i]` belongs to `m_stories[i]`, and the loop
    // below relies on one entry for each story, null where there is no cover.
    const std::vector<const PhotoAsset*> covers = storyCovers(catalog, m_stories);
    m_cards.clear();
    m_cards.reserve(m_stories.size());
    for (std::size_t i = 0; i < m_stories.size(); ++i) {
        m_cards.push_back(Card{m_stories[i], covers[i], qtext(storyCardCaption(catalog, *m_stories[i]))});
    }
    // The list is already filtered, so the invitation also appears when the search text leaves no
    // story.
    bottomWidget()->setVisible(m_stories.empty());
    reload();
}

int StoriesView::itemCount(int /*section*/) const
{
    return static_cast<int>(m_cards.size());
}

QMimeData* StoriesView::dragData(GridItem item) const
{
    auto* mime = new QMimeData;
    mime->setText(qtext(storyPayload(*m_cards[static_cast<std::size_t>(item.item)].story)));
    return mime;
}

bool StoriesView::acceptsDrop(const QMimeData* mime) const
{
    // Only the prefix of the text is checked here; the rest is read when the drop happens. Cards
    // that carry "ulv-story:" are therefore refused as something to drop on another card.
    if (!mime->hasText()) {
        return false;
    }
    const QString text = mime->text();
    return text.startsWith(qtext(kPhotoPayload)) || text.startsWith(qtext(kMomentPayload));
}

bool StoriesView::drop(std::optional<GridItem> target, const QMimeData* mime)
{
    // A drop that hits no card has no story to receive it.
    if (!target) {
        return false;
    }
    // A copy: the drop changes the catalog, which replaces the cards.
    const Story story = *m_cards[static_cast<std::size_t>(target->item)].story;
    return dropOnStory(m_store, story, {mime->text().toStdString()});
}

int StoriesView::cellHeight(int width) const
{
    // Has to add up to the same rows that `paintCell` lays out. For a width of 290 the cover is
    // 181 high (181.25 cut off), and 9 + 24 + 9 + 14 for the gaps and the two text rows makes 237.
    return static_cast<int>(width / kCoverRatio) + kCardGap + kTitleRow + kCardGap + kCaptionRow;
}

void StoriesView::paintCell(QPainter& painter, const QRect& rect, GridItem item, const CellState& state)
{
    const Card& card = m_cards[static_cast<std::size_t>(item.item)];
    const Story& story = *card.story;
    const QWidget* widget = viewport();
    const QRect cover(rect.left(), rect.top(), rect.width(), static_cast<int>(rect.width() / kCoverRatio));
    if (card.cover != nullptr) {
        m_thumbnails->paint(painter, cover, 15, *card.cover, false, widget);
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        fillRoundedRect(painter, QRectF(cover), 15, UlvaraPalette::surface.resolve(widget));
        drawSymbol(painter, kindSymbol(story.kind), QRectF(cover), 30,
                   UlvaraPalette::inkMuted.resolve(widget));
    }
    // The current card wins over hovering: it gets the stronger outline (0.8) even while the
    // pointer is on it. The outline lies inside the cover, so it does not reach into the gaps.
    if (state.hovered || state.current) {
        painter.setRenderHint(QPainter::Antialiasing);
        strokeRoundedRectInside(
            painter, QRectF(cover), 15,
            withOpacity(UlvaraPalette::accent.resolve(widget), state.current ? 0.8 : 0.45), 2);
    }

    painter.setRenderHint(QPainter::TextAntialiasing);
    // QRect::bottom() is the last row inside the rectangle, hence the 1 before the gap.
    const int titleTop = cover.bottom() + 1 + kCardGap;
    int titleRight = rect.right();
    if (story.proposed) {
        const QString badge = QStringLiteral("Propuesto");
        painter.setFont(uiFont(9, QFont::Medium));
        const int width = painter.fontMetrics().horizontalAdvance(badge) + 16;
        const int height = painter.fontMetrics().height() + 8;
        // The capsule ends on the last column of the cell and is centred in the title row. With
        // `rect.right()` at 289 and a capsule 70 wide it starts at 220, and the title then has to
        // end at 212.
        const QRect capsule(rect.right() + 1 - width, titleTop + (kTitleRow - height) / 2, width, height);
        const QColor accent = UlvaraPalette::accent.resolve(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRoundedRect(painter, QRectF(capsule), height / 2.0, withOpacity(accent, 0.12));
        painter.setPen(accent);
        painter.drawText(capsule, Qt::AlignCenter, badge);
        titleRight = capsule.left() - 8;
    }
    painter.setFont(uiFont(18, QFont::DemiBold));
    painter.setPen(UlvaraPalette::ink.resolve(widget));
    // The title is elided to the room left of the badge, so a long title never runs under the
    // capsule.
    const int titleWidth = titleRight - rect.left();
    painter.drawText(QRect(rect.left(), titleTop, titleWidth, kTitleRow), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(qtext(story.title), Qt::ElideRight, titleWidth));
    painter.setFont(uiFont(kCaptionSize));
    painter.setPen(UlvaraPalette::inkMuted.resolve(widget));
    painter.drawText(QRect(rect.left(), titleTop + kTitleRow + kCardGap, rect.width(), kCaptionRow),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(card.caption, Qt::ElideRight, rect.width()));
}

} // namespace ulv
