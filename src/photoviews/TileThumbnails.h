#pragma once

// The pictures of painted cells (photo tiles, story cards, archive rows, the add-photos sheet): the
// renderer's grid-sized thumbnails, with the loading rules of PhotoThumbnail (its load identity, no
// load for originals that are not available, for an offline library or without a file), scaled once
// to the size and corner radius a cell draws them at, so that painting a cell is a single copy. Only
// the scaled pictures are kept; a cell drawn at another size asks the renderer again (its cache
// answers) and shows the old picture stretched meanwhile. Requests for cells that left the screen
// before their turn are withdrawn.
//
// Main thread only; the renders run on the renderer's service.

#include "catalog/CatalogRecords.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QTimer>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

class QPainter;
class QRect;
class QWidget;
template <typename T> class QFutureWatcher;

namespace ulv {

class PhotoStore;

class TileThumbnails : public QObject
{
    Q_OBJECT

public:
    // How many pictures are kept (about four screens of small tiles, some 50 MB at most).
    static constexpr std::size_t kCapacity = 240;

    explicit TileThumbnails(PhotoStore& store, QObject* parent = nullptr);
    ~TileThumbnails() override;

    // Paints the photo into `rect` with corners of `radius`: the picture filling it (cut to it), or
    // with `fit` whole inside it, over black at 0.17; the placeholder while there is no picture.
    // The first paint of a photo asks the renderer for it; pictureArrived() follows.
    void paint(QPainter& painter, const QRect& rect, double radius, const PhotoAsset& photo, bool fit,
               const QWidget* widget);

    // What paint would draw into a cell of `size` at `ratio`, as a number that changes when that
    // changes: the picture's identity, or 0 for the placeholder. Counts as a paint of the cell (the
    // load starts, the request stays wanted).
    qint64 pictureKey(QSize size, double radius, const PhotoAsset& photo, bool fit, qreal ratio);

    // Whether the photo's picture is here (tests and the benchmark).
    bool hasPicture(const PhotoAsset& photo) const;
    std::size_t pendingCount() const;

signals:
    void pictureArrived();

private:
    // How a cell draws a picture.
    struct Shape
    {
        QSize size;
        double radius = 0;
        bool fit = false;
        qreal ratio = 1;

        friend bool operator==(const Shape&, const Shape&) = default;
    };
    struct Entry
    {
        std::unique_ptr<QFutureWatcher<QImage>> watcher; // the running request
        QPixmap picture;                                 // null: none (yet)
        Shape pictureShape;
        Shape wanted; // as last painted
        qint64 lastPainted = 0;
        std::list<std::string>::iterator recency;
    };

    std::string identity(const PhotoAsset& photo) const;
    Entry& entryFor(const PhotoAsset& photo, const Shape& wanted);
    void load(const std::string& key, Entry& entry, const PhotoAsset& photo);
    void withdrawUnseen();
    void trim();

    PhotoStore& m_store;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_recency; // most recently painted first
    QElapsedTimer m_clock;
    QTimer m_withdrawTimer;
};

} // namespace ulv
