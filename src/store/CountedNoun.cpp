/*
 * Joins number and words with one space; -1 takes the plural, like 0.
 */
#include "store/CountedNoun.h"

namespace ulv {

std::string countedNoun(std::int64_t count, std::string_view one, std::string_view many)
{
    std::string text = std::to_string(count);
    text += ' ';
    text += count == 1 ? one : many;
    return text;
}

} // namespace ulv
