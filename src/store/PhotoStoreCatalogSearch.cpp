// Searching the whole catalog, for the sheets that add photos to stories.

#include "catalog/StorySearch.h"
#include "store/PhotoStore.h"

namespace ulv {

std::vector<const PhotoAsset*> PhotoStore::catalogPhotosMatching(std::string_view query)
{
    requireOwnThread();
    const SearchQuery search(query);
    if (!search.matchesEverything()) {
        m_searchIndex.update(m_catalog, m_catalogRevision);
    }
    std::vector<const PhotoAsset*> matching;
    matching.reserve(m_catalog.assets.size());
    for (std::size_t i = 0; i < m_catalog.assets.size(); ++i) {
        if (search.matchesEverything() || search.matchesFoldedText(m_searchIndex.foldedText(i))) {
            matching.push_back(&m_catalog.assets[i]);
        }
    }
    return matching;
}

} // namespace ulv
