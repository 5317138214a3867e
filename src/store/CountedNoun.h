#pragma once

// Counts written out for the user with the noun that agrees with them. Any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace ulv {

// The count and the words that follow it, singular only for one: "1 archivo encontrado",
// "0 archivos encontrados". A verb belongs in the words when it agrees with the count too.
std::string countedNoun(std::int64_t count, std::string_view one, std::string_view many);

} // namespace ulv
