#pragma once

// inbox-state.json: the inbox folder and the timeline position that survive a restart. Compact JSON;
// a file that lacks a required key, has a wrong type or an unknown precision does not decode.
// Plain values and pure coding; any thread.

#include "organizer/OrganizerRecords.h"
#include "platform/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulv {

struct InboxPreferences
{
    std::optional<std::string> bookmark; // bookmark bytes; Base64 in the file
    std::optional<std::string> lastPath; // the inbox folder's path
    Date anchor;
    std::optional<Date> periodStart;
    std::optional<DropPrecision> precision;
    bool inboxMode = true;
    std::int64_t scale = 4;

    friend bool operator==(const InboxPreferences&, const InboxPreferences&) = default;
};

std::string encodeInboxPreferences(const InboxPreferences& preferences);
// Throws json::JsonDecodeError.
InboxPreferences decodeInboxPreferences(std::string_view text);

} // namespace ulv
