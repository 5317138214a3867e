#pragma once

// Which faces belong together: the similarity of two descriptions, the score of a new face against
// one person, the placement of a new face (join the best person or found a new one) and the user's
// corrections (split a face off, merge two people, name a person). Value operations on a face index:
// they touch no file and report no error; the caller stores the result and writes the names into the
// catalog (FaceNames.h).
//
// All similarity arithmetic is 32-bit float, with the thresholds as the nearest floats. So a lead of
// 0.70 over 0.60 is 0.0999999 and does not reach 0.1: the second face founds a person of its own.
//
// Pure functions; any thread.

#include "catalog/CatalogRecords.h"
#include "store/FeatureRecords.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

namespace ulv::faces {

inline constexpr float kJoinThreshold = 0.56f;
inline constexpr float kJoinLead = 0.1f;
inline constexpr float kPersonFloor = 0.42f;
// Two faces of one photo this alike are one face seen twice (beside its mirror image, reflected,
// copied), as a face found again in a changed photo is the earlier face (kCarryOverSimilarity).
inline constexpr float kSameFaceSimilarity = 0.8f;
// Two faces of one photo this alike are one person's two pictures (a collage, a face and its
// reflection), never two people side by side: no two people of the labelled set (bench/README.md,
// "Faces on a labelled set") score above 0.575, and two people who appear together are often
// alike (siblings), so the line keeps a margin over it.
inline constexpr float kOnePersonInOnePhoto = 0.65f;
// Two groups whose faces score each other this high on average are one person's, and so are two
// groups alike at the join threshold that one face scores this high each: no two people of the
// labelled set score above 0.575, nor does one face score two people's groups above 0.575 each,
// while one person's own pictures score each other down to 0.70 across public photos (0.488 on the
// labelled set). The line keeps the one-photo line's margin over the closest two people.
inline constexpr float kOnePersonsGroups = 0.65f;
inline constexpr float kDenominatorFloor = 0.000001f;
inline constexpr float kNoSimilarity = -1.0f;

// Dot product over the root of the product of both sums of squares (at least 1e-6); -1 when a is
// empty or the lengths differ.
float cosineSimilarity(std::span<const float> a, std::span<const float> b);

// The mean similarity of the sample to every face of the person that may be compared with it
// (described the same way, neither of the two cut by its photo's edge), or nothing when the person
// has no such face or one of them resembles the sample less than the person floor.
std::optional<std::pair<Uuid, float>> personScore(const FaceLibrary& faces, const FacePerson& person,
                                                  const FaceSample& sample);

// Puts the sample into the best person when its score reaches the join threshold and leads the
// second by kJoinLead, else into a new unnamed person; appends it to the samples. Faces of one photo
// (`assetID`): the best person is not joined when it holds another face of the sample's photo,
// unless that face is the sample's own seen twice (kSameFaceSimilarity). A person is the best's own
// in another group, not a second for the margin, when it was founded by a face so kept from the best
// (its first face beside an earlier face of the best in one photo, the two alike at
// kOnePersonInOnePhoto), or the best was so founded from it; or, when no photo holds a face of each
// (other than one face seen twice), when their faces score each other kOnePersonsGroups on average,
// or the join threshold with the sample scoring both at kOnePersonsGroups. Two people the user told
// apart (named differently; a face taken out of one into the other, `FacePerson::apartFrom`) are
// never one person's, and the best is not joined when two of its own are people so told apart. When
// the first person within the margin who is not the best's own would be but for a photo holding a
// face of each, the sample joins a person it scores above that one, at kOnePersonsGroups, whose own
// all the others within the margin are (the group a split person's later faces gathered in, beside
// the rivals her photo founded); else it founds a person. A cut face (FaceSample::cut) is compared
// with nobody: it founds a person, and a person holding only cut faces has no score. The people of
// `notThese` are, for the sample, as people holding another face of its photo: never joined, yet
// rivals for the margin (the user said a face of the photo is not them, and the sample may be it).
void assignSample(FaceLibrary& faces, FaceSample sample, std::span<const Uuid> notThese = {});

// Drops every person without a face, and the people no longer there from every `apartFrom`; the
// others keep their order.
void removeEmptyPeople(FaceLibrary& faces);

// "No es esta persona": the face moves, unconfirmed, into a new unnamed person, told apart from the
// person it left.
void splitSample(FaceLibrary& faces, const Uuid& sampleID);

// "Unir con…": every face of `source` moves, unconfirmed, to `target`; `source` goes. Who was told
// apart from `source` is told apart from `target`, but for `target` itself.
void reassignSamples(FaceLibrary& faces, const Uuid& source, const Uuid& target);

// Names the person (trimmed; an empty result changes nothing) and confirms every face of it.
void renamePerson(FaceLibrary& faces, const Uuid& personID, std::string_view name);

// The person's faces, in the order of the samples.
std::vector<const FaceSample*> samplesOf(const FaceLibrary& faces, const Uuid& personID);

// The text that tells whether a photo changed since its analysis: its sha256 when known, else
// "<bytes>-<modification seconds since 1970>", the seconds as the shortest text of the double.
std::string revisionText(const PhotoAsset& asset);

} // namespace ulv::faces
