/*
 * Brings metadata dates to one canonical text and compares the results. A value is trimmed, its
 * offset is set aside, its separators are unified, and it is then parsed and written back to prove
 * it is exact. Both functions parse through the shared PhotoDateCache, and the conflict check
 * expects the texts the first one makes.
 */
#include "catalog/CaptureCandidates.h"

#include "catalog/PhotoDateCache.h"
#include "platform/IcuDates.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ulv {
namespace {

// Values this long or longer may end in an offset such as "+02:00".
constexpr std::size_t kShortestWithOffset = 25;
constexpr std::size_t kCaptureTextLength = 19;

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// "+hh:mm" or "-hh:mm", nothing else.
bool isOffsetText(std::u32string_view text)
{
    return text.size() == 6 && (text[0] == U'+' || text[0] == U'-') && isAsciiDigit(text[1]) &&
           isAsciiDigit(text[2]) && text[3] == U':' && isAsciiDigit(text[4]) && isAsciiDigit(text[5]);
}

} // namespace

std::optional<CaptureDateCandidate> makeCaptureCandidate(std::optional<std::string_view> value,
                                                         std::string_view source,
                                                         std::optional<std::string_view> offsetTag)
{
    if (!value) {
        return std::nullopt;
    }
    // Lengths count characters, not bytes.
    const std::u32string trimmed = toUtf32(trimWhitespace(*value));
    const std::size_t length = trimmed.size();

    std::optional<std::string> offset;
    if (offsetTag) {
        offset = std::string(*offsetTag);
    }
    // An offset inside the value overrides the one from the tag. The tag's offset stays when the
    // value ends in neither "Z" nor a signed hh:mm.
    if (length > 0 && trimmed.back() == U'Z') {
        offset = "+00:00";
    } else if (length >= kShortestWithOffset) {
        const std::u32string_view tail = std::u32string_view(trimmed).substr(length - 6);
        if (isOffsetText(tail)) {
            offset = toUtf8(tail);
        }
    }

    // Length alone decides: "2024-05-01" has 10 characters and "20240501" has 8. Other text of
    // those lengths gets midnight appended too, and the checks below then reject it.
    const bool dateOnly = length == 10 || length == 8;

    std::u32string text;
    if (length == 8 && std::all_of(trimmed.begin(), trimmed.end(), isUnicodeNumber)) {
        text = trimmed.substr(0, 4) + U":" + trimmed.substr(4, 2) + U":" + trimmed.substr(6, 2);
    } else {
        text = trimmed.substr(0, kCaptureTextLength);
        std::replace(text.begin(), text.end(), U'T', U' ');
        std::replace(text.begin(), text.end(), U'-', U':');
    }
    if (dateOnly) {
        text += U" 00:00:00";
    }

    const std::string canonical = toUtf8(text);
    PhotoDateCache& cache = PhotoDateCache::shared();
    const std::optional<Date> parsed = cache.parseCaptureDate(canonical);
    if (!parsed) {
        return std::nullopt;
    }
    // The parser tolerates variants (a missing leading zero); only the canonical form is kept. The
    // text written back is not cached: a scan would fill the display cache with one-off keys.
    std::string written;
    cache.appendDisplayDate(written, *parsed, PhotoDateCache::kCaptureFormat);
    // With "2024:05:01 9:20:30" the hour would be written back as "09", so the texts differ and
    // there is no candidate.
    if (written != canonical) {
        return std::nullopt;
    }
    return CaptureDateCandidate{canonical, std::string(source), std::move(offset), dateOnly};
}

// Later candidates are compared with the first, not with one another; those that do not parse are
// skipped.
bool hasDateConflict(const std::vector<CaptureDateCandidate>& candidates)
{
    if (candidates.empty()) {
        return false;
    }
    PhotoDateCache& cache = PhotoDateCache::shared();
    const CaptureDateCandidate& reference = candidates.front();
    const std::optional<Date> referenceDate = cache.parseCaptureDate(reference.text);
    if (!referenceDate) {
        return false;
    }
    const AppCalendar calendar = appCalendar();
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const std::optional<Date> date = cache.parseCaptureDate(candidates[i].text);
        if (!date) {
            continue;
        }
        // A date-only reading stands at midnight, so comparing seconds would set it against a
        // 10:20 reading of the same day; only the days are compared.
        if (reference.dateOnly || candidates[i].dateOnly) {
            if (calendar.startOfDay(*referenceDate) != calendar.startOfDay(*date)) {
                return true;
            }
        } else if (std::abs(referenceDate->seconds - date->seconds) >= 1.0) {
            return true;
        }
    }
    return false;
}

} // namespace ulv
