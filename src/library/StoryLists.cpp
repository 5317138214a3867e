/*
 * Selects, orders and describes stories for lists and cards by reading the catalog. Story and
 * photo results are pointers into the catalog's own vectors, so they hold only as long as those
 * vectors are left unchanged. A single cover is obtained through the batch version, which keeps
 * one rule for both. Only the drop function reaches the store, passing it the dropped texts in
 * turn.
 */
#include "library/StoryLists.h"
#include "store/CountedNoun.h"

#include "library/LibraryTexts.h"
#include "platform/IcuDates.h"
#include "store/PhotoStore.h"
#include "store/StoreTypes.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace ulv {

std::vector<const Story*> listedStories(const Catalog& catalog, StoryKind kind, std::string_view query)
{
    // Folded once here because every story of the loop is compared with the same query.
    const std::string foldedQuery = query.empty() ? std::string() : foldForSearch(query);
    std::vector<const Story*> listed;
    for (const Story& story : catalog.stories) {
        if (story.kind != kind) {
            continue;
        }
        if (!query.empty()) {
            const std::string text = story.title + " " + story.notes + " " + story.place;
            if (foldForSearch(text).find(foldedQuery) == std::string::npos) {
                continue;
            }
        }
        listed.push_back(&story);
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Story* a, const Story* b) {
        // Two undated stories compare as equal, and a dated one precedes an undated one. This
        // keeps the comparison a strict weak ordering, which the sort requires, and avoids reading
        // an empty start. Starts of none, day 5 and day 9 come out as 9, 5, none.
        if (!a->start || !b->start) {
            return a->start.has_value() && !b->start.has_value();
        }
        return *a->start > *b->start;
    });
    return listed;
}

StoryListTexts storyListTexts(StoryKind kind)
{
    StoryListTexts texts;
    switch (kind) {
    case StoryKind::moment:
        texts.heading = "Los fragmentos que importan";
        texts.subheading = "Propuestas para revisar e historias creadas por ti.";
        break;
    case StoryKind::event:
        texts.heading = "Capítulos de tu vida";
        texts.subheading = "Varios Momentos, una historia.";
        break;
    case StoryKind::album:
        texts.heading = "Tus propias colecciones";
        texts.subheading = "Temas que atraviesan cualquier fecha.";
        break;
    }
    texts.newButton = "Nuevo " + std::string(kindTitle(kind));
    texts.invitation = "Crea tu primer " + std::string(kindTitleLowercase(kind)) + " con el botón +.";
    return texts;
}

std::vector<const PhotoAsset*> storyCovers(const Catalog& catalog, std::span<const Story* const> stories)
{
    std::unordered_map<Uuid, std::size_t> positions;
    positions.reserve(catalog.assets.size());
    for (std::size_t i = 0; i < catalog.assets.size(); ++i) {
        // If two assets share an id, emplace keeps the first position and ignores the later one.
        positions.emplace(catalog.assets[i].id, i);
    }
    std::vector<const PhotoAsset*> covers;
    covers.reserve(stories.size());
    for (const Story* story : stories) {
        const std::unordered_set<Uuid> members = catalog.storyPhotoIDs(*story);
        std::optional<std::size_t> chosen;
        // A cover that left the story no longer stands for it.
        if (story->coverID && members.contains(*story->coverID)) {
            if (const auto found = positions.find(*story->coverID); found != positions.end()) {
                chosen = found->second;
            }
        }
        if (!chosen) {
            // The set iterates in no useful order, so the smallest position is searched for:
            // members at positions 7, 2 and 5 give 2 in whatever order they turn up.
            for (const Uuid& id : members) {
                if (const auto found = positions.find(id); found != positions.end()) {
                    chosen = chosen ? std::min(*chosen, found->second) : found->second;
                }
            }
        }
        // A story without a cover still adds a null entry, so that result i belongs to story i.
        covers.push_back(chosen ? &catalog.assets[*chosen] : nullptr);
    }
    return covers;
}

const PhotoAsset* storyCover(const Catalog& catalog, const Story& story)
{
    const Story* one[] = {&story};
    // One story in means exactly one entry out, possibly null, so front() has an element to
    // return.
    return storyCovers(catalog, one).front();
}

std::string storyCardCaption(const Catalog& catalog, const Story& story)
{
    const auto count = static_cast<std::int64_t>(catalog.storyPhotoIDs(story).size());
    if (story.kind == StoryKind::album) {
        return countedNoun(count, "fotografía", "fotografías");
    }
    return displayDateOrNone(story.start, "d MMM yyyy") + " · " + countedNoun(count, "foto", "fotos");
}

std::string storyPayload(const Story& story)
{
    return std::string(story.kind == StoryKind::moment ? kMomentPayload : std::string_view("ulv-story:")) +
           story.id.toString();
}

bool dropOnStory(PhotoStore& store, const Story& story, const std::vector<std::string>& texts)
{
    bool accepted = false;
    for (const std::string& text : texts) {
        // The call stands to the left of || on purpose. With the operands swapped,
        // short-circuiting would skip the remaining texts once one had been accepted.
        accepted = store.handleStoryDrop(text, story) || accepted;
    }
    return accepted;
}

} // namespace ulv
