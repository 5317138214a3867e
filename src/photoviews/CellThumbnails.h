#pragma once

// The pictures of painted grids, which draw many cells without a widget each (photo tiles, story
// cards, archive rows, the add-photos sheet, the inbox's tiles): the renderer's grid-sized
// thumbnails with the loading rules of PhotoThumbnail (requestThumbnail and its load identity). A
// cell asks while it paints and gets the picture once it is there; its first ask starts the load
// and pictureArrived() follows.
//
// A cell is served one of two ways. paint() draws the picture scaled once to the size and corner
// radius the cell draws it at, so that painting a cell is a single copy; only that scaled picture
// is kept, and a cell drawn at another size asks the renderer again (its cache answers) and shows
// the old picture stretched meanwhile. image() gives the grid-sized picture itself to a cell that
// draws it.
//
// Loads of cells that left the screen are withdrawn before their turn: those of painted cells when
// other cells have been painted for a moment without them, the others when the grid names the
// cells on screen (retain). A screen that stands still asks for nothing, so its loads all stay
// however long the renderer takes; and after a withdrawal the grid repaints (pictureArrived), so a
// cell that is still on screen asks again. At most kCapacity pictures are kept, those asked for
// longest ago go first.
//
// Main thread only; the renders run on the renderer's service.

#include "catalog/CatalogRecords.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QTimer>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class QPainter;
class QRect;
class QWidget;
template <typename T> class QFutureWatcher;

namespace ulv {

class PhotoStore;

class CellThumbnails : public QObject
{
    Q_OBJECT

public:
    // How many pictures are kept (about four screens of small tiles, some 50 MB at most).
    static constexpr std::size_t kCapacity = 240;

    explicit CellThumbnails(const PhotoStore& store, QObject* parent = nullptr);
    ~CellThumbnails() override;

    // Paints the photo into `rect` with corners of `radius`: the picture filling it (cut to it), or
    // with `fit` whole inside it, over black at 0.17; the placeholder while there is no picture.
    // The picture is read from `sourceURL` when given.
    void paint(QPainter& painter, const QRect& rect, double radius, const PhotoAsset& photo, bool fit,
               const QWidget* widget, const std::optional<std::filesystem::path>& sourceURL = std::nullopt);
    // What paint would draw into a cell of `size` at `ratio`, as a number that changes when that
    // changes: the picture's identity, or 0 for the placeholder. Counts as a paint of the cell (the
    // load starts, the request stays wanted).
    qint64 pictureKey(QSize size, double radius, const PhotoAsset& photo, bool fit, qreal ratio,
                      const std::optional<std::filesystem::path>& sourceURL = std::nullopt);

    // The grid-sized picture of the photo (read from `sourceURL` when given), or a null image while
    // it loads or when there is none.
    QImage image(const PhotoAsset& photo, const std::optional<std::filesystem::path>& sourceURL);
    // The photos on screen now: the loads of the others stop.
    void retain(const std::unordered_set<Uuid>& shown);

    // Whether the photo's scaled picture is here (tests and the benchmark).
    bool hasPicture(const PhotoAsset& photo,
                    const std::optional<std::filesystem::path>& sourceURL = std::nullopt) const;
    // How many loads are running.
    std::size_t pendingCount() const;

    // Withdraws the loads of painted cells that other cells have been painted for a moment without;
    // the timer calls it while loads run (tests call it too, between two paints).
    void withdrawUnseen();
    // Tests: the milliseconds the cells' asks are timed in, instead of the steady clock.
    void setClock(std::function<qint64()> clock);

signals:
    // A picture arrived, or loads were withdrawn: the grid repaints.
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
        Uuid photo;
        QImage image; // for a cell that draws it itself
        bool keepsImage = false;
        QPixmap picture; // scaled for a painted cell; null: none (yet)
        Shape pictureShape;
        std::optional<Shape> wanted; // as last painted
        qint64 lastAsked = 0;
        std::list<std::string>::iterator recency;
    };

    std::string identity(const PhotoAsset& photo,
                         const std::optional<std::filesystem::path>& sourceURL) const;
    Entry& entryFor(const PhotoAsset& photo, const std::optional<std::filesystem::path>& sourceURL);
    Entry& paintedEntry(const PhotoAsset& photo, const Shape& wanted,
                        const std::optional<std::filesystem::path>& sourceURL);
    void load(const std::string& key, Entry& entry, const PhotoAsset& photo,
              const std::optional<std::filesystem::path>& sourceURL);
    void arrive(const std::string& key);
    void drop(std::unordered_map<std::string, Entry>::iterator entry);
    void trim();

    const PhotoStore& m_store;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_recency; // most recently asked for first
    QElapsedTimer m_steady;
    std::function<qint64()> m_clock;
    qint64 m_lastAsked = 0; // the clock at the latest ask of any cell
    QTimer m_withdrawTimer;
};

} // namespace ulv
