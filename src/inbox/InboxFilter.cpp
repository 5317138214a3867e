/*
 * Sorts photos into the inbox filters in two steps: captureDateFacts reduces the metadata to three
 * flags, and matches tests a filter against those flags alone. A caller that already holds the
 * facts can test several filters without parsing the date again. The titles double as the text
 * form of a filter, and inboxFilterFromTitle reverses title.
 */
#include "inbox/InboxFilter.h"

#include "catalog/CaptureCandidates.h"
#include "catalog/PhotoDateCache.h"

namespace ulv {

std::string_view title(InboxFilter filter)
{
    switch (filter) {
    case InboxFilter::all:
        return "Todos";
    case InboxFilter::dated:
        return "Con fecha";
    case InboxFilter::undated:
        return "Sin fecha";
    case InboxFilter::conflicts:
        return "Revisar fechas";
    }
    return "Todos";
}

std::optional<InboxFilter> inboxFilterFromTitle(std::string_view text)
{
    // Searching through title keeps both directions in step, so a reworded title needs no second
    // change here.
    for (const InboxFilter filter : kAllInboxFilters) {
        if (title(filter) == text) {
            return filter;
        }
    }
    return std::nullopt;
}

CaptureDateFacts captureDateFacts(const PhotoAsset& photo)
{
    const OriginalMetadata& original = photo.original;
    CaptureDateFacts facts;
    facts.hasDate = captureDateOf(original.captureText).has_value();
    // A single candidate never conflicts: spare the check for the common photo.
    facts.conflict = original.captureCandidates && original.captureCandidates->size() > 1 &&
                     hasDateConflict(*original.captureCandidates);
    // An absent flag does not equal false, so a photo without this information is not counted as
    // unverified.
    facts.unverified = original.dateMetadataVerified == false;
    return facts;
}

// A photo with a date but conflicting candidates fails dated and passes conflicts. One with no
// date and unverified metadata passes both undated and conflicts, so the counts per filter can add
// up to more than the total.
bool matches(InboxFilter filter, const CaptureDateFacts& facts)
{
    switch (filter) {
    case InboxFilter::all:
        return true;
    case InboxFilter::dated:
        return facts.hasDate && !facts.conflict && !facts.unverified;
    case InboxFilter::undated:
        return !facts.hasDate;
    case InboxFilter::conflicts:
        return facts.conflict || facts.unverified;
    }
    return false;
}

bool matches(InboxFilter filter, const PhotoAsset& photo)
{
    return matches(filter, captureDateFacts(photo));
}

} // namespace ulv
