/*
 * Holds one entry per photo, in catalog order, so a lookup can answer with catalog positions. An
 * update carries unchanged entries over and keys the rest through the pool; a lookup then compares
 * stored digests before names. Its positions fit only the catalog last given to update.
 */
#include "store/CatalogFileNames.h"

#include "store/ParallelPositions.h"

namespace ulv {
namespace {

std::string_view fileNameOf(std::string_view relativePath)
{
    const auto slash = relativePath.rfind('/');
    return slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
}

} // namespace

void CatalogFileNames::update(const Catalog& catalog, std::uint64_t revision)
{
    // Empty until the first update, so even revision 0 gets through then.
    if (m_revision == revision) {
        return;
    }
    const std::vector<PhotoAsset>& assets = catalog.assets;
    // Most updates follow an edit that keeps every photo and its path in place.
    std::vector<Entry> next(assets.size());
    std::vector<std::size_t> toKey;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const std::string_view name = fileNameOf(assets[i].relativePath);
        // Matched by position: a photo inserted at the front shifts the others, and their names
        // are keyed again.
        if (i < m_entries.size() && m_entries[i].name == name) {
            next[i] = std::move(m_entries[i]);
        } else {
            next[i].name = name;
            toKey.push_back(i);
        }
    }
    forEachPosition(m_pool, toKey.size(), [&](std::size_t k) {
        // toKey lists each position once, so no two calls write the same entry.
        Entry& entry = next[toKey[k]];
        entry.digests = LooseName(entry.name).digests();
    });
    m_keyCount += toKey.size();
    m_entries = std::move(next);
    m_revision = revision;
}

std::vector<std::size_t> CatalogFileNames::looselyNamed(std::string_view name) const
{
    const LooseName loose(name);
    const LooseName::Digests digests = loose.digests();
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const LooseName::Digests& theirs = m_entries[i].digests;
        bool shared = false;
        for (std::size_t k = 0; k < digests.size(); ++k) {
            shared = shared || digests[k] == theirs[k];
        }
        // An equal digest only nominates a name; the full comparison decides.
        if (shared && loose.matches(m_entries[i].name)) {
            positions.push_back(i);
        }
    }
    return positions;
}

} // namespace ulv
