// Measures the face analysis on a labelled set kept outside the repository: the face pictures of a
// few people (one folder per person, one face each) and group scenes whose faces are listed below
// by hand. Every picture goes through the program's own engine (the file read at the analysis size,
// the shipped networks, the engine's rules); the faces found are matched to the labels, then the
// grouping is replayed in many random orders of the pictures, as analyses in other orders would
// place them.
//
// Reports recall (labelled faces found), false faces (faces found where no face is labelled), the
// similarities between faces of one person and of two, and over the orders: the share of orders in
// which a group holds two people, the mean number of groups per person and the share of orders in
// which every person is one group.
//
// Usage: ulv_faces_eval [folder [orders]]; the folder defaults to $ULV_FACES_EVAL, else
// ../shared/faces-eval beside the source tree. Without the folder it says so and exits 0.

#include "faces/FaceEngine.h"
#include "faces/FaceGrouping.h"
#include "media/LinearImage.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"
#include "platform/ResourcePaths.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ulv;

// A face in a group scene: its centre and width in pixels of the picture, and who it is. A face
// that is not `required` (in profile, or under 48 pixels) counts neither as missed nor as false.
struct LabelledFace
{
    const char* picture;
    double x;
    double y;
    double width;
    const char* person;
    bool required = true;
};

// Looked at by eye on the pictures.
constexpr LabelledFace kScenes[] = {
    {"bbt1.jpg", 258, 210, 110, "raj"},
    {"bbt1.jpg", 522, 215, 110, "leonard"},
    {"bbt1.jpg", 776, 195, 110, "howard"},
    {"bbt1.jpg", 1045, 145, 110, "sheldon"},
    {"bbt2.jpg", 125, 160, 110, "leonard"},
    {"bbt2.jpg", 420, 145, 100, "sheldon", false},
    {"bbt2.jpg", 25, 125, 45, "bbt2-background", false},
    {"bbt3.jpg", 62, 60, 60, "sheldon"},
    {"bbt3.jpg", 175, 120, 55, "howard"},
    {"bbt3.jpg", 280, 135, 55, "penny"},
    {"bbt3.jpg", 393, 135, 55, "raj"},
    {"bbt3.jpg", 518, 125, 55, "leonard"},
    {"bbt4.jpg", 115, 80, 90, "amy"},
    {"bbt4.jpg", 278, 95, 90, "raj"},
    {"bbt4.jpg", 612, 115, 80, "bernadette"},
    {"bbt4.jpg", 100, 300, 100, "leonard"},
    {"bbt4.jpg", 295, 265, 100, "penny"},
    {"bbt4.jpg", 518, 240, 100, "sheldon"},
    {"bbt5.jpg", 155, 185, 100, "raj"},
    {"bbt5.jpg", 255, 85, 80, "penny"},
    {"bbt5.jpg", 478, 175, 90, "sheldon"},
    {"bbt5.jpg", 617, 95, 90, "leonard"},
    {"bbt5.jpg", 760, 150, 90, "howard"},
};

struct FoundFace
{
    std::string label; // the person, or "false …" for a face where none is labelled
    std::vector<float> embedding;
    double width = 0;
};

struct Picture
{
    std::string name;
    std::vector<FoundFace> faces; // in the engine's order
};

std::string defaultFolder()
{
    if (const char* folder = std::getenv("ULV_FACES_EVAL")) {
        return folder;
    }
    return std::string(ULV_SOURCE_DIR) + "/../shared/faces-eval";
}

// Runs the engine on each picture and matches its faces to the labels, counting as it goes.
class Evaluation
{
public:
    explicit Evaluation(std::filesystem::path folder)
        : m_folder(std::move(folder)), m_engine(neural::makeFaceNetworks(modelFolder())),
          m_networks(neural::makeFaceNetworks(modelFolder()))
    {}

    Picture analyse(const std::filesystem::path& file, const std::vector<LabelledFace>& labels,
                    const std::string& portraitOf)
    {
        Picture picture{std::filesystem::relative(file, m_folder).string(), {}};
        const std::optional<Bitmap> decoded = decodeStill(file, faces::kAnalysisImageSize);
        if (!decoded) {
            std::printf("  %s: unreadable\n", picture.name.c_str());
            return picture;
        }
        const Bitmap pixels = toDepth8(*decoded);
        const double width = pixels.width();
        const double height = pixels.height();
        const std::vector<faces::DetectedFace> detected = m_engine.detectFaces(pixels);
        std::vector<bool> matched(labels.size(), false);
        for (std::size_t i = 0; i < detected.size(); ++i) {
            const auto& box = detected[i].box;
            const double cx = (box.x + box.width / 2) * width;
            const double cy = (1 - box.y - box.height / 2) * height;
            FoundFace face{"", detected[i].embedding, box.width * width};
            if (!portraitOf.empty()) {
                // The face fills most of a portrait: one near the middle is the person.
                const bool central = std::hypot(cx - width / 2, cy - height / 2) < 0.25 * width;
                face.label = central && !m_portraitTaken ? portraitOf : "false " + picture.name;
                m_portraitTaken = m_portraitTaken || central;
            } else {
                std::size_t best = labels.size();
                double nearest = 0;
                for (std::size_t l = 0; l < labels.size(); ++l) {
                    const double distance = std::hypot(cx - labels[l].x, cy - labels[l].y);
                    if (!matched[l] && distance < 0.45 * labels[l].width &&
                        (best == labels.size() || distance < nearest)) {
                        best = l;
                        nearest = distance;
                    }
                }
                if (best < labels.size()) {
                    matched[best] = true;
                    face.label = labels[best].person;
                } else {
                    face.label = "false " + picture.name + " #" + std::to_string(i);
                }
            }
            if (face.label.starts_with("false")) {
                ++falseFaces;
                std::printf("  false face in %s: %.0f x %.0f at %.0f, %.0f\n", picture.name.c_str(),
                            face.width, box.height * height, cx, cy);
            }
            picture.faces.push_back(std::move(face));
        }
        if (!portraitOf.empty()) {
            ++required;
            found += m_portraitTaken ? 1 : 0;
            if (!m_portraitTaken) {
                std::printf("  missed: %s\n", picture.name.c_str());
                explainMiss(pixels, width / 2, height / 2, width);
            }
            m_portraitTaken = false;
        }
        for (std::size_t l = 0; l < labels.size(); ++l) {
            if (labels[l].required) {
                ++required;
                found += matched[l] ? 1 : 0;
                if (!matched[l]) {
                    std::printf("  missed: %s %s at %.0f, %.0f (%.0f px)\n", picture.name.c_str(),
                                labels[l].person, labels[l].x, labels[l].y, labels[l].width);
                    explainMiss(pixels, labels[l].x, labels[l].y, labels[l].width);
                }
            }
        }
        return picture;
    }

    int required = 0;
    int found = 0;
    int falseFaces = 0;

private:
    static QString modelFolder()
    {
        const auto resources = resourceDirectory();
        return QString::fromStdString(resources ? (*resources / "models/faces").string() : std::string());
    }

    // What the networks found near a missed face, and why the engine did not keep it.
    void explainMiss(const Bitmap& pixels, double x, double y, double width)
    {
        for (const neural::FaceCandidate& candidate : m_networks->detect(toQImage(pixels))) {
            const QPointF centre = candidate.box.center();
            if (std::hypot(centre.x() - x, centre.y() - y) < 0.45 * width) {
                std::printf("    candidate %.0f x %.0f, confidence %.3f\n", candidate.box.width(),
                            candidate.box.height(), candidate.confidence);
            }
        }
    }

    std::filesystem::path m_folder;
    faces::FaceEngine m_engine;
    std::unique_ptr<neural::FaceNetworks> m_networks;
    bool m_portraitTaken = false;
};

void reportSimilarities(const std::vector<Picture>& pictures)
{
    std::vector<const FoundFace*> faces;
    for (const Picture& picture : pictures) {
        for (const FoundFace& face : picture.faces) {
            if (!face.label.starts_with("false")) {
                faces.push_back(&face);
            }
        }
    }
    float lowestSame = 2;
    float highestOther = -2;
    int sameBelowFloor = 0;
    int otherAboveJoin = 0;
    int samePairs = 0;
    int otherPairs = 0;
    double sameSum = 0;
    double otherSum = 0;
    for (std::size_t a = 0; a < faces.size(); ++a) {
        for (std::size_t b = a + 1; b < faces.size(); ++b) {
            const float similarity = faces::cosineSimilarity(faces[a]->embedding, faces[b]->embedding);
            if (faces[a]->label == faces[b]->label) {
                lowestSame = std::min(lowestSame, similarity);
                sameBelowFloor += similarity < faces::kPersonFloor ? 1 : 0;
                sameSum += similarity;
                ++samePairs;
            } else {
                highestOther = std::max(highestOther, similarity);
                otherAboveJoin += similarity >= faces::kJoinThreshold ? 1 : 0;
                otherSum += similarity;
                ++otherPairs;
            }
        }
    }
    std::printf("similarity, one person: mean %.3f, lowest %.3f, %d of %d pairs under %.2f\n",
                samePairs ? sameSum / samePairs : 0.0, lowestSame, sameBelowFloor, samePairs,
                faces::kPersonFloor);
    std::printf("similarity, two people: mean %.3f, highest %.3f, %d of %d pairs at %.2f or more\n",
                otherPairs ? otherSum / otherPairs : 0.0, highestOther, otherAboveJoin, otherPairs,
                faces::kJoinThreshold);
}

void replayGrouping(const std::vector<Picture>& pictures, int orders)
{
    std::set<std::string> people;
    for (const Picture& picture : pictures) {
        for (const FoundFace& face : picture.faces) {
            if (!face.label.starts_with("false")) {
                people.insert(face.label);
            }
        }
    }
    std::mt19937 random(20261215);
    std::vector<std::size_t> order(pictures.size());
    int mixedOrders = 0;
    int wholeOrders = 0;
    double groupsPerPerson = 0;
    std::map<std::string, int> mixes;
    for (int run = 0; run < orders; ++run) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), random);
        FaceLibrary library;
        std::map<Uuid, std::string> labelOf;
        for (const std::size_t p : order) {
            for (const FoundFace& face : pictures[p].faces) {
                FaceSample sample;
                sample.embedding = face.embedding;
                labelOf[sample.id] = face.label;
                faces::assignSample(library, std::move(sample));
            }
        }
        std::map<Uuid, std::set<std::string>> labelsInGroup;
        std::map<std::string, std::set<Uuid>> groupsOfLabel;
        for (const FaceSample& sample : library.samples) {
            labelsInGroup[sample.groupID].insert(labelOf[sample.id]);
            groupsOfLabel[labelOf[sample.id]].insert(sample.groupID);
        }
        bool mixed = false;
        for (const auto& [group, labels] : labelsInGroup) {
            if (labels.size() > 1) {
                mixed = true;
                std::string names;
                for (const std::string& label : labels) {
                    names += (names.empty() ? "" : " + ") + label;
                }
                ++mixes[names];
            }
        }
        mixedOrders += mixed ? 1 : 0;
        bool whole = true;
        for (const std::string& person : people) {
            groupsPerPerson += static_cast<double>(groupsOfLabel[person].size());
            whole = whole && groupsOfLabel[person].size() == 1;
        }
        wholeOrders += whole ? 1 : 0;
    }
    std::printf("grouping over %d orders of %zu pictures, %zu people:\n", orders, pictures.size(),
                people.size());
    std::printf("  orders with a group of two people: %d (%.1f %%)\n", mixedOrders,
                100.0 * mixedOrders / orders);
    for (const auto& [names, count] : mixes) {
        std::printf("    %s: %d\n", names.c_str(), count);
    }
    std::printf("  groups per person, mean: %.2f\n",
                groupsPerPerson / (static_cast<double>(orders) * people.size()));
    std::printf("  orders with every person in one group: %d (%.1f %%)\n", wholeOrders,
                100.0 * wholeOrders / orders);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::filesystem::path folder = argc > 1 ? argv[1] : defaultFolder();
    const int orders = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    if (!std::filesystem::is_directory(folder)) {
        std::printf(
            "skipped: no labelled face set at %s (give it as the first argument or in ULV_FACES_EVAL)\n",
            folder.c_str());
        return 0;
    }
    Evaluation evaluation(folder);
    std::vector<Picture> pictures;
    std::vector<std::filesystem::path> people;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_directory()) {
            people.push_back(entry.path());
        }
    }
    std::sort(people.begin(), people.end());
    std::printf("pictures of %s\n", folder.c_str());
    for (const auto& person : people) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(person)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            pictures.push_back(evaluation.analyse(file, {}, person.filename().string()));
        }
    }
    std::set<std::string> scenes;
    for (const LabelledFace& face : kScenes) {
        scenes.insert(face.picture);
    }
    for (const std::string& scene : scenes) {
        std::vector<LabelledFace> labels;
        for (const LabelledFace& face : kScenes) {
            if (scene == face.picture) {
                labels.push_back(face);
            }
        }
        if (std::filesystem::exists(folder / scene)) {
            pictures.push_back(evaluation.analyse(folder / scene, labels, {}));
        }
    }
    std::printf("recall: %d of %d labelled faces found (%.1f %%)\n", evaluation.found, evaluation.required,
                evaluation.required ? 100.0 * evaluation.found / evaluation.required : 0.0);
    std::printf("false faces: %d\n", evaluation.falseFaces);
    reportSimilarities(pictures);
    replayGrouping(pictures, orders);
    return 0;
}
