#pragma once

// `PhotoThumbnail`: one catalog photo (or a video's first frame) with its edits, drawn through the
// shared renderer. It shows a placeholder until the picture arrives and whenever there is none
// (missing, damaged or unsupported originals, an offline library, an unreadable file), and loads
// again by itself whenever its load identity changes: another photo, checksum, edit, comparison
// switch, size, state, source file, or the library going offline or coming back.
//
// Main thread only. Renders run on the renderer's service; only the answer of the current load is
// ever shown.

#include "catalog/CatalogRecords.h"

#include <QColor>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QPainter;

namespace ulv {

class PhotoStore;

// What makes a thumbnail load again when it changes: the photo's id, checksum, every edit, the
// comparison and size switches, the state, the source file and whether the library is offline.
std::string thumbnailLoadIdentity(const PhotoAsset& photo, bool showOriginal, bool large,
                                  const std::optional<std::filesystem::path>& sourceURL, bool offline);

// The renderer's request for a thumbnail, as PhotoThumbnail makes it: the source file (or the photo's
// file in the library), its edits unless showOriginal. None when there is nothing to load (an
// original that is not available, an offline library without a source file).
std::optional<QFuture<QImage>> requestThumbnail(const PhotoStore& store, const PhotoAsset& photo, bool large,
                                                bool showOriginal,
                                                const std::optional<std::filesystem::path>& sourceURL);

// The dark ground under a thumbnail's picture or placeholder: black at 0.17.
inline QColor thumbnailGround()
{
    return QColor(0, 0, 0, 43);
}

// Draws a thumbnail into `rect` as PhotoThumbnail does: a dark ground, then the picture (filling
// the rectangle and cut, or whole when `fit`) or the placeholder in `placeholderColor`, with
// `caption` instead of its usual one when given. Clips to `rect`.
void paintThumbnail(QPainter& painter, const QRect& rect, const QImage& image, const PhotoAsset& photo,
                    bool fit, bool large, const QColor& placeholderColor, const QString& caption = {});

class PhotoThumbnail : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGridPixels = 600;
    static constexpr int kLargePixels = 2200;

    // fit: the whole picture inside the view (letterboxed), else the view filled and cut. large:
    // 2200 pixels and a caption under the placeholder, else 600. showOriginal: without the edits.
    // sourceURL: the file to read instead of the photo's file in the library (the inbox's files).
    PhotoThumbnail(PhotoStore& store, PhotoAsset photo, bool fit, bool large, bool showOriginal,
                   std::optional<std::filesystem::path> sourceURL, QWidget* parent = nullptr);
    ~PhotoThumbnail() override;

    const PhotoAsset& photo() const { return m_photo; }
    // A fresh copy of the photo (after a catalog change); reloads when the identity changed.
    void setPhoto(PhotoAsset photo);
    void setShowOriginal(bool showOriginal);
    void setFit(bool fit);
    bool fit() const { return m_fit; }
    void setSourceURL(std::optional<std::filesystem::path> sourceURL);

    // The picture shown now; null while the placeholder shows.
    const QImage& image() const { return m_image; }
    // What a large view's placeholder says under its symbol once a load has ended without a picture
    // because a library the photo's kind needs is missing ("Falta libheif: …"); empty otherwise, and
    // the placeholder then has its usual caption.
    const QString& missingReaderCaption() const { return m_missingReader; }

signals:
    // The picture arrived, or a load ended without one.
    void loadFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reloadIfChanged();
    void startLoad();
    void dropLoad();
    void findMissingReader();

    PhotoStore& m_store;
    PhotoAsset m_photo;
    bool m_fit;
    bool m_large;
    bool m_showOriginal;
    std::optional<std::filesystem::path> m_sourceURL;
    QImage m_image;
    QString m_missingReader;
    std::string m_loadedIdentity; // the identity of the running or finished load; empty: none
    std::unique_ptr<QFutureWatcher<QImage>> m_watcher;
};

} // namespace ulv
