#pragma once

// Cutting one Moment into two and folding one Moment into another, as catalog operations, and what
// the Moment tools sheet shows around them. The catalog operations change only the catalog's
// stories (never files, its updated stamp or its ignored proposals) and report a refusal only by
// returning false. Pure functions unless they take the store (store's thread).

#include "catalog/CatalogRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

class PhotoStore;

// The catalog photos of the Moment's own photos, each once, earliest capture first, undated last,
// ties in catalog order.
std::vector<const PhotoAsset*> momentPhotosInCaptureOrder(const Catalog& catalog, const Story& moment);

// Cuts the Moment with the id after its first `count` photos in capture order: the first part keeps
// its id and place in the list (and so every Event that held it); the second, with a new id, is
// appended and joins those Events. Both stop being proposals. Refused unless 1 <= count < photos.
bool splitMoment(Catalog& catalog, const Uuid& momentID, std::int64_t count, const std::string& firstTitle,
                 const std::string& secondTitle);

// Folds the Moment `otherID` into `keptID`: photos united, the widest dates of both, no longer a
// proposal; the Events that held the other hold the kept one (once), and the other is removed.
// Refused for equal ids or when either is not a Moment of the catalog.
bool mergeMoments(Catalog& catalog, const Uuid& keptID, const Uuid& otherID);

// The split half of the tools sheet for a Moment of `photoCount` photos in capture order, with the
// slider at `cut` (the photos of the first part).
struct SplitPreview
{
    bool possible = false;      // at least two photos; otherwise only the explanation shows
    int sliderMaximum = 2;      // max(photos - 1, 2)
    bool sliderEnabled = false; // not with exactly two photos (the cut is fixed at 1)
    std::string partsLine;      // "2 fotografías en el primero · 3 en el segundo"
    std::string cutLine;        // "Corte después de 10:15:00"
};
SplitPreview splitPreview(const std::vector<const PhotoAsset*>& orderedPhotos, int cut);

inline constexpr std::string_view kSplitNeedsTwoPhotos =
    "Necesitas al menos dos fotografías para dividir este Momento.";

// "Dividir" is enabled with at least two photos and both titles non-empty (spaces count as text).
bool canSplit(std::size_t photoCount, const std::string& firstTitle, const std::string& secondTitle);

// "Se conservará «title» y sus relaciones con Eventos."
std::string mergeExplanation(const Story& moment);
// The Moments the sheet offers to merge in: every other Moment, catalog order.
std::vector<const Story*> mergeCandidates(const Catalog& catalog, const Story& moment);

// The confirmations: the operation on the store's catalog, published and marked changed whether or
// not the catalog refused it.
void confirmSplit(PhotoStore& store, const Uuid& momentID, int cut, const std::string& firstTitle,
                  const std::string& secondTitle);
void confirmMerge(PhotoStore& store, const Uuid& keptID, const Uuid& otherID);

} // namespace ulv
