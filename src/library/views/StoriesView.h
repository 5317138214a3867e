#pragma once

// `StoriesView`: the screen of "Momentos", "Eventos" and "Álbumes": the heading of the kind, the
// button that creates one, and the stories of the kind (filtered by the search text, newest first)
// as cards with their cover, title, proposal badge and caption. A click opens a story's page;
// dragging a card carries "ulv-moment:" (a Moment) or "ulv-story:"; photos and Moments dropped on a
// card go to the store's drop handling with that card's story. One screen serves the three sections
// and follows the store's section itself. Main thread.

#include "catalog/CatalogRecords.h"
#include "design/SectionedGrid.h"

#include <QPointer>

#include <string>
#include <vector>

namespace ulv {

class PhotoStore;
class CellThumbnails;

namespace design {
class UlvaraButton;
class UlvaraLabel;
} // namespace design

class StoriesView : public design::SectionedGrid,
                    public design::SectionedGridModel,
                    private design::SectionedGridDelegate
{
public:
    explicit StoriesView(PhotoStore& store, QWidget* parent = nullptr);
    ~StoriesView() override;

    StoryKind kind() const { return m_kind; }
    // The stories shown, in order (records of the store's catalog).
    const std::vector<const Story*>& stories() const { return m_stories; }
    // The new-story sheet, while it is open.
    QWidget* creatingSheet() const { return m_creating; }
    void startCreating();

    // The model: one section of cards, a card's drag, drops on cards.
    int sectionCount() const override { return 1; }
    int itemCount(int section) const override;
    QMimeData* dragData(design::GridItem item) const override;
    bool acceptsDrop(const QMimeData* mime) const override;
    bool drop(std::optional<design::GridItem> target, const QMimeData* mime) override;

private:
    // What a card shows, worked out once per catalog change.
    struct Card
    {
        const Story* story;
        const PhotoAsset* cover;
        QString caption;
    };

    int cellHeight(int width) const override;
    void paintCell(QPainter& painter, const QRect& rect, design::GridItem item,
                   const design::CellState& state) override;

    void rebuild();
    void scheduleRebuild();

    PhotoStore& m_store;
    StoryKind m_kind = StoryKind::moment;
    CellThumbnails* m_thumbnails;
    std::vector<const Story*> m_stories;
    std::vector<Card> m_cards;
    bool m_rebuildPending = false;
    design::UlvaraLabel* m_heading;
    design::UlvaraLabel* m_subheading;
    design::UlvaraButton* m_newButton;
    design::UlvaraLabel* m_invitation;
    QPointer<QWidget> m_creating;
};

} // namespace ulv
