#pragma once

// Texts the library and story screens share: the names and symbols of the story kinds, dates shown
// with their "no date" fallback, and the case changes of titles. Any thread.

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulv {

inline constexpr std::string_view kNoCaptureDateText = "Sin fecha de captura";

// "Momento", "Evento", "Álbum".
std::string_view kindTitle(StoryKind kind);
// "momento", "evento", "álbum".
std::string_view kindTitleLowercase(StoryKind kind);
// The symbol of the kind: "square.stack.3d.up", "book.closed", "rectangle.stack".
std::string_view kindSymbol(StoryKind kind);

// The date in the pattern (es_MX, UTC), or "Sin fecha de captura" without one.
std::string displayDateOrNone(const std::optional<Date>& date, std::string_view pattern);

// The text with its first character upper-cased and the rest unchanged.
std::string upperCasedFirst(std::string_view text);
// The whole text upper-cased.
std::string upperCased(std::string_view text);

// A count as a plain decimal integer.
std::string countText(std::int64_t count);

} // namespace ulv
