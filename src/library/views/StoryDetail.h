#pragma once

// `StoryDetail`: the page of an open Moment, Event or Album. Its header (kind, title, dates and
// place, "Añadir fotografías", an Event's "Momentos" and the actions menu), the proposal row of a
// proposed Moment, the notes, the photo count with "Ver en Tiempo →", the cover, and the photos: a
// Moment's or Album's visible photos, or an Event's chronicle of Moments (oldest first, each with a
// time rail) and its own photos. Photos and Moments dropped anywhere on the page go to the store's
// drop handling. The page follows the catalog's version of its story; the router closes it when the
// story is gone. Main thread.

#include "catalog/CatalogRecords.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QMenu;
class QVBoxLayout;

namespace ulv {

class PhotoGrid;
class PhotoStore;
class PhotoThumbnail;

namespace design {
class UlvaraSymbolButton;
class UlvaraButton;
class UlvaraLabel;
} // namespace design

class StoryDetail : public QWidget
{
public:
    StoryDetail(PhotoStore& store, Story story, QWidget* parent = nullptr);

    const Story& story() const { return m_story; }
    PhotoGrid* grid() const { return m_grid; }
    // The actions menu, built as it opens (tests open it with this).
    QMenu* actionsMenu();
    // The sheet or confirmation open now, if any.
    QWidget* openSheet() const { return m_sheet; }

    void showEditForm();
    void showAddPhotos();
    void showMomentsPicker();
    void showMomentTool(bool split);
    void confirmRemoval();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void scheduleRefresh();
    void rebuildSections(const std::vector<const PhotoAsset*>& visible);
    void buildGrid();
    QWidget* buildRowsAbove();
    void connectSignals();

    PhotoStore& m_store;
    Story m_story;
    bool m_refreshPending = false;
    PhotoGrid* m_grid;
    std::vector<const PhotoAsset*> m_visible;

    design::UlvaraLabel* m_kind;
    design::UlvaraLabel* m_title;
    design::UlvaraLabel* m_period;
    design::UlvaraButton* m_addPhotos;
    design::UlvaraButton* m_momentsButton;
    design::UlvaraSymbolButton* m_actions;
    QMenu* m_menu;
    QWidget* m_proposalRow;
    design::UlvaraButton* m_acceptProposal;
    design::UlvaraLabel* m_notes;
    design::UlvaraLabel* m_photoCount;
    QAbstractButton* m_timelineLink;
    PhotoThumbnail* m_cover = nullptr;
    QWidget* m_noPhotos;
    QWidget* m_chronicleHeading;
    design::UlvaraButton* m_addMoments;
    QPointer<QWidget> m_sheet;
};

} // namespace ulv
