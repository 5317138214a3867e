#pragma once

// The file name of every photo of a catalog with the digests of its loose keys
// (platform/LooseNames.h), kept between export checks: an export looks for the originals a drive
// could take a new file's name for, and making the keys of 100,000 accented names costs a good part
// of a second. A name's keys are made again only when its photo's file name changed.
//
// Not thread-safe: the store keeps one and uses it on its thread. An update with many names to key
// spreads them over a thread pool and waits for it: the catalog is not touched while it waits.

#include "catalog/CatalogRecords.h"
#include "platform/LooseNames.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QThreadPool;

namespace ulv {

class CatalogFileNames
{
public:
    // `pool` lends threads to large updates; none: everything on the calling thread.
    explicit CatalogFileNames(QThreadPool* pool = nullptr) : m_pool(pool) {}

    // Brings the names in line with the catalog. `revision` names the catalog's content: an update
    // with the revision of the previous one does nothing.
    void update(const Catalog& catalog, std::uint64_t revision);

    // The positions, in the catalog of the last update, of the photos whose file names are loosely
    // `name` (LooseName::matches).
    std::vector<std::size_t> looselyNamed(std::string_view name) const;

    // How many names the updates have keyed so far (observation for tests).
    std::size_t keyCount() const { return m_keyCount; }

private:
    struct Entry
    {
        std::string name;
        LooseName::Digests digests{};
    };

    QThreadPool* m_pool = nullptr;
    std::vector<Entry> m_entries; // by catalog position
    std::optional<std::uint64_t> m_revision;
    std::size_t m_keyCount = 0;
};

} // namespace ulv
