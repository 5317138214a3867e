// Grouping: the float similarity, the person score's minimum rule, joining with the lead rule, and
// the user's corrections.

#include "faces/FaceGrouping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace ulv::faces {
namespace {

std::vector<float> axis(std::size_t index, std::size_t length = 3)
{
    std::vector<float> v(length, 0.0f);
    v[index] = 1.0f;
    return v;
}

// A vector whose similarity to the first axis is exactly `a` and to the second exactly `b` in float
// arithmetic: the third value is chosen so that the sum of squares is exactly 1.
std::vector<float> withSimilarities(float a, float b)
{
    float r = std::sqrt(1.0f - a * a - b * b);
    for (int step = 0; step < 200; ++step) {
        r = std::nextafter(r, 0.0f);
    }
    for (int step = 0; step < 400; ++step, r = std::nextafter(r, 2.0f)) {
        const std::vector<float> v{a, b, r};
        if (cosineSimilarity(v, axis(0)) == a && cosineSimilarity(v, axis(1)) == b) {
            return v;
        }
    }
    ADD_FAILURE() << "no exact vector for " << a << ", " << b;
    return {a, b, r};
}

FaceSample sampleWith(std::vector<float> embedding, Uuid group = {}, bool confirmed = false)
{
    FaceSample sample;
    sample.assetID = Uuid::random();
    sample.embedding = std::move(embedding);
    sample.groupID = group;
    sample.confirmed = confirmed;
    return sample;
}

// A library with person A (one face on the first axis) and person B (one face on the second).
struct TwoPeople
{
    FaceLibrary faces;
    Uuid a = Uuid::random();
    Uuid b = Uuid::random();

    TwoPeople()
    {
        faces.people = {{a, ""}, {b, ""}};
        faces.samples = {sampleWith(axis(0), a), sampleWith(axis(1), b)};
    }
};

TEST(CosineSimilarity, FollowsTheFloatFormulaAndItsEdges)
{
    EXPECT_EQ(cosineSimilarity({}, {}), -1.0f);
    EXPECT_EQ(cosineSimilarity(axis(0), axis(0, 4)), -1.0f);
    const auto similarity = [](std::vector<float> a, std::vector<float> b) { return cosineSimilarity(a, b); };
    EXPECT_FLOAT_EQ(similarity({1, 0}, {0, 1}), 0.0f);
    EXPECT_FLOAT_EQ(similarity({3, 4}, {6, 8}), 1.0f);
    // Zero vectors meet the denominator floor instead of dividing by zero.
    EXPECT_EQ(similarity({0, 0}, {0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(similarity({0.0005f, 0}, {0.0005f, 0}), 0.25f);
}

struct Placement
{
    const char* name;
    float toA;
    float toB;
    enum
    {
        joinsA,
        joinsB,
        founds
    } expected;
    // A's face lies in the new face's photo: two faces of one photo are two people.
    bool photoOfA = false;
};

class AssignSample : public ::testing::TestWithParam<Placement>
{};

TEST_P(AssignSample, JoinsOnlyAClearBestPerson)
{
    const Placement& c = GetParam();
    TwoPeople library;
    FaceSample sample = sampleWith(withSimilarities(c.toA, c.toB));
    if (c.photoOfA) {
        sample.assetID = library.faces.samples[0].assetID;
    }
    assignSample(library.faces, std::move(sample));
    const FaceSample& added = library.faces.samples.back();
    switch (c.expected) {
    case Placement::joinsA:
        EXPECT_EQ(added.groupID, library.a);
        EXPECT_EQ(library.faces.people.size(), 2u);
        break;
    case Placement::joinsB:
        EXPECT_EQ(added.groupID, library.b);
        EXPECT_EQ(library.faces.people.size(), 2u);
        break;
    case Placement::founds:
        ASSERT_EQ(library.faces.people.size(), 3u);
        EXPECT_EQ(added.groupID, library.faces.people.back().id);
        EXPECT_EQ(library.faces.people.back().name, "");
        break;
    }
    EXPECT_FALSE(added.confirmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssignSample,
    ::testing::Values(
        // 0.70f - 0.60f is 0.0999999f, below the 32-bit 0.1: the float rule decides, not the decimals.
        Placement{"LeadJustBelowTenthInFloat", 0.70f, 0.60f, Placement::founds},
        Placement{"ClearLead", 0.71f, 0.60f, Placement::joinsA},
        Placement{"SmallLead", 0.70f, 0.65f, Placement::founds},
        Placement{"Tie", 0.70f, 0.70f, Placement::founds},
        Placement{"SecondIsBest", 0.30f, 0.80f, Placement::joinsB},
        // B below the person floor has no score, so A alone decides and the lead rule is out.
        Placement{"OnlyPairAtThreshold", 0.56f, 0.41f, Placement::joinsA},
        Placement{"OnlyPairBelowThreshold", 0.55f, 0.41f, Placement::founds},
        // A holds a face of the new face's photo: never joined, yet as the best score it keeps B under
        // the margin (the face founds a person rather than pick the second best).
        Placement{"SamePhotoAlone", 0.79f, 0.41f, Placement::founds, true},
        Placement{"SamePhotoBestOverAClearSecond", 0.75f, 0.60f, Placement::founds, true},
        Placement{"SamePhotoSecond", 0.55f, 0.75f, Placement::joinsB, true},
        // Unless A's face of the photo is the new face seen twice: a photo beside its mirror image, a
        // reflection.
        Placement{"SamePhotoSameFace", 0.99f, 0.10f, Placement::joinsA, true},
        Placement{"SamePhotoSameFaceAtItsThreshold", 0.80f, 0.41f, Placement::joinsA, true}),
    [](const auto& param) { return std::string(param.param.name); });

// A person held in two groups by one photo, and later faces of other photos that resemble both
// groups alike: they go into those groups and found no third, fourth… The photo shows one face seen
// twice (an index grouped when two faces of one photo were never one person), or two pictures of
// the person alike enough to join one person, which the rule for the faces of one photo kept apart.
// Two faces of one photo less alike than that are two people: a face between them founds a person
// of its own each time. So are two people whose groups began in photos of their own and who meet in
// a photo later, however alike: nothing kept one of them apart from the other.
struct SplitPhoto
{
    const char* name;
    float twoFacesOfThePhoto; // the similarity of the photo's two faces
    std::size_t peopleAfter;
    bool metLater = false; // each group's first face is in a photo of its own, before the photo of two
};

class LaterFaces : public ::testing::TestWithParam<SplitPhoto>
{};

TEST_P(LaterFaces, FoundNoGroupForEachWhenOnePersonIsSplitOverOnePhoto)
{
    const SplitPhoto& c = GetParam();
    const float other = std::sqrt(1 - c.twoFacesOfThePhoto * c.twoFacesOfThePhoto);
    FaceLibrary faces;
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    faces.people = {{first, ""}, {second, ""}};
    faces.samples = {sampleWith({1, 0, 0, 0, 0, 0}, first),
                     sampleWith({c.twoFacesOfThePhoto, other, 0, 0, 0, 0}, second)};
    if (c.metLater) {
        faces.samples.push_back(sampleWith(faces.samples[0].embedding, first));
        faces.samples.push_back(sampleWith(faces.samples[1].embedding, second));
    }
    faces.samples.back().assetID = faces.samples[faces.samples.size() - 2].assetID;
    // Each later face resembles the photo's two faces alike, 0.7, and the other later faces less.
    const float along = 0.7f / std::sqrt((1 + c.twoFacesOfThePhoto) / 2);
    const float middle = std::sqrt((1 + c.twoFacesOfThePhoto) / 2);
    for (std::size_t later = 2; later < 6; ++later) {
        std::vector<float> face(6, 0.0f);
        face[0] = along * (1 + c.twoFacesOfThePhoto) / (2 * middle);
        face[1] = along * other / (2 * middle);
        face[later] = std::sqrt(1 - along * along);
        assignSample(faces, sampleWith(face));
    }
    EXPECT_EQ(faces.people.size(), c.peopleAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaterFaces,
                         ::testing::Values(SplitPhoto{"OnePersonSeenTwice", 0.99f, 2},
                                           SplitPhoto{"TwoPicturesOfOnePerson", 0.7f, 2},
                                           SplitPhoto{"TwoPicturesJustAboveTheLine", 0.66f, 2},
                                           // Alike as two people side by side can be (siblings).
                                           SplitPhoto{"TwoAlikePeople", 0.6f, 6},
                                           SplitPhoto{"TwoAlikePeopleJustBelowTheLine", 0.64f, 6},
                                           SplitPhoto{"TwoPeople", 0.5f, 6},
                                           SplitPhoto{"TwoPeopleWhoMeetInAPhoto", 0.7f, 6, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// Unit vectors with the given similarities to each other: the rows of the Cholesky factor of their
// matrix of similarities, given as its lower triangle row by row ((1, 0); (2, 0), (2, 1); …).
std::vector<std::vector<float>> withSimilaritiesToEachOther(std::size_t count, std::vector<double> lower)
{
    std::vector<std::vector<double>> gram(count, std::vector<double>(count, 1.0));
    for (std::size_t i = 1, next = 0; i < count; ++i) {
        for (std::size_t j = 0; j < i; ++j, ++next) {
            gram[i][j] = gram[j][i] = lower.at(next);
        }
    }
    std::vector<std::vector<double>> factor(count, std::vector<double>(count, 0.0));
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            double sum = gram[i][j];
            for (std::size_t k = 0; k < j; ++k) {
                sum -= factor[i][k] * factor[j][k];
            }
            if (i == j && sum <= 0) {
                ADD_FAILURE() << "no vectors with these similarities";
                return {};
            }
            factor[i][j] = i == j ? std::sqrt(sum) : sum / factor[j][j];
        }
    }
    std::vector<std::vector<float>> vectors;
    for (const auto& row : factor) {
        vectors.emplace_back(row.begin(), row.end());
    }
    return vectors;
}

// Two alike people, A and B, side by side in one photo (0.6, alike as two people can be, as
// siblings are), then a later face of each, the faces of both orders of the photo and both orders of
// the later faces. B's later face resembles A a little more than B: the photo must not make B's
// group A's own, so that face joins A. Nor does a face that resembles both groups highly make them
// one person's: they appear together.
struct AlikePeople
{
    const char* name;
    float laterBToA;
    float laterBToB;
};

class TwoAlikePeopleInOnePhoto : public ::testing::TestWithParam<AlikePeople>
{};

TEST_P(TwoAlikePeopleInOnePhoto, NeverShareAGroup)
{
    const AlikePeople& c = GetParam();
    // a, b, A's later face, B's later face.
    const auto faces = withSimilaritiesToEachOther(4, {0.6, 0.8, 0.62, c.laterBToA, c.laterBToB, 0.7});
    ASSERT_EQ(faces.size(), 4u);
    for (const bool aFirstInThePhoto : {true, false}) {
        for (const bool laterAFirst : {true, false}) {
            FaceLibrary library;
            std::map<Uuid, char> personOf;
            const auto add = [&](const std::vector<float>& embedding, char person, const Uuid& photo) {
                FaceSample sample = sampleWith(embedding);
                sample.assetID = photo;
                personOf[sample.id] = person;
                assignSample(library, std::move(sample));
            };
            const Uuid photo = Uuid::random();
            add(faces[aFirstInThePhoto ? 0 : 1], aFirstInThePhoto ? 'A' : 'B', photo);
            add(faces[aFirstInThePhoto ? 1 : 0], aFirstInThePhoto ? 'B' : 'A', photo);
            add(faces[laterAFirst ? 2 : 3], laterAFirst ? 'A' : 'B', Uuid::random());
            add(faces[laterAFirst ? 3 : 2], laterAFirst ? 'B' : 'A', Uuid::random());
            std::map<Uuid, std::set<char>> peopleIn;
            for (const FaceSample& sample : library.samples) {
                peopleIn[sample.groupID].insert(personOf[sample.id]);
            }
            for (const auto& [group, people] : peopleIn) {
                EXPECT_EQ(people.size(), 1u) << (aFirstInThePhoto ? "A" : "B") << " first in the photo, "
                                             << (laterAFirst ? "A's" : "B's") << " later face first";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoAlikePeopleInOnePhoto,
                         ::testing::Values(AlikePeople{"LaterFaceOfBLeaningToA", 0.75f, 0.70f},
                                           AlikePeople{"LaterFaceOfBLikeBothHighly", 0.9f, 0.86f}),
                         [](const auto& param) { return std::string(param.param.name); });

// A person an earlier grouping left in three groups: two from one photo (the rule that kept every two
// faces of one photo apart), a third founded by a face that scored those two alike. Later faces that
// score all three alike, higher than one face ever scores two people, join one of them instead of
// founding a fourth group, and the next face a fifth.
class ASplitPerson : public ::testing::TestWithParam<float>
{};

TEST_P(ASplitPerson, TakesLaterFacesIntoItsGroups)
{
    // The photo's two faces, the near tie's face, two later faces.
    const auto embeddings =
        withSimilaritiesToEachOther(5, {GetParam(), 0.85, 0.85, 0.880, 0.878, 0.872, 0.90, 0.89, 0.88, 0.90});
    ASSERT_EQ(embeddings.size(), 5u);
    FaceLibrary faces;
    const Uuid photo = Uuid::random();
    for (std::size_t i = 0; i < 3; ++i) {
        faces.people.push_back({Uuid::random(), "Luis"});
        faces.samples.push_back(sampleWith(embeddings[i], faces.people.back().id, true));
    }
    faces.samples[0].assetID = photo;
    faces.samples[1].assetID = photo;
    const FaceLibrary before = faces;
    assignSample(faces, sampleWith(embeddings[3]));
    assignSample(faces, sampleWith(embeddings[4]));
    EXPECT_EQ(faces.people, before.people);
}

INSTANTIATE_TEST_SUITE_P(Cases, ASplitPerson, ::testing::Values(0.99f, 0.9f, 0.7f), [](const auto& param) {
    return "ThePhotosFacesAt" + std::to_string(int(param.param * 100));
});

// Two people alike as twins are (0.72), never in one photo, and a new face that resembles both
// highly (0.80 and 0.79, either way round), as one person's faces resemble each other. Unless the
// user told them apart, they count as one person's two groups and the face joins the better; told
// apart (named differently, or one holding a face "No es esta persona" took out of the other),
// they are two people for every rule, the face cannot choose and founds a person of its own. Each
// case in both orders of the two people.
struct Twins
{
    const char* name;
    const char* nameOfA;
    const char* nameOfB;
    bool bSplitOffA; // B's face was A's until "No es esta persona" took it out
    float toA;
    float toB;
    enum
    {
        joinsTheBetter,
        founds
    } expected;
};

class TwinsApart : public ::testing::TestWithParam<Twins>
{};

TEST_P(TwinsApart, AreTwoPeopleOnceTheUserSaysSo)
{
    const Twins& c = GetParam();
    // A's face, B's face, the new face.
    const auto embeddings = withSimilaritiesToEachOther(3, {0.72, c.toA, c.toB});
    ASSERT_EQ(embeddings.size(), 3u);
    for (const bool aFirst : {true, false}) {
        FaceLibrary faces;
        const FacePerson a{Uuid::random(), c.nameOfA, {}};
        faces.people = {a};
        faces.samples = {sampleWith(embeddings[0], a.id), sampleWith(embeddings[1], a.id)};
        Uuid b;
        if (c.bSplitOffA) {
            splitSample(faces, faces.samples[1].id);
            b = faces.people.back().id;
        } else {
            faces.people.push_back({Uuid::random(), "", {}});
            b = faces.people.back().id;
            faces.samples[1].groupID = b;
        }
        renamePerson(faces, a.id, c.nameOfA);
        renamePerson(faces, b, c.nameOfB);
        if (!aFirst) {
            std::swap(faces.people[0], faces.people[1]);
        }
        assignSample(faces, sampleWith(embeddings[2]));
        const Uuid better = c.toA > c.toB ? a.id : b;
        if (c.expected == Twins::joinsTheBetter) {
            EXPECT_EQ(faces.samples.back().groupID, better) << (aFirst ? "A" : "B") << " first";
            EXPECT_EQ(faces.people.size(), 2u);
        } else {
            EXPECT_EQ(faces.people.size(), 3u) << (aFirst ? "A" : "B") << " first";
            EXPECT_EQ(faces.samples.back().groupID, faces.people.back().id);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwinsApart,
    ::testing::Values(Twins{"Unnamed", "", "", false, 0.80f, 0.79f, Twins::joinsTheBetter},
                      Twins{"OneNamed", "Ana", "", false, 0.80f, 0.79f, Twins::joinsTheBetter},
                      Twins{"NamedAlike", "Ana", "Ana", false, 0.79f, 0.80f, Twins::joinsTheBetter},
                      Twins{"NamedApart", "Ana", "Eva", false, 0.80f, 0.79f, Twins::founds},
                      Twins{"NamedApartLeaningToB", "Ana", "Eva", false, 0.79f, 0.80f, Twins::founds},
                      Twins{"SplitOff", "", "", true, 0.80f, 0.79f, Twins::founds},
                      Twins{"SplitOffLeaningToB", "", "", true, 0.79f, 0.80f, Twins::founds},
                      Twins{"SplitOffAndNamed", "Ana", "", true, 0.80f, 0.79f, Twins::founds}),
    [](const auto& param) { return std::string(param.param.name); });

// Two alike people side by side in one photo (0.7, as one person's two pictures in a collage are),
// whom the user named differently: the photo no longer makes the second group the first's own. A
// later face leaning to the first (0.75 and 0.70) founds a person of its own, as between any two
// people.
TEST(TwinsApart, InOnePhotoAreTwoPeopleOnceNamed)
{
    const auto embeddings = withSimilaritiesToEachOther(3, {0.7, 0.75, 0.70});
    ASSERT_EQ(embeddings.size(), 3u);
    for (const bool named : {false, true}) {
        FaceLibrary faces;
        const Uuid photo = Uuid::random();
        for (std::size_t i = 0; i < 2; ++i) {
            FaceSample sample = sampleWith(embeddings[i]);
            sample.assetID = photo;
            assignSample(faces, std::move(sample));
        }
        ASSERT_EQ(faces.people.size(), 2u);
        if (named) {
            renamePerson(faces, faces.people[0].id, "Ana");
            renamePerson(faces, faces.people[1].id, "Eva");
        }
        assignSample(faces, sampleWith(embeddings[2]));
        EXPECT_EQ(faces.people.size(), named ? 3u : 2u) << (named ? "named" : "unnamed");
    }
}

// What "No es esta persona" records follows the user's later corrections: merged into another
// person, the person a face was taken out of passes the record on; merged back, the record goes;
// a person left without faces leaves no record behind.
TEST(TwinsApart, TheRecordFollowsMergesAndSplits)
{
    FaceLibrary faces;
    const Uuid a = Uuid::random();
    const Uuid c = Uuid::random();
    faces.people = {{a, "", {}}, {c, "Carla", {}}};
    faces.samples = {sampleWith(axis(0), a), sampleWith(axis(0), a), sampleWith(axis(1), c)};
    splitSample(faces, faces.samples[1].id);
    const Uuid b = faces.people.back().id;
    EXPECT_EQ(faces.people.back().apartFrom, std::vector<Uuid>{a});

    reassignSamples(faces, a, c);
    ASSERT_EQ(faces.people.size(), 2u);
    EXPECT_EQ(faces.people[1].id, b);
    EXPECT_EQ(faces.people[1].apartFrom, std::vector<Uuid>{c});
    EXPECT_TRUE(faces.people[0].apartFrom.empty());

    // B's face back into Carla: the user has said they are one.
    reassignSamples(faces, b, c);
    ASSERT_EQ(faces.people.size(), 1u);
    EXPECT_TRUE(faces.people[0].apartFrom.empty());

    // The only face of a person taken out of it: that person goes, and so does the record.
    splitSample(faces, faces.samples[2].id);
    splitSample(faces, faces.samples[2].id);
    ASSERT_EQ(faces.people.size(), 2u);
    EXPECT_TRUE(faces.people.back().apartFrom.empty());
}

// One person held in two groups: two pictures of him in one photo, less alike (0.649, 0.60) than the
// rule for one photo takes for one person's, or two photos of him a near tie split. His later faces
// score the two groups alike and resemble each other as one person's faces do (0.75): they gather
// in one group, however many come, instead of each founding one more. Later faces that resemble each
// other no more than two people can (0.60) may be anyone: each founds a person of its own.
struct SplitPerson
{
    const char* name;
    double groupsAlike; // the similarity of the two groups' faces
    bool inOnePhoto;
    double toFirst;
    double toSecond;
    double laterAlike;
    std::size_t groupsAfter;
};

class LaterFacesOfASplitPerson : public ::testing::TestWithParam<SplitPerson>
{};

TEST_P(LaterFacesOfASplitPerson, GatherInsteadOfFoundingAGroupEach)
{
    const SplitPerson& c = GetParam();
    constexpr std::size_t kLater = 4;
    std::vector<double> lower{c.groupsAlike};
    for (std::size_t later = 0; later < kLater; ++later) {
        lower.push_back(c.toFirst);
        lower.push_back(c.toSecond);
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            lower.push_back(c.laterAlike);
        }
    }
    const auto embeddings = withSimilaritiesToEachOther(2 + kLater, lower);
    ASSERT_EQ(embeddings.size(), 2 + kLater);
    FaceLibrary faces;
    faces.people = {{Uuid::random(), "", {}}, {Uuid::random(), "", {}}};
    faces.samples = {sampleWith(embeddings[0], faces.people[0].id),
                     sampleWith(embeddings[1], faces.people[1].id)};
    if (c.inOnePhoto) {
        faces.samples[1].assetID = faces.samples[0].assetID;
    }
    for (std::size_t later = 0; later < kLater; ++later) {
        assignSample(faces, sampleWith(embeddings[2 + later]));
    }
    EXPECT_EQ(faces.people.size(), c.groupsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaterFacesOfASplitPerson,
    ::testing::Values(SplitPerson{"TwiceInOnePhoto", 0.649, true, 0.72, 0.70, 0.75, 3},
                      SplitPerson{"TwiceInOnePhotoAlikeAsSiblings", 0.60, true, 0.70, 0.70, 0.75, 3},
                      SplitPerson{"SplitByANearTie", 0.70, false, 0.70, 0.70, 0.75, 2},
                      SplitPerson{"SplitByANearTieScoredHigher", 0.70, false, 0.748, 0.74, 0.75, 2},
                      SplitPerson{"LaterFacesAlikeAsTwoPeople", 0.60, true, 0.70, 0.70, 0.60, 6}),
    [](const auto& param) { return std::string(param.param.name); });

// One person's three pictures in one photo, alike as two people side by side may be (0.61 to
// 0.62): three groups that stay rivals. A later face between them founds a fourth, where her next
// face gathers. A face that resembles one of the photo's groups best (0.75), the gathered group next
// (0.72) and the other two less (0.70, 0.69) joins the gathered group, whose own the other three
// are, rather than found a fifth; a face that resembles a group of the photo more than the gathered
// one (0.70 against 0.66) cannot choose and founds one.
struct ThreeInOnePhoto
{
    const char* name;
    double toFirstLater;
    double toSecondLater;
    std::size_t groupsAfter;
};

class LaterFacesOfAPersonThriceInOnePhoto : public ::testing::TestWithParam<ThreeInOnePhoto>
{};

TEST_P(LaterFacesOfAPersonThriceInOnePhoto, JoinTheGroupTheyGatheredIn)
{
    const ThreeInOnePhoto& c = GetParam();
    // The photo's three faces, then the later faces.
    const auto embeddings =
        withSimilaritiesToEachOther(6, {0.61, 0.62, 0.62, 0.70, 0.65, 0.71, 0.74, 0.58, 0.585, 0.77, 0.70,
                                        0.69, 0.75, c.toFirstLater, c.toSecondLater});
    ASSERT_EQ(embeddings.size(), 6u);
    FaceLibrary faces;
    const Uuid photo = Uuid::random();
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        FaceSample sample = sampleWith(embeddings[i]);
        if (i < 3) {
            sample.assetID = photo;
        }
        assignSample(faces, std::move(sample));
    }
    EXPECT_EQ(faces.people.size(), c.groupsAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaterFacesOfAPersonThriceInOnePhoto,
                         ::testing::Values(ThreeInOnePhoto{"GatheredGroupNext", 0.77, 0.67, 4},
                                           ThreeInOnePhoto{"GatheredGroupBehindTheRival", 0.70, 0.62, 5}),
                         [](const auto& param) { return std::string(param.param.name); });

// The gathered group is chosen over the best only beside groups that one photo keeps apart: three
// groups of photos of their own, the second alike to the first (0.615) and to the third (0.66), the
// first and third unlike (0.30). A face that scores them 0.675, 0.66 and 0.60 is not the third's and
// may be either of the others; it founds a person of its own rather than join the second.
TEST(LaterFacesOfAPersonThriceInOnePhoto, ChooseNoOtherGroupBesideARivalOfItsOwnPhotos)
{
    const auto embeddings = withSimilaritiesToEachOther(4, {0.615, 0.30, 0.66, 0.675, 0.66, 0.60});
    ASSERT_EQ(embeddings.size(), 4u);
    FaceLibrary faces;
    for (std::size_t i = 0; i < 3; ++i) {
        faces.people.push_back({Uuid::random(), "", {}});
        faces.samples.push_back(sampleWith(embeddings[i], faces.people.back().id));
    }
    assignSample(faces, sampleWith(embeddings[3]));
    EXPECT_EQ(faces.people.size(), 4u);
}

// Faces described in two ways are never compared: a person holding only faces described otherwise
// has no score, a person holding both kinds is scored on the faces described as the new one.
TEST(PersonScore, ComparesOnlyFacesDescribedTheSameWay)
{
    FaceLibrary faces;
    const Uuid older = Uuid::random();
    const Uuid mixed = Uuid::random();
    faces.people = {{older, "Ana"}, {mixed, "Bea"}};
    faces.samples = {sampleWith(axis(0), older), sampleWith(axis(1), mixed), sampleWith(axis(0), mixed)};
    faces.samples[0].descriptionVersion = 0;
    faces.samples[1].descriptionVersion = 0;
    faces.samples[2].descriptionVersion = 1;
    FaceSample described = sampleWith(axis(0));
    described.descriptionVersion = 1;
    EXPECT_FALSE(personScore(faces, faces.people[0], described));
    const auto score = personScore(faces, faces.people[1], described);
    ASSERT_TRUE(score);
    EXPECT_FLOAT_EQ(score->second, 1.0f);
    assignSample(faces, described);
    EXPECT_EQ(faces.samples.back().groupID, mixed);
    EXPECT_EQ(faces.people.size(), 2u);
}

// A face the photo's edge cuts through its eyes, nose or mouth is described too poorly to be grouped
// by: it joins nobody, however alike, and nobody joins a person through it. Two men in one photo,
// the second's face cut just under the eyes and so described 0.85 like the first's (or the same
// face seen twice, 0.99): in either order the two faces stay two people. A person holding a cut face
// beside whole ones is scored on the whole ones alone.
struct CutFace
{
    const char* name;
    float cutToWhole; // the cut face's similarity to the whole face of the photo
    bool cutFirst;    // the cut face analysed before the whole one
};

class CutFaces : public ::testing::TestWithParam<CutFace>
{};

TEST_P(CutFaces, JoinNobodyAndNobodyJoinsThem)
{
    const CutFace& c = GetParam();
    FaceLibrary faces;
    const Uuid man = Uuid::random();
    faces.people = {{man, ""}};
    faces.samples = {sampleWith(axis(0), man)};
    const Uuid photo = Uuid::random();
    FaceSample whole = sampleWith(axis(0));
    whole.assetID = photo;
    FaceSample cut = sampleWith(withSimilarities(c.cutToWhole, 0.2f));
    cut.assetID = photo;
    cut.cut = true;
    for (FaceSample& sample : c.cutFirst ? std::vector{cut, whole} : std::vector{whole, cut}) {
        assignSample(faces, std::move(sample));
    }
    const auto groupOf = [&](const Uuid& id) {
        return std::find_if(faces.samples.begin(), faces.samples.end(),
                            [&](const FaceSample& s) { return s.id == id; })
            ->groupID;
    };
    EXPECT_EQ(groupOf(whole.id), man);
    EXPECT_NE(groupOf(cut.id), man);
    EXPECT_EQ(faces.people.size(), 2u);
    EXPECT_FALSE(personScore(faces, faces.people[1], whole));

    // The man's person, holding the cut face too (the user merged it in), scores a later face of him
    // on his whole faces only.
    reassignSamples(faces, groupOf(cut.id), man);
    const auto score = personScore(faces, faces.people[0], sampleWith(axis(0)));
    ASSERT_TRUE(score);
    EXPECT_FLOAT_EQ(score->second, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutFaces,
                         ::testing::Values(CutFace{"AlikeCutFirst", 0.85f, true},
                                           CutFace{"AlikeCutLast", 0.85f, false},
                                           CutFace{"TheSameFaceSeenTwiceCutFirst", 0.97f, true},
                                           CutFace{"TheSameFaceSeenTwiceCutLast", 0.97f, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PersonScore, EveryFaceOfThePersonMustResembleTheNewOne)
{
    FaceLibrary faces;
    const Uuid person = Uuid::random();
    faces.people = {{person, "Ana"}};
    faces.samples = {sampleWith(axis(0), person), sampleWith(axis(0), person), sampleWith(axis(1), person)};
    // 0.9, 0.9 and 0.41: a high mean, but one face below the floor.
    const FaceSample newFace = sampleWith(withSimilarities(0.9f, 0.41f));
    EXPECT_FALSE(personScore(faces, faces.people[0], newFace));
    // At the floor itself the person scores, with the mean.
    const auto score = personScore(faces, faces.people[0], sampleWith(withSimilarities(0.9f, 0.42f)));
    ASSERT_TRUE(score);
    EXPECT_FLOAT_EQ(score->second, (0.9f + 0.9f + 0.42f) / 3);

    // A face of another length scores -1 against everything: nothing ever joins it.
    FaceLibrary odd;
    odd.people = {{person, ""}};
    odd.samples = {sampleWith({1, 0, 0, 0}, person)};
    assignSample(odd, sampleWith(axis(0)));
    EXPECT_EQ(odd.people.size(), 2u);
    EXPECT_NE(odd.samples.back().groupID, person);
}

TEST(Corrections, SplitMergeAndRenameKeepTheirRules)
{
    TwoPeople library;
    FaceLibrary& faces = library.faces;
    faces.people[1].name = "Bea";
    faces.samples.push_back(sampleWith(axis(0), library.a, true));

    // Splitting A's face moves it unconfirmed into a new unnamed person; A keeps its other face.
    splitSample(faces, faces.samples[2].id);
    ASSERT_EQ(faces.people.size(), 3u);
    EXPECT_EQ(faces.samples[2].groupID, faces.people[2].id);
    EXPECT_FALSE(faces.samples[2].confirmed);
    // Splitting the only face of a person: same number of people, the old one gone.
    const Uuid onlyOf = faces.samples[2].groupID;
    splitSample(faces, faces.samples[2].id);
    EXPECT_EQ(faces.people.size(), 3u);
    EXPECT_TRUE(std::none_of(faces.people.begin(), faces.people.end(),
                             [&](const FacePerson& p) { return p.id == onlyOf; }));

    // Merging into oneself changes nothing; into a named person keeps the name, unconfirms the faces.
    const FaceLibrary before = faces;
    reassignSamples(faces, library.a, library.a);
    EXPECT_EQ(faces, before);
    faces.samples[0].confirmed = true;
    faces.samples[1].confirmed = true;
    reassignSamples(faces, library.a, library.b);
    EXPECT_EQ(faces.samples[0].groupID, library.b);
    EXPECT_FALSE(faces.samples[0].confirmed);
    EXPECT_TRUE(faces.samples[1].confirmed);
    EXPECT_EQ(faces.people.size(), 2u);
    EXPECT_EQ(faces.people[0].name, "Bea");

    // Renaming trims white space and line breaks and confirms every face; blank changes nothing.
    renamePerson(faces, library.b, "  Beatriz \n");
    EXPECT_EQ(faces.people[0].name, "Beatriz");
    EXPECT_TRUE(faces.samples[0].confirmed && faces.samples[1].confirmed);
    const FaceLibrary named = faces;
    renamePerson(faces, library.b, " \t\u00a0 ");
    EXPECT_EQ(faces, named);
}

TEST(RevisionText, UsesTheChecksumElseSizeAndShortestSeconds)
{
    PhotoAsset asset;
    asset.sha256 = std::string(64, 'f');
    EXPECT_EQ(revisionText(asset), asset.sha256);
    asset.sha256.clear();
    asset.bytes = 2048;
    asset.modified = Date::fromUnix(1700000000);
    EXPECT_EQ(revisionText(asset), "2048-1700000000.0");
    asset.modified = Date::fromUnix(1700000000.25);
    EXPECT_EQ(revisionText(asset), "2048-1700000000.25");
}

} // namespace
} // namespace ulv::faces
