#include "faces/FaceGrouping.h"

#include "platform/IcuDates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace ulv::faces {

float cosineSimilarity(std::span<const float> a, std::span<const float> b)
{
    if (a.empty() || a.size() != b.size()) {
        return kNoSimilarity;
    }
    float dot = 0;
    float squaresA = 0;
    float squaresB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        squaresA += a[i] * a[i];
        squaresB += b[i] * b[i];
    }
    return dot / std::max(std::sqrt(squaresA * squaresB), kDenominatorFloor);
}

std::vector<const FaceSample*> samplesOf(const FaceLibrary& faces, const Uuid& personID)
{
    std::vector<const FaceSample*> samples;
    for (const FaceSample& sample : faces.samples) {
        if (sample.groupID == personID) {
            samples.push_back(&sample);
        }
    }
    return samples;
}

namespace {

// Faces whose embeddings may be compared: described the same way (two description versions' embeddings
// say nothing of each other), and neither cut by its photo's edge (its embedding may resemble anyone's,
// so a cut face joins nobody and nobody joins a person through it).
bool comparable(const FaceSample& a, const FaceSample& b)
{
    return a.descriptionVersion == b.descriptionVersion && !a.cut && !b.cut;
}

// The score of a person from the faces of it described as the sample is, in the order of the
// samples; none when the person has no such face.
std::optional<float> scoreOf(const FaceLibrary& faces, const std::vector<std::size_t>& members,
                             const FaceSample& sample)
{
    float sum = 0;
    float smallest = 0;
    std::size_t compared = 0;
    for (const std::size_t member : members) {
        const FaceSample& face = faces.samples[member];
        if (!comparable(sample, face)) {
            continue;
        }
        const float similarity = cosineSimilarity(sample.embedding, face.embedding);
        // A NaN makes every later comparison false; it must still refuse the person.
        if (std::isnan(similarity)) {
            return std::nullopt;
        }
        smallest = compared == 0 ? similarity : std::min(smallest, similarity);
        sum += similarity;
        ++compared;
    }
    if (compared == 0 || smallest < kPersonFloor) {
        return std::nullopt;
    }
    return sum / static_cast<float>(compared);
}

// Whether two faces are one face seen twice.
bool sameFace(const FaceSample& a, const FaceSample& b)
{
    return comparable(a, b) && cosineSimilarity(a.embedding, b.embedding) >= kSameFaceSimilarity;
}

// Whether two faces of one photo are one person's two pictures rather than two people side by side.
bool onePersonTwice(const FaceSample& a, const FaceSample& b)
{
    return comparable(a, b) && cosineSimilarity(a.embedding, b.embedding) >= kOnePersonInOnePhoto;
}

// Whether one of the two people is the other's own, kept apart: its first face lies in a photo
// beside an earlier face of the other, the two alike as one person's two pictures are, so the rule
// for the faces of one photo (or, in an index grouped before it, the rule that kept every two faces
// of one photo apart) made it found a group. Two people who merely meet in a photo stay rivals, and
// so do two alike people side by side. Linear in the faces of both people, as their scores are.
bool keptApart(const FaceLibrary& faces, const std::vector<std::size_t>& one,
               const std::vector<std::size_t>& other)
{
    const auto foundedBeside = [&](const std::vector<std::size_t>& founded,
                                   const std::vector<std::size_t>& from) {
        const FaceSample& first = faces.samples[founded.front()];
        return std::any_of(from.begin(), from.end(), [&](const std::size_t earlier) {
            const FaceSample& face = faces.samples[earlier];
            return earlier < founded.front() && face.assetID == first.assetID && onePersonTwice(face, first);
        });
    };
    return foundedBeside(one, other) || foundedBeside(other, one);
}

// Whether the two people appear together: a face of each in one photo, other than one face seen
// twice. Linear in the faces of both people.
bool seenTogether(const FaceLibrary& faces, const std::vector<std::size_t>& one,
                  const std::vector<std::size_t>& other)
{
    std::unordered_multimap<Uuid, std::size_t> photos;
    for (const std::size_t member : one) {
        photos.emplace(faces.samples[member].assetID, member);
    }
    return std::any_of(other.begin(), other.end(), [&](const std::size_t member) {
        const FaceSample& face = faces.samples[member];
        const auto [begin, end] = photos.equal_range(face.assetID);
        return std::any_of(begin, end,
                           [&](const auto& entry) { return !sameFace(faces.samples[entry.second], face); });
    });
}

// The mean similarity of a face of one person to a face of the other, over their faces described
// as the sample is: the dot product of the sums of their unit embeddings over the number of pairs.
// Linear in the faces of both people, where comparing every pair would not be.
float groupsSimilarity(const FaceLibrary& faces, const std::vector<std::size_t>& one,
                       const std::vector<std::size_t>& other, const FaceSample& sample)
{
    const auto sumOf = [&](const std::vector<std::size_t>& members, std::size_t& count) {
        std::vector<float> sum(sample.embedding.size(), 0.0f);
        for (const std::size_t member : members) {
            const FaceSample& face = faces.samples[member];
            if (!comparable(sample, face) || face.embedding.size() != sum.size()) {
                continue;
            }
            float squares = 0;
            for (const float value : face.embedding) {
                squares += value * value;
            }
            const float scale = 1.0f / std::max(std::sqrt(squares), kDenominatorFloor);
            for (std::size_t i = 0; i < sum.size(); ++i) {
                sum[i] += face.embedding[i] * scale;
            }
            ++count;
        }
        return sum;
    };
    std::size_t ones = 0;
    std::size_t others = 0;
    const std::vector<float> a = sumOf(one, ones);
    const std::vector<float> b = sumOf(other, others);
    if (ones == 0 || others == 0) {
        return kNoSimilarity;
    }
    float dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
    }
    return dot / static_cast<float>(ones * others);
}

// Whether the user told the two people apart: each has a name of its own, or "No es esta persona"
// took a face of one into the other.
bool toldApart(const FacePerson& one, const FacePerson& other)
{
    const auto listed = [](const FacePerson& person, const Uuid& id) {
        return std::find(person.apartFrom.begin(), person.apartFrom.end(), id) != person.apartFrom.end();
    };
    return (!one.name.empty() && !other.name.empty() && one.name != other.name) || listed(one, other.id) ||
           listed(other, one.id);
}

std::vector<std::size_t> membersOf(const FaceLibrary& faces, const Uuid& personID)
{
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < faces.samples.size(); ++i) {
        if (faces.samples[i].groupID == personID) {
            members.push_back(i);
        }
    }
    return members;
}

} // namespace

std::optional<std::pair<Uuid, float>> personScore(const FaceLibrary& faces, const FacePerson& person,
                                                  const FaceSample& sample)
{
    const auto score = scoreOf(faces, membersOf(faces, person.id), sample);
    return score ? std::optional(std::pair{person.id, *score}) : std::nullopt;
}

void assignSample(FaceLibrary& faces, FaceSample sample, std::span<const Uuid> notThese)
{
    // Every person's faces in one pass over the samples, instead of one pass per person: the same
    // scores, without a library's worth of scans for each new face.
    std::unordered_map<Uuid, std::vector<std::size_t>> members;
    // The people who hold a face of the sample's photo, and whether one of those faces is the
    // sample's own face seen again.
    std::unordered_map<Uuid, bool> inThePhoto;
    for (std::size_t i = 0; i < faces.samples.size(); ++i) {
        const FaceSample& other = faces.samples[i];
        members[other.groupID].push_back(i);
        if (other.assetID == sample.assetID) {
            inThePhoto[other.groupID] |= sameFace(sample, other);
        }
    }
    struct Scored
    {
        const FacePerson* person;
        float score;
    };
    std::vector<Scored> scores;
    for (const FacePerson& person : faces.people) {
        const auto found = members.find(person.id);
        if (found == members.end()) {
            continue;
        }
        if (const auto score = scoreOf(faces, found->second, sample)) {
            scores.push_back({&person, *score});
        }
    }
    std::stable_sort(scores.begin(), scores.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    // Two faces of one photo are two people, unless they are the same face (a photo beside its
    // mirror image, a reflection): a person who holds another face of the photo is never joined, yet
    // its score still sets the margin the best must clear, so a face that resembles that person best
    // founds a person of its own (a split is the lesser fault: "Unir con…" mends it). So is a person
    // the user said a face of the photo is not, which the sample may be.
    const auto heldInThePhoto = [&](const Scored& scored) {
        const auto inPhoto = inThePhoto.find(scored.person->id);
        return (inPhoto != inThePhoto.end() && !inPhoto->second) ||
               std::find(notThese.begin(), notThese.end(), scored.person->id) != notThese.end();
    };
    // The people within the margin of the best, who may each be the face's person.
    std::size_t candidates = 0;
    if (!scores.empty() && scores[0].score >= kJoinThreshold && !heldInThePhoto(scores[0])) {
        candidates = 1;
        while (candidates < scores.size() && scores[0].score - scores[candidates].score < kJoinLead) {
            ++candidates;
        }
    }
    // The margin is over the next person who may be someone else. A group the rule above kept apart
    // from a person that held another face of its photo is that person's own (two pictures of one
    // person in a collage, a face and its reflection); so are two groups whose faces resemble each
    // other more than two people's ever do, or that one face resembles as one person's faces
    // resemble each other, whatever split them (that rule, a near tie, an earlier version's
    // grouping). A later face that resembles both joins the better of them rather than found one more
    // group, which would be one more rival for the next face. Never two groups the user told apart,
    // nor two that hold faces of one photo (two people who appear together stay two, however alike).
    // Asked once for each two people: the face's lower score of the two decides, so the answer is
    // the same whichever of them leads.
    enum class Kin : signed char
    {
        unknown,
        others,
        together, // alike as one person's groups, but with faces in one photo
        own,
    };
    std::unordered_map<std::size_t, Kin> known; // by the two places in the scores
    const auto kinOf = [&](std::size_t one, std::size_t other) {
        Kin& kin = known[std::min(one, other) * candidates + std::max(one, other)];
        if (kin == Kin::unknown) {
            const auto& ours = members.at(scores[one].person->id);
            const auto& theirs = members.at(scores[other].person->id);
            const auto alikeAsOne = [&] {
                if (keptApart(faces, ours, theirs)) {
                    return Kin::own;
                }
                // The similarity first: it needs no table of photos, and two unlike groups end there.
                const float alike = groupsSimilarity(faces, ours, theirs, sample);
                if (alike < kOnePersonsGroups &&
                    (alike < kJoinThreshold ||
                     std::min(scores[one].score, scores[other].score) < kOnePersonsGroups)) {
                    return Kin::others;
                }
                return seenTogether(faces, ours, theirs) ? Kin::together : Kin::own;
            };
            kin = toldApart(*scores[one].person, *scores[other].person) ? Kin::others : alikeAsOne();
        }
        return kin;
    };
    const auto onePerson = [&](std::size_t one, std::size_t other) { return kinOf(one, other) == Kin::own; };
    // The first person within the margin who is not the best's own, or one of whose own the user
    // told apart from an earlier one (who cannot both be its person); none when the best is joined.
    std::size_t rival = candidates;
    bool toldFromAnEarlier = false;
    for (std::size_t other = 1; rival == candidates && other < candidates; ++other) {
        for (std::size_t earlier = 1; !toldFromAnEarlier && earlier < other; ++earlier) {
            toldFromAnEarlier = toldApart(*scores[earlier].person, *scores[other].person);
        }
        if (!onePerson(0, other) || toldFromAnEarlier) {
            rival = other;
        }
    }
    std::optional<std::size_t> joined;
    if (candidates > 0 && rival == candidates) {
        joined = 0;
    }
    // Else, when that rival would be the best's own but for a photo that holds a face of each (a
    // person split over one photo, whose groups stay rivals), a person the face resembles more than
    // the rival, as one person's faces resemble each other, whose own every other person within the
    // margin is, the best and the rival too: the group her later faces gathered in. No two of them
    // told apart.
    const bool splitByAPhoto = rival < candidates && !toldFromAnEarlier && kinOf(0, rival) == Kin::together;
    for (std::size_t leader = 1; splitByAPhoto && !joined && leader < rival; ++leader) {
        if (scores[leader].score < kOnePersonsGroups || heldInThePhoto(scores[leader])) {
            continue;
        }
        bool ownsTheRest = true;
        for (std::size_t other = 0; ownsTheRest && other < candidates; ++other) {
            ownsTheRest = other == leader || onePerson(leader, other);
            for (std::size_t earlier = 0; ownsTheRest && earlier < other; ++earlier) {
                ownsTheRest = !toldApart(*scores[earlier].person, *scores[other].person);
            }
        }
        if (ownsTheRest) {
            joined = leader;
        }
    }
    if (joined) {
        sample.groupID = scores[*joined].person->id;
    } else {
        FacePerson person{Uuid::random(), "", {}};
        sample.groupID = person.id;
        faces.people.push_back(std::move(person));
    }
    faces.samples.push_back(std::move(sample));
}

void removeEmptyPeople(FaceLibrary& faces)
{
    std::unordered_set<Uuid> used;
    for (const FaceSample& sample : faces.samples) {
        used.insert(sample.groupID);
    }
    std::erase_if(faces.people, [&](const FacePerson& person) { return !used.contains(person.id); });
    for (FacePerson& person : faces.people) {
        std::erase_if(person.apartFrom, [&](const Uuid& other) { return !used.contains(other); });
    }
}

void splitSample(FaceLibrary& faces, const Uuid& sampleID)
{
    const auto sample = std::find_if(faces.samples.begin(), faces.samples.end(),
                                     [&](const FaceSample& s) { return s.id == sampleID; });
    if (sample == faces.samples.end()) {
        return;
    }
    FacePerson person{Uuid::random(), "", {sample->groupID}};
    sample->groupID = person.id;
    sample->confirmed = false;
    faces.people.push_back(std::move(person));
    removeEmptyPeople(faces);
}

void reassignSamples(FaceLibrary& faces, const Uuid& source, const Uuid& target)
{
    if (source == target) {
        return;
    }
    for (FaceSample& sample : faces.samples) {
        if (sample.groupID == source) {
            sample.groupID = target;
            sample.confirmed = false;
        }
    }
    // The merged person's faces are the target's now: whoever was told apart from them is told apart
    // from the target, except the target itself, whom the user has just said they are.
    std::vector<Uuid> apartFromSource;
    for (const FacePerson& person : faces.people) {
        if (person.id == source) {
            apartFromSource = person.apartFrom;
        }
    }
    for (FacePerson& person : faces.people) {
        std::vector<Uuid> apart = person.apartFrom;
        if (person.id == target) {
            apart.insert(apart.end(), apartFromSource.begin(), apartFromSource.end());
        }
        person.apartFrom.clear();
        for (const Uuid& other : apart) {
            const Uuid& now = other == source ? target : other;
            if (now != person.id &&
                std::find(person.apartFrom.begin(), person.apartFrom.end(), now) == person.apartFrom.end()) {
                person.apartFrom.push_back(now);
            }
        }
    }
    std::erase_if(faces.people, [&](const FacePerson& person) { return person.id == source; });
}

void renamePerson(FaceLibrary& faces, const Uuid& personID, std::string_view name)
{
    const auto person = std::find_if(faces.people.begin(), faces.people.end(),
                                     [&](const FacePerson& p) { return p.id == personID; });
    const std::string_view trimmed = trimWhitespace(name);
    if (person == faces.people.end() || trimmed.empty()) {
        return;
    }
    person->name = std::string(trimmed);
    for (FaceSample& sample : faces.samples) {
        if (sample.groupID == personID) {
            sample.confirmed = true;
        }
    }
}

std::string revisionText(const PhotoAsset& asset)
{
    if (!asset.sha256.empty()) {
        return asset.sha256;
    }
    char buffer[64];
    const double seconds = asset.modified.toUnix();
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed).ptr;
    std::string text(buffer, end);
    if (std::isfinite(seconds) && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return std::to_string(asset.bytes) + "-" + text;
}

} // namespace ulv::faces
