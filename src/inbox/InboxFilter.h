#pragma once

// The four filters of the inbox scope and what each lets through, read from a photo's capture
// metadata. Plain values and pure functions; any thread (dates go through PhotoDateCache).

#include "catalog/CatalogRecords.h"

#include <array>
#include <optional>
#include <string_view>

namespace ulv {

// Declared in the order of the filter chips. The raw value is the Spanish title.
enum class InboxFilter
{
    all,
    dated,
    undated,
    conflicts,
};

inline constexpr std::array<InboxFilter, 4> kAllInboxFilters = {
    InboxFilter::all,
    InboxFilter::dated,
    InboxFilter::undated,
    InboxFilter::conflicts,
};

std::string_view title(InboxFilter filter);
// Exactly one of the four titles; any other text gives none.
std::optional<InboxFilter> inboxFilterFromTitle(std::string_view title);

// What the filters and the tiles read of a photo's dates.
struct CaptureDateFacts
{
    bool hasDate = false;    // the capture text parses
    bool conflict = false;   // the candidates disagree
    bool unverified = false; // dateMetadataVerified is present and false
};
CaptureDateFacts captureDateFacts(const PhotoAsset& photo);

// "Con fecha" and "Revisar fechas" never both hold; a photo without a date may be both "Sin fecha"
// and "Revisar fechas".
bool matches(InboxFilter filter, const CaptureDateFacts& facts);
bool matches(InboxFilter filter, const PhotoAsset& photo);

} // namespace ulv
