#pragma once

// `PhotoDetail`: the screen of one photo or video, shown while the store's focused photo names a
// catalog photo. A header bar (stepping, capture date, favourite, edit, share, information), the
// picture (zoomable, comparable with the unedited picture) or the video player, and a side panel
// with the information panel or the edit panel. It follows the store by itself: every catalog
// change gives it the catalog's fresh copy of the focused photo, and another focused photo keeps the
// screen and its switches (the zoom and the player start again).
//
// Main thread only.

#include "catalog/CatalogRecords.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ulv {
namespace screens {
class ScreenRegistry;
struct ScreenContext;
} // namespace screens

class CopyDestinationChooser;
class EditPanel;
class InfoPanel;
class MoviePlayer;
class PhotoStore;
class PhotoThumbnail;
class ZoomArea;
namespace design {
class UlvaraButton;
class UlvaraLabel;
} // namespace design

class PhotoDetail : public QWidget
{
    Q_OBJECT

public:
    explicit PhotoDetail(PhotoStore& store, QWidget* parent = nullptr);
    ~PhotoDetail() override;

    // The save panel of the copy export (a dialog unless a test gives its own).
    void setCopyDestinationChooser(std::shared_ptr<CopyDestinationChooser> chooser);

    const std::optional<PhotoAsset>& photo() const { return m_photo; }
    bool information() const { return m_information; }
    bool editing() const { return m_editing; }
    bool compare() const { return m_compare; }
    bool exporting() const { return m_exporting; }
    double zoom() const;
    // Made the first time a movie is shown; holds the shown movie, if any.
    MoviePlayer* moviePlayer() const { return m_movie.get(); }
    PhotoThumbnail* picture() const { return m_picture; }

    void showAdjacentPhoto(int step);
    void toggleFavorite();
    void toggleEditing();
    void toggleInformation();
    void toggleZoom();
    void setCompare(bool compare);
    void startExport();
    void openShareSheet();

signals:
    // The private-sharing sheet is asked for; the store's selection already holds this photo.
    void shareRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader(QVBoxLayout* screen);
    void buildMedia(QVBoxLayout* screen);
    void connectSignals();
    void followStore();
    void photoChanged(bool anotherPhoto);
    void preparePlayer();
    bool makeMoviePlayerOnce();
    void refreshHeader();
    void refreshSidePanel();

    PhotoStore& m_store;
    std::optional<PhotoAsset> m_photo;
    bool m_information = true;
    bool m_editing = false;
    bool m_compare = false;
    bool m_exporting = false;
    std::shared_ptr<CopyDestinationChooser> m_chooser;

    QToolButton* m_previous;
    QToolButton* m_next;
    design::UlvaraLabel* m_date;
    QToolButton* m_favorite;
    design::UlvaraButton* m_edit;
    QToolButton* m_share;
    QToolButton* m_info;
    ZoomArea* m_zoomArea;
    PhotoThumbnail* m_picture = nullptr;
    QLabel* m_badge;
    QWidget* m_videoPane;
    QVBoxLayout* m_videoColumn;
    std::unique_ptr<MoviePlayer> m_movie;
    QWidget* m_sideLine;
    QScrollArea* m_side;
    EditPanel* m_editPanel;
    InfoPanel* m_infoPanel;
};

// The photo detail screen, for the main window's router.
QWidget* makePhotoDetailScreen(const screens::ScreenContext& context, QWidget* parent);
// Puts the photo detail screen into the registry.
void registerDetailScreens(screens::ScreenRegistry& screens);

} // namespace ulv
