#pragma once

// Thumbnails for a painted grid, which draws many of them without a widget each: the cell asks for
// the picture of its photo while it paints and gets it when it is there, or a null image while it
// loads (the load starts then). The grid says which photos are on screen after it scrolled: the
// loads of the others stop, and only the pictures asked for last are kept (the renderer's cache
// keeps more).
// Requests and drawing are those of PhotoThumbnail (requestThumbnail, paintThumbnail).
//
// Main thread only.

#include "catalog/CatalogRecords.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ulv {

class PhotoStore;

class GridThumbnails : public QObject
{
    Q_OBJECT

public:
    // `keep`: how many finished pictures stay, at least those of one screen of cells.
    explicit GridThumbnails(const PhotoStore& store, std::size_t keep = 240, QObject* parent = nullptr);
    ~GridThumbnails() override;

    // The grid-sized picture of the photo (read from `sourceURL` when given), or a null image while it
    // loads or when there is none.
    QImage image(const PhotoAsset& photo, const std::optional<std::filesystem::path>& sourceURL);
    // Whether the picture of the photo has been asked for and its load ended.
    bool finished(const PhotoAsset& photo, const std::optional<std::filesystem::path>& sourceURL) const;
    // The photos on screen now: the loads of the others stop, and finished pictures beyond `keep`
    // go, those asked for longest ago first.
    void retain(const std::unordered_set<Uuid>& shown);
    // How many loads are running.
    std::size_t loading() const;

signals:
    // A picture arrived: the grid repaints.
    void imageArrived();

private:
    struct Entry
    {
        QImage image;
        std::unique_ptr<QFutureWatcher<QImage>> watcher; // while loading
        Uuid photo;
        bool done = false;
        std::uint64_t asked = 0; // when it was last asked for
    };

    std::string identity(const PhotoAsset& photo,
                         const std::optional<std::filesystem::path>& sourceURL) const;

    const PhotoStore& m_store;
    std::size_t m_keep;
    std::uint64_t m_clock = 0;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace ulv
