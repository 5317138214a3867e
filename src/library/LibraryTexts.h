#pragma once

// Texts the library and story screens share: dates shown with their "no date" fallback and the case
// changes of titles (the names and symbols of the story kinds are the catalog's). Any thread.

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulv {

inline constexpr std::string_view kNoCaptureDateText = "Sin fecha de captura";

// The date in the pattern (es_MX, UTC), or "Sin fecha de captura" without one.
std::string displayDateOrNone(const std::optional<Date>& date, std::string_view pattern);

// The text with its first character upper-cased and the rest unchanged.
std::string upperCasedFirst(std::string_view text);
// The whole text upper-cased.
std::string upperCased(std::string_view text);

// A count as a plain decimal integer.
std::string countText(std::int64_t count);

} // namespace ulv
