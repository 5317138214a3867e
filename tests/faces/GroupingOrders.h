#pragma once

// Faces detected once, grouped again in many orders of their photos, as analyses that met the
// photos in those orders would group them: how often a group holds two people, and how many groups
// each person ends in. One photo can be held at the start or at the end of every order (a photo
// that shows one person twice, analysed first or last). The face analysis's measuring program
// (bench/faces) and the tests on real photos share it.

#include "faces/FaceGrouping.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ulv::test {

struct LabelledFace
{
    std::string person; // who it is; "false …" for a face where nobody is
    std::vector<float> embedding;
    bool cut = false; // the photo's edge runs through its eyes, nose or mouth (FaceSample::cut)
};

struct LabelledPhoto
{
    Uuid id = Uuid::random();
    std::vector<LabelledFace> faces; // in the engine's order
};

// Where one photo goes in every order.
struct HeldPhoto
{
    std::size_t index = 0; // of the photo in the list
    bool first = true;     // else last
};

struct OrdersResult
{
    int orders = 0;
    std::size_t people = 0;
    int mixedOrders = 0;                    // orders in which a group holds two people
    int wholeOrders = 0;                    // orders in which every person is one group
    double groupsPerPerson = 0;             // over the orders and the people
    std::map<std::string, int> mixes;       // "a + b": orders in which a group holds them
    std::map<std::string, double> groupsOf; // each person's groups, over the orders
};

inline bool isFalseFace(const std::string& person)
{
    return person.starts_with("false");
}

inline OrdersResult groupInOrders(const std::vector<LabelledPhoto>& photos, int orders,
                                  std::optional<HeldPhoto> held = std::nullopt, unsigned seed = 20261215)
{
    std::set<std::string> people;
    for (const LabelledPhoto& photo : photos) {
        for (const LabelledFace& face : photo.faces) {
            if (!isFalseFace(face.person)) {
                people.insert(face.person);
            }
        }
    }
    std::mt19937 random(seed);
    std::vector<std::size_t> shuffled;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (!held || i != held->index) {
            shuffled.push_back(i);
        }
    }
    OrdersResult result;
    result.orders = orders;
    result.people = people.size();
    double groups = 0;
    for (int run = 0; run < orders; ++run) {
        std::sort(shuffled.begin(), shuffled.end());
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::vector<std::size_t> order = shuffled;
        if (held) {
            order.insert(held->first ? order.begin() : order.end(), held->index);
        }
        FaceLibrary library;
        std::map<Uuid, std::string> personOf;
        for (const std::size_t p : order) {
            for (const LabelledFace& face : photos[p].faces) {
                FaceSample sample;
                sample.assetID = photos[p].id;
                sample.embedding = face.embedding;
                sample.cut = face.cut;
                personOf[sample.id] = face.person;
                faces::assignSample(library, std::move(sample));
            }
        }
        std::map<Uuid, std::set<std::string>> peopleInGroup;
        std::map<std::string, std::set<Uuid>> groupsOfPerson;
        for (const FaceSample& sample : library.samples) {
            peopleInGroup[sample.groupID].insert(personOf[sample.id]);
            groupsOfPerson[personOf[sample.id]].insert(sample.groupID);
        }
        bool mixed = false;
        for (const auto& [group, names] : peopleInGroup) {
            if (names.size() > 1) {
                mixed = true;
                std::string joined;
                for (const std::string& name : names) {
                    joined += (joined.empty() ? "" : " + ") + name;
                }
                ++result.mixes[joined];
            }
        }
        result.mixedOrders += mixed ? 1 : 0;
        bool whole = true;
        for (const std::string& person : people) {
            const auto count = static_cast<double>(groupsOfPerson[person].size());
            groups += count;
            result.groupsOf[person] += count / orders;
            whole = whole && count == 1;
        }
        result.wholeOrders += whole ? 1 : 0;
    }
    result.groupsPerPerson =
        people.empty() ? 0 : groups / (static_cast<double>(orders) * static_cast<double>(people.size()));
    return result;
}

} // namespace ulv::test
