#pragma once

// Learned placements: where confirmed organisations put the files of each source folder, kept in
// learning.json of the library's feature folder and offered back as suggestions. Plain values and
// pure functions; any thread.

#include "catalog/CatalogRecords.h"
#include "organizer/OrganizerRecords.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

// One source folder of one confirmed organisation.
struct LearnedPlacement
{
    Uuid id;                  // the organisation's journal id; one placement per source folder
    std::string sourceFolder; // standardized path of the folder the moved files came from
    Date date;                // the plan's target
    DropPrecision precision = DropPrecision::day;
    std::int64_t count = 0;               // journal records whose source lay in that folder
    std::optional<std::string> groupName; // the plan's album name, exactly as given
    Date created;                         // the journal's creation time

    friend bool operator==(const LearnedPlacement&, const LearnedPlacement&) = default;
};

struct InboxLearning
{
    static constexpr std::size_t kPlacementLimit = 300;

    bool enabled = true;
    std::vector<LearnedPlacement> placements; // oldest first

    friend bool operator==(const InboxLearning&, const InboxLearning&) = default;
};

// A suggested destination period for the photos of one inbox folder; computed, never stored.
struct PlacementSuggestion
{
    std::string sourceFolder;
    Date date;
    DropPrecision precision = DropPrecision::day;
    std::int64_t examples = 0; // photos placed before from this folder into the same period
    std::vector<PhotoAsset> photos;
    std::string groupName; // empty when the newest placement has none

    // sourceFolder + "|" + the date as "yyyy-MM".
    std::string id() const;
};

void encode(json::JsonWriter& out, const InboxLearning& value);
// Throws json::JsonDecodeError (also for a missing "enabled" or "placements").
InboxLearning decodeInboxLearning(const json::Value& v);

// The journal's records by source folder (the source's parent, standardized), each list in journal
// order.
std::map<std::string, std::vector<ChangeRecord>>
groupRecordsByFolder(const std::vector<ChangeRecord>& records);

// The folder key of an inbox photo: the parent of inbox folder + relativePath, standardized.
std::string inboxPhotoFolder(const PhotoAsset& photo, const std::filesystem::path& inboxFolder);

} // namespace ulv
