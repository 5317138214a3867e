#pragma once

// Names as a drive that takes them loosely might compare them. Each drive has a rule of its own
// (exFAT's and NTFS's tables of capitals, FAT's code page, HFS+'s decomposition, ext4's case
// folding), and none is known from here: this comparison is the loose end of all of them, so that
// among the names a folder lists, the ones a drive could take for a typed name are found. What the
// drive took a name for is decided from what the folder lists (platform/DestinationFolder.h), never
// from this comparison alone. Any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

// A name ready to be compared with many others. Two names are loosely the same when, without
// trailing dots and spaces, they are the same letter for letter in upper case or in lower case
// (each letter by its own simple mapping, after canonical composition), or the same after Unicode's
// full case folding with canonical decomposition. Bytes that are not UTF-8 compare as bytes, ASCII
// letters in either case.
class LooseName
{
public:
    explicit LooseName(std::string_view name);

    bool matches(std::string_view other) const;

    // Digests of the name's keys, for finding among many names the few that may match it without
    // making their keys again: names that match have at least one digest equal at the same place
    // (and names that do are still compared with matches()).
    using Digests = std::array<std::uint64_t, 4>;
    Digests digests() const;

private:
    struct Keys
    {
        std::u16string upper;
        std::u16string lower;
        std::u16string folded;
    };
    static std::optional<Keys> keysOf(std::string_view stripped);

    // Whether `other` has this name's ASCII digits in the same order: no rule here adds a digit,
    // drops one or changes one (no letter's case, folding or canonical decomposition holds one), so
    // names whose digits differ never match, and most names of a large folder are told apart by
    // their numbers without making their keys.
    bool sameDigits(std::string_view other) const;

    // What is left of a name that no rule here changes: each character's letters once decomposed and
    // folded, without their accents, every letter that a case mapping makes another one standing
    // for both ("ı" for "i"). Names whose skeletons differ never match, so that among many names
    // only the few that could are given their keys. Made from a table of the Latin, Greek, Cyrillic
    // and fullwidth characters; a name with any other character has none, and is compared whole.
    using Skeleton = std::vector<char32_t>;
    static std::optional<Skeleton> skeletonOf(std::string_view stripped);
    // False when `other` cannot have this name's skeleton: its characters after the last one the
    // table does not know, or before the first, differ from the skeleton's end or start.
    bool sameSkeleton(std::string_view other) const;

    std::string m_stripped;
    std::string m_digits;
    bool m_ascii = true;
    std::optional<Keys> m_keys; // none when the name is not UTF-8
    std::optional<Skeleton> m_skeleton;
};

inline bool looselySameNames(std::string_view a, std::string_view b)
{
    return LooseName(a).matches(b);
}

} // namespace ulv
