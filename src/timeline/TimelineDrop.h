#pragma once

// What a period card accepts from a drop: local files and folders (from the file manager) or the
// program's own photo payloads ("ulv-photo:", "ulv-staging:"). File managers put the files' URLs
// into the text too, so local file URLs win over the text; a drop of remote URLs or of any other
// text is refused. Main thread (QMimeData).

#include <QMimeData>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

struct TimelineDrop
{
    // Local files in their dropped order; empty when the drop carries a payload instead.
    std::vector<std::filesystem::path> files;
    // The payload texts, handed unparsed to the store's drop handler.
    std::vector<std::string> payloads;
};

// None when the card must refuse the drop.
std::optional<TimelineDrop> readTimelineDrop(const QMimeData& data);

} // namespace ulv
