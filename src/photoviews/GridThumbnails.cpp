/*
 * Starts one load per load identity at the first ask and answers later asks from the stored entry,
 * whether or not its picture has come. An entry is either loading, with a watcher, or done,
 * perhaps with a null image. Entries are removed only in retain(), so the grid has to call it
 * regularly or the map keeps growing.
 */
#include "photoviews/GridThumbnails.h"

#include "photoviews/PhotoThumbnail.h"
#include "store/PhotoStore.h"

#include <algorithm>
#include <vector>

namespace ulv {

GridThumbnails::GridThumbnails(const PhotoStore& store, std::size_t keep, QObject* parent)
    : QObject(parent), m_store(store), m_keep(keep)
{}

GridThumbnails::~GridThumbnails()
{
    for (auto& [key, entry] : m_entries) {
        if (entry.watcher) {
            entry.watcher->disconnect(this);
            entry.watcher->future().cancel();
        }
    }
}

std::string GridThumbnails::identity(const PhotoAsset& photo,
                                     const std::optional<std::filesystem::path>& sourceURL) const
{
    return thumbnailLoadIdentity(photo, false, false, sourceURL, m_store.offline());
}

QImage GridThumbnails::image(const PhotoAsset& photo, const std::optional<std::filesystem::path>& sourceURL)
{
    const std::string key = identity(photo, sourceURL);
    const auto [found, inserted] = m_entries.try_emplace(key);
    Entry& entry = found->second;
    // A counter rather than a time: each ask gets its own number, so the order of asks has no
    // ties.
    entry.asked = ++m_clock;
    entry.photo = photo.id;
    if (!inserted) {
        return entry.image;
    }
    std::optional<QFuture<QImage>> request = requestThumbnail(m_store, photo, false, false, sourceURL);
    if (!request) {
        // Done without an image, so finished() tells the cell not to wait and retain() can evict
        // the entry.
        entry.done = true;
        return {};
    }
    entry.watcher = std::make_unique<QFutureWatcher<QImage>>();
    // Connected before setFuture so that an already finished future is not missed; the key is
    // looked up again because retain() may have erased the entry.
    connect(entry.watcher.get(), &QFutureWatcher<QImage>::finished, this, [this, key] {
        const auto loaded = m_entries.find(key);
        if (loaded == m_entries.end() || !loaded->second.watcher) {
            return;
        }
        const QFuture<QImage> future = loaded->second.watcher->future();
        if (future.resultCount() > 0) {
            loaded->second.image = future.result();
        }
        loaded->second.done = true;
        // Not deleted inside its own signal.
        loaded->second.watcher.release()->deleteLater();
        emit imageArrived();
    });
    entry.watcher->setFuture(*request);
    return {};
}

bool GridThumbnails::finished(const PhotoAsset& photo,
                              const std::optional<std::filesystem::path>& sourceURL) const
{
    const auto found = m_entries.find(identity(photo, sourceURL));
    // Also true when the load ended without a picture, which a null image alone can't tell from
    // one still loading.
    return found != m_entries.end() && found->second.done;
}

void GridThumbnails::retain(const std::unordered_set<Uuid>& shown)
{
    std::vector<std::pair<std::uint64_t, std::string>> finishedEntries;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        // An entry that is not done has a watcher, since image() sets one or the other, so it is
        // used without a null check.
        if (!entry->second.done && !shown.contains(entry->second.photo)) {
            // Scrolled away before its picture came: the renderer skips it if it has not started.
            entry->second.watcher->disconnect(this);
            entry->second.watcher->future().cancel();
            entry = m_entries.erase(entry);
            continue;
        }
        if (entry->second.done) {
            finishedEntries.emplace_back(entry->second.asked, entry->first);
        }
        ++entry;
    }
    // With 300 finished entries and 240 to keep, cut stands at 60 and the 60 lowest ask numbers
    // are erased; nth_element separates them without a full sort. Photos on screen get no
    // exemption here, so m_keep must cover a whole screen.
    if (finishedEntries.size() > m_keep) {
        const auto cut =
            finishedEntries.begin() + static_cast<std::ptrdiff_t>(finishedEntries.size() - m_keep);
        std::nth_element(finishedEntries.begin(), cut, finishedEntries.end());
        for (auto old = finishedEntries.begin(); old != cut; ++old) {
            m_entries.erase(old->second);
        }
    }
}

std::size_t GridThumbnails::loading() const
{
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                  [](const auto& entry) { return !entry.second.done; }));
}

} // namespace ulv
