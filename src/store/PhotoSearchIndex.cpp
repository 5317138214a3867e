#include "store/PhotoSearchIndex.h"

#include "catalog/StorySearch.h"
#include "store/ParallelPositions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace ulv {
namespace {

void appendField(std::string& key, std::string_view field)
{
    key += field;
    key += '\x1f';
}

void appendNumber(std::string& key, const std::optional<double>& value)
{
    if (value) {
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, *value);
        key.append(digits, written.ptr);
    }
    key += '\x1f';
}

// Every input of searchableText(): the file name (inside the relative path), the personal texts,
// camera, coordinates, capture text (which also gives the formatted date), kind and story titles.
// Written into a reused buffer, so that checking an unchanged photo allocates nothing.
void writeSearchKey(std::string& key, const PhotoAsset& photo, std::string_view storyTitles)
{
    key.clear();
    appendField(key, photo.relativePath);
    appendField(key, photo.personal.title);
    appendField(key, photo.personal.notes);
    appendField(key, photo.personal.place);
    for (const std::string& tag : photo.personal.tags) {
        key += tag;
        key += '\x1e';
    }
    key += '\x1f';
    for (const std::string& person : photo.personal.people) {
        key += person;
        key += '\x1e';
    }
    key += '\x1f';
    appendField(key, photo.original.make ? std::string_view(*photo.original.make) : std::string_view());
    appendField(key, photo.original.model ? std::string_view(*photo.original.model) : std::string_view());
    appendField(key, photo.original.lens ? std::string_view(*photo.original.lens) : std::string_view());
    appendNumber(key, photo.original.latitude);
    appendNumber(key, photo.original.longitude);
    if (photo.original.captureText) {
        key += '1';
        appendField(key, *photo.original.captureText);
    } else {
        appendField(key, "0");
    }
    appendField(key, photo.kind);
    key += storyTitles;
}

} // namespace

void PhotoSearchIndex::update(const Catalog& catalog, std::uint64_t revision)
{
    if (m_revision == revision) {
        return;
    }
    const std::vector<PhotoAsset>& assets = catalog.assets;
    const std::unordered_map<Uuid, std::string> titles = storyTitlesByPhoto(catalog);
    // Each photo's story titles, looked up once.
    const std::string noTitles;
    std::vector<const std::string*> titlesAt(assets.size(), &noTitles);
    for (std::size_t i = 0; i < assets.size() && !titles.empty(); ++i) {
        if (const auto found = titles.find(assets[i].id); found != titles.end()) {
            titlesAt[i] = &found->second;
        }
    }

    // The previous entry of each photo: the one at its position when the id matches there, else the
    // first with its id. The table of ids is built only when photos moved: most updates follow an
    // edit that keeps every photo in place.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> previous(assets.size(), kNone);
    std::optional<std::unordered_map<Uuid, std::size_t>> previousPositions;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (i < m_entries.size() && m_entries[i].id == assets[i].id) {
            previous[i] = i;
            continue;
        }
        if (!previousPositions) {
            previousPositions.emplace();
            previousPositions->reserve(m_entries.size());
            for (std::size_t p = 0; p < m_entries.size(); ++p) {
                previousPositions->try_emplace(m_entries[p].id, p);
            }
        }
        if (const auto found = previousPositions->find(assets[i].id); found != previousPositions->end()) {
            previous[i] = found->second;
        }
    }

    // Which previous texts still hold: the key of every photo is compared with its previous entry's,
    // on several threads, each writing only its own slot. A photo whose key differs keeps its new
    // key in its new entry.
    std::vector<Entry> next(assets.size());
    std::vector<std::uint8_t> unchanged(assets.size(), 0);
    forEachPosition(m_pool, assets.size(), [&](std::size_t i) {
        // Reused per thread, so that checking an unchanged photo allocates nothing.
        thread_local std::string key;
        writeSearchKey(key, assets[i], *titlesAt[i]);
        if (previous[i] != kNone && m_entries[previous[i]].key == key) {
            unchanged[i] = 1;
        } else {
            next[i].key = key;
        }
    });

    // Taking the previous entries, in catalog order: two photos with one id (a damaged catalog)
    // never share an entry, the first one keeps it.
    std::vector<bool> reused(m_entries.size(), false);
    std::vector<std::size_t> toFold;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (unchanged[i] != 0 && !reused[previous[i]]) {
            reused[previous[i]] = true;
            next[i] = std::move(m_entries[previous[i]]);
            continue;
        }
        if (unchanged[i] != 0) {
            writeSearchKey(next[i].key, assets[i], *titlesAt[i]);
        }
        next[i].id = assets[i].id;
        toFold.push_back(i);
    }

    // Folding is the costly part: the first search of a library folds every photo.
    forEachPosition(m_pool, toFold.size(), [&](std::size_t k) {
        const std::size_t i = toFold[k];
        next[i].folded = foldedSearchableText(assets[i], *titlesAt[i]);
    });
    m_foldCount += toFold.size();
    m_entries = std::move(next);
    m_revision = revision;
}

} // namespace ulv
