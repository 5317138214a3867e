#pragma once

// Confirmed face names become ordinary people of the photos. After every change of the face index,
// applyFaceNames writes into each photo's people the names of the named people whose confirmed faces
// are in it, and takes out the names it wrote there before and that no longer apply. Names the user
// typed by hand stay, unless face grouping had written the same name into that photo before: the
// index remembers per photo which names it wrote last (FaceLibrary::appliedNames).
//
// Name order wherever a list is made here: by code point after canonical composition, case-sensitive,
// each name once (two spellings of one composed text are one name).

#include "store/FeatureRecords.h"

#include <set>
#include <string>
#include <vector>

namespace ulv {
class FeatureLibrary;
class PhotoStore;
struct PersonalInfo;
} // namespace ulv

namespace ulv::faces {

struct NameOrder
{
    bool operator()(const std::string& a, const std::string& b) const;
};
using NameSet = std::set<std::string, NameOrder>;

// The names of the named people with a confirmed face in the photo, sorted.
std::vector<std::string> namesForAsset(const Uuid& assetID, const FaceLibrary& faces);

// The photo's people without `previous`, with `current`, sorted and each once.
void mergeFaceNames(PersonalInfo& personal, const NameSet& previous, const NameSet& current);

// Brings the names of the feature library's face index into the store's catalog (marking it changed
// for each photo that changed), records what it applied, and saves the feature files. Main thread.
void applyFaceNames(FeatureLibrary& features, PhotoStore& store);

} // namespace ulv::faces
