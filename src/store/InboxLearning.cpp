/*
 * Writes the learned placements as one JSON object, reads them back, and derives the folder
 * strings they are grouped by. The encoder and the decoder name the same keys, so a key changed in
 * one must change in the other. Change records and inbox photos both get their folder key from the
 * standardized parent path, so files of the same folder meet under one string.
 */
#include "store/InboxLearning.h"

#include "organizer/MoveChecks.h"

#include "catalog/PhotoDateCache.h"
#include "store/Bookmark.h"

namespace ulv {

std::string PlacementSuggestion::id() const
{
    // The day and the precision are left out: for one folder, 3 May 2024 and 20 May 2024 both give
    // an id ending in "|2024-05".
    return sourceFolder + "|" + PhotoDateCache::shared().formatDisplayDate(date, "yyyy-MM");
}

void encode(json::JsonWriter& out, const InboxLearning& value)
{
    out.startObject();
    out.member("enabled", value.enabled);
    out.key("placements");
    out.startArray();
    for (const LearnedPlacement& placement : value.placements) {
        out.startObject();
        out.member("count", placement.count);
        out.member("created", placement.created);
        out.member("date", placement.date);
        out.optionalMember("groupName", placement.groupName);
        out.member("id", placement.id);
        out.member("precision", rawValue(placement.precision));
        out.member("sourceFolder", placement.sourceFolder);
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

InboxLearning decodeInboxLearning(const json::Value& v)
{
    const json::ObjectReader r(v, "InboxLearning");
    InboxLearning learning;
    learning.enabled = r.boolean("enabled");
    // Entries are appended in file order, which carries the oldest-first order of the placements
    // through a save and a load.
    for (const json::Value& item : r.array("placements").GetArray()) {
        const json::ObjectReader p(item, "LearnedPlacement");
        LearnedPlacement placement;
        placement.id = p.uuid("id");
        placement.sourceFolder = p.string("sourceFolder");
        placement.date = p.date("date");
        const auto precision = dropPrecisionFromRaw(p.string("precision"));
        // One unknown precision rejects the whole document, not just its entry; the dereference
        // below relies on fail throwing.
        if (!precision) {
            p.fail("precision", "precisión desconocida");
        }
        placement.precision = *precision;
        placement.count = p.integer("count");
        placement.groupName = p.optString("groupName");
        placement.created = p.date("created");
        learning.placements.push_back(std::move(placement));
    }
    return learning;
}

std::map<std::string, std::vector<ChangeRecord>>
groupRecordsByFolder(const std::vector<ChangeRecord>& records)
{
    std::map<std::string, std::vector<ChangeRecord>> groups;
    for (const ChangeRecord& record : records) {
        // The first record of a folder creates its list; no records give an empty map.
        groups[standardizedPath(record.source.parent_path()).string()].push_back(record);
    }
    return groups;
}

std::string inboxPhotoFolder(const PhotoAsset& photo, const std::filesystem::path& inboxFolder)
{
    // The parent is taken after joining, so subfolders keep their own key: "a/b.jpg" in the inbox
    // "/in" gives "/in/a".
    return standardizedPath((inboxFolder / photo.relativePath).parent_path()).string();
}

} // namespace ulv
