// Measures the face analysis on a labelled set kept outside the repository: the face pictures of a
// few people (one folder per person, one face each) and group scenes whose faces are listed below
// by hand. Every picture goes through the program's own engine (the file read at the analysis size,
// the shipped networks, the engine's rules); the faces found are matched to the labels, then the
// grouping is replayed in many random orders of the pictures, as analyses in other orders would
// place them.
//
// Reports recall (labelled faces found), false faces (faces found where no face is labelled), the
// similarities between faces of one person and of two, how high one face scores two people at once,
// and over the orders: the share of orders in which a group holds two people, the mean number of
// groups per person and the share of orders in which every person is one group.
//
// Usage: ulv_faces_eval [--mirrored | --both] [--scale factor] [--pair-first | --pair-last picture
// [--beside picture…]] [--cuts | --turns [--look growth side] [--four-in-one]] [folder [orders
// [means.json]]]; the folder is the first argument, else $ULV_FACES_EVAL. Without it it says so and exits 0.
// --mirrored measures every picture mirrored left to right (the labels mirrored with it), --both the pictures
// together with their mirror images, each mirror image a photo of its own, as a library of selfies and their
// straightened copies would hold them; --scale resizes every picture (and its labels) first. --pair-first and
// --pair-last add one photo that shows one person twice: the face picture given (a path inside the folder, as
// "leonard/leonard1.png") beside its mirror image, a collage or a mirror selfie with its reflection, or with
// --beside beside another picture of that person (as "leonard/leonard2.png"), a collage of two photos
// (--beside given twice, of three); it is analysed first, or last, in every order. With means.json (node
// scripts/face-reference.mjs --candidates means.json) it measures each candidate mean descriptor in place of
// the shipped one, and each of its leave-one-out means, one line each. --cuts cuts each group scene at ten
// heights of each of its faces (the photo ending under the chin, the mouth, the nose, the eyes, or beginning
// over the forehead, the brows, the eyes) and tells how many faces the engine marks cut and how the faces cut
// are described; --turns turns every picture of the library (as it is, mirrored or scaled) by a quarter, a
// half and three quarters and tells where the landmarks fall and how the turned faces are described, then how
// the detector scores each face, upright and turned, with its region turned back by each quarter turn
// (FaceTurnLooks.h): the region twice the box at 512 pixels, each turn a detection of its own, unless --look
// gives another growth and side or --four-in-one puts the four turns in one canvas.

#include "FaceTurnLooks.h"
#include "faces/FaceEngine.h"
#include "faces/FaceGrouping.h"
#include "media/LinearImage.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"
#include "platform/Json.h"
#include "platform/ResourcePaths.h"

#include "GroupingOrders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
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
    bool cut = false; // the engine found the photo's edge running through its eyes, nose or mouth
    QPointF centre;   // of its box, in pixels of the picture as the engine saw it
};

struct Picture
{
    std::string name;
    bool mirrored = false;
    Uuid photo = Uuid::random();  // a mirror image is a photo of its own
    std::vector<FoundFace> faces; // in the engine's order
};

// Which pictures make the library, and at what size.
enum class Library
{
    asTheyAre,
    mirrored,
    both,
};

struct Setup
{
    Library library = Library::asTheyAre;
    double scale = 1; // every picture scaled by this before the engine sees it
    // A face picture of the folder shown beside its mirror image in one photo, analysed first or last.
    std::filesystem::path pair;
    bool pairFirst = true;
    // Other pictures of that person shown beside it in place of the mirror image.
    std::vector<std::filesystem::path> besides;
};

QString modelFolder()
{
    const auto resources = resourceDirectory();
    return QString::fromStdString(resources ? (*resources / "models/faces").string() : std::string());
}

// The detection does not depend on the mean descriptor: each picture is detected once, and every
// candidate mean describes the same faces.
class CandidateNetworks final : public neural::FaceNetworks
{
public:
    using Detections = std::map<QByteArray, std::vector<neural::FaceCandidate>>;

    CandidateNetworks(std::shared_ptr<neural::FaceNetworks> detector, std::shared_ptr<Detections> detections,
                      const std::array<float, neural::kFaceDescriptionLength>& mean)
        : m_detector(std::move(detector)), m_detections(std::move(detections)),
          m_describer(neural::makeFaceNetworks(modelFolder(), mean))
    {}

    std::vector<neural::FaceCandidate> detect(const QImage& picture) override
    {
        const auto rgb = picture.convertToFormat(QImage::Format_RGB888);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (int y = 0; y < rgb.height(); ++y) {
            // Row by row: the padding at the end of a row holds no pixel and may be anything.
            hash.addData(
                QByteArrayView(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3));
        }
        const QByteArray key = hash.result() + QByteArray::number(rgb.width());
        auto known = m_detections->find(key);
        if (known == m_detections->end()) {
            known = m_detections->emplace(key, m_detector->detect(picture)).first;
        }
        return known->second;
    }

    std::array<float, neural::kFaceDescriptionLength> describe(const QImage& face) override
    {
        return m_describer->describe(face);
    }

private:
    std::shared_ptr<neural::FaceNetworks> m_detector;
    std::shared_ptr<Detections> m_detections;
    std::unique_ptr<neural::FaceNetworks> m_describer;
};

// Runs the engine on each picture and matches its faces to the labels, counting as it goes.
class Evaluation
{
public:
    Evaluation(std::filesystem::path folder, std::unique_ptr<neural::FaceNetworks> networks, bool quiet,
               double scale)
        : m_folder(std::move(folder)), m_engine(std::move(networks)),
          m_networks(neural::makeFaceNetworks(modelFolder())), m_quiet(quiet), m_scale(scale)
    {}

    // `labels` in pixels of the picture as it is; a mirrored picture mirrors them itself.
    Picture analyse(const std::filesystem::path& file, std::vector<LabelledFace> labels,
                    const std::string& portraitOf, bool mirrored)
    {
        const std::string name = std::filesystem::relative(file, m_folder).string();
        const std::optional<Bitmap> decoded = decodeStill(file, faces::kAnalysisImageSize);
        if (!decoded) {
            std::printf("  %s: unreadable\n", name.c_str());
            return Picture{name, mirrored, Uuid::random(), {}};
        }
        return analysePixels(toDepth8(*decoded), name, std::move(labels), portraitOf, mirrored);
    }

    // The face picture beside its mirror image, or beside the pictures of `besides` when given (each
    // at the first's height): one photo whose faces are all the portrait's person.
    Picture analysePair(const std::filesystem::path& file, const std::vector<std::filesystem::path>& besides,
                        bool mirrored)
    {
        std::string name = std::filesystem::relative(file, m_folder).string();
        for (const std::filesystem::path& beside : besides) {
            name += " beside " + std::filesystem::relative(beside, m_folder).string();
        }
        if (besides.empty()) {
            name += " beside its mirror image";
        }
        const std::optional<Bitmap> decoded = decodeStill(file, faces::kAnalysisImageSize);
        if (!decoded) {
            std::printf("  %s: unreadable\n", name.c_str());
            return Picture{name, mirrored, Uuid::random(), {}};
        }
        const Bitmap portrait = toDepth8(*decoded);
        std::vector<cv::Mat> others;
        if (besides.empty()) {
            cv::Mat flipped; // cv::flip cannot mirror a picture into itself
            cv::flip(portrait.pixels, flipped, 1);
            others.push_back(flipped);
        }
        for (const std::filesystem::path& beside : besides) {
            const std::optional<Bitmap> other = decodeStill(beside, faces::kAnalysisImageSize);
            if (!other) {
                std::printf("  %s: unreadable\n", name.c_str());
                return Picture{name, mirrored, Uuid::random(), {}};
            }
            cv::Mat second = toDepth8(*other).pixels;
            if (second.rows != portrait.pixels.rows) {
                const double factor = static_cast<double>(portrait.pixels.rows) / second.rows;
                cv::resize(second, second,
                           cv::Size(std::max(1, static_cast<int>(std::lround(second.cols * factor))),
                                    portrait.pixels.rows),
                           0, 0, factor < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
            }
            if (second.type() != portrait.pixels.type()) {
                std::printf("  %s: the pictures differ in their channels\n", name.c_str());
                return Picture{name, mirrored, Uuid::random(), {}};
            }
            others.push_back(second);
        }
        Bitmap pair;
        pair.hasAlpha = portrait.hasAlpha;
        pair.pixels = portrait.pixels;
        const double height = portrait.height();
        m_pairPerson = file.parent_path().filename().string();
        std::vector<LabelledFace> labels{{"pair", portrait.width() / 2.0, height / 2,
                                          static_cast<double>(portrait.width()), m_pairPerson.c_str()}};
        for (const cv::Mat& second : others) {
            const double left = pair.pixels.cols;
            labels.push_back({"pair", left + second.cols / 2.0, height / 2, static_cast<double>(second.cols),
                              m_pairPerson.c_str()});
            cv::Mat joined;
            cv::hconcat(pair.pixels, second, joined);
            pair.pixels = joined;
        }
        return analysePixels(std::move(pair), name, labels, {}, mirrored);
    }

    Picture analysePixels(Bitmap pixels, const std::string& name, std::vector<LabelledFace> labels,
                          const std::string& portraitOf, bool mirrored)
    {
        Picture picture;
        picture.name = name + (mirrored ? " (mirrored)" : "");
        picture.mirrored = mirrored;
        if (m_scale != 1) {
            Bitmap scaled;
            scaled.hasAlpha = pixels.hasAlpha;
            cv::resize(pixels.pixels, scaled.pixels, cv::Size(), m_scale, m_scale,
                       m_scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
            pixels = std::move(scaled);
            for (LabelledFace& label : labels) {
                label.x *= m_scale;
                label.y *= m_scale;
                label.width *= m_scale;
            }
        }
        const double width = pixels.width();
        const double height = pixels.height();
        if (mirrored) {
            Bitmap flipped;
            flipped.hasAlpha = pixels.hasAlpha;
            cv::flip(pixels.pixels, flipped.pixels, 1);
            pixels = std::move(flipped);
            for (LabelledFace& label : labels) {
                label.x = width - label.x;
            }
        }
        const std::vector<faces::DetectedFace> detected = m_engine.detectFaces(pixels);
        std::vector<bool> matched(labels.size(), false);
        for (std::size_t i = 0; i < detected.size(); ++i) {
            const auto& box = detected[i].box;
            const double cx = (box.x + box.width / 2) * width;
            const double cy = (1 - box.y - box.height / 2) * height;
            FoundFace face{"", detected[i].embedding, box.width * width, detected[i].cut, QPointF(cx, cy)};
            cutFaces += face.cut ? 1 : 0;
            if (face.cut && !m_quiet) {
                std::printf("  cut face in %s at %.0f, %.0f\n", picture.name.c_str(), cx, cy);
            }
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
                if (!m_quiet) {
                    std::printf("  false face in %s: %.0f x %.0f at %.0f, %.0f\n", picture.name.c_str(),
                                face.width, box.height * height, cx, cy);
                }
            }
            picture.faces.push_back(std::move(face));
        }
        if (!portraitOf.empty()) {
            ++required;
            found += m_portraitTaken ? 1 : 0;
            if (!m_portraitTaken) {
                if (!m_quiet) {
                    std::printf("  missed: %s\n", picture.name.c_str());
                }
                explainMiss(pixels, width / 2, height / 2, width);
            }
            m_portraitTaken = false;
        }
        for (std::size_t l = 0; l < labels.size(); ++l) {
            if (labels[l].required) {
                ++required;
                found += matched[l] ? 1 : 0;
                if (!matched[l]) {
                    if (!m_quiet) {
                        std::printf("  missed: %s %s at %.0f, %.0f (%.0f px)\n", picture.name.c_str(),
                                    labels[l].person, labels[l].x, labels[l].y, labels[l].width);
                    }
                    explainMiss(pixels, labels[l].x, labels[l].y, labels[l].width);
                }
            }
        }
        return picture;
    }

    int required = 0;
    int found = 0;
    int falseFaces = 0;
    int cutFaces = 0;

private:
    // What the networks found near a missed face, and why the engine did not keep it.
    void explainMiss(const Bitmap& pixels, double x, double y, double width)
    {
        if (m_quiet) {
            return;
        }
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
    bool m_quiet;
    double m_scale;
    bool m_portraitTaken = false;
    std::string m_pairPerson; // the labels of the pair point into it
};

struct Similarities
{
    float lowestSame = 2;
    float highestOther = -2;
    std::string highestPair; // the two people of highestOther
    int sameBelowFloor = 0;
    int sameBelowSameFace = 0; // one person's two faces that two faces of one photo could not join
    int otherAboveJoin = 0;
    int samePairs = 0;
    int otherPairs = 0;
    double sameSum = 0;
    double otherSum = 0;
};

// The faces found where a face is labelled.
std::vector<const FoundFace*> labelledFaces(const std::vector<Picture>& pictures)
{
    std::vector<const FoundFace*> faces;
    for (const Picture& picture : pictures) {
        for (const FoundFace& face : picture.faces) {
            if (!face.label.starts_with("false")) {
                faces.push_back(&face);
            }
        }
    }
    return faces;
}

Similarities similarities(const std::vector<Picture>& pictures)
{
    const std::vector<const FoundFace*> faces = labelledFaces(pictures);
    Similarities result;
    for (std::size_t a = 0; a < faces.size(); ++a) {
        for (std::size_t b = a + 1; b < faces.size(); ++b) {
            const float similarity = faces::cosineSimilarity(faces[a]->embedding, faces[b]->embedding);
            if (faces[a]->label == faces[b]->label) {
                result.lowestSame = std::min(result.lowestSame, similarity);
                result.sameBelowFloor += similarity < faces::kPersonFloor ? 1 : 0;
                result.sameBelowSameFace += similarity < faces::kSameFaceSimilarity ? 1 : 0;
                result.sameSum += similarity;
                ++result.samePairs;
            } else {
                if (similarity > result.highestOther) {
                    result.highestOther = similarity;
                    result.highestPair = std::min(faces[a]->label, faces[b]->label) + " + " +
                                         std::max(faces[a]->label, faces[b]->label);
                }
                result.otherAboveJoin += similarity >= faces::kJoinThreshold ? 1 : 0;
                result.otherSum += similarity;
                ++result.otherPairs;
            }
        }
    }
    return result;
}

// One face against two people: how high a face scores two groups of different people at once, the
// lower of the two scores. A group's score is the mean similarity to its faces, so no group of a
// person's faces scores a face above that face's highest similarity to one of them: the bound is
// over each face's best match in every person (its own person's other faces included).
void reportOneFaceAgainstTwoPeople(const std::vector<Picture>& pictures)
{
    const std::vector<const FoundFace*> faces = labelledFaces(pictures);
    float highest = -2;
    std::string where;
    for (const FoundFace* face : faces) {
        std::map<std::string, float> best;
        for (const FoundFace* other : faces) {
            if (other != face) {
                const float similarity = faces::cosineSimilarity(face->embedding, other->embedding);
                const auto known = best.find(other->label);
                if (known == best.end() || similarity > known->second) {
                    best[other->label] = similarity;
                }
            }
        }
        std::vector<std::pair<float, std::string>> ranked;
        for (const auto& [person, similarity] : best) {
            ranked.emplace_back(similarity, person);
        }
        std::sort(ranked.rbegin(), ranked.rend());
        if (ranked.size() > 1 && ranked[1].first > highest) {
            highest = ranked[1].first;
            where = "a face of " + face->label + ": " + ranked[0].second + " " +
                    QString::number(ranked[0].first, 'f', 3).toStdString() + ", " + ranked[1].second;
        }
    }
    std::printf("one face against two people: the second highest at most %.3f (%s)\n", highest,
                where.c_str());
}

// Two faces of one photo: the highest similarity of two people's, and the lowest of one person's
// (the mirror pair's), against the similarity at which two faces of one photo are one face.
void reportFacesOfOnePhoto(const std::vector<Picture>& pictures)
{
    float highestOther = -2;
    float lowestSame = 2;
    std::string where;
    for (const Picture& picture : pictures) {
        for (std::size_t a = 0; a < picture.faces.size(); ++a) {
            for (std::size_t b = a + 1; b < picture.faces.size(); ++b) {
                const FoundFace& one = picture.faces[a];
                const FoundFace& other = picture.faces[b];
                if (one.label.starts_with("false") || other.label.starts_with("false")) {
                    continue;
                }
                const float similarity = faces::cosineSimilarity(one.embedding, other.embedding);
                if (one.label == other.label) {
                    lowestSame = std::min(lowestSame, similarity);
                } else if (similarity > highestOther) {
                    highestOther = similarity;
                    where = one.label + " + " + other.label + " in " + picture.name;
                }
            }
        }
    }
    std::printf("two faces of one photo: two people highest %.3f (%s)", highestOther, where.c_str());
    if (lowestSame <= 1) {
        std::printf(", one person lowest %.3f", lowestSame);
    }
    std::printf("; one face at %.2f or more\n", faces::kSameFaceSimilarity);
}

void reportSimilarities(const Similarities& s)
{
    std::printf("similarity, one person: mean %.3f, lowest %.3f, %d of %d pairs under %.2f, %d under %.2f\n",
                s.samePairs ? s.sameSum / s.samePairs : 0.0, s.lowestSame, s.sameBelowFloor, s.samePairs,
                faces::kPersonFloor, s.sameBelowSameFace, faces::kSameFaceSimilarity);
    std::printf("similarity, two people: mean %.3f, highest %.3f (%s), %d of %d pairs at %.2f or more\n",
                s.otherPairs ? s.otherSum / s.otherPairs : 0.0, s.highestOther, s.highestPair.c_str(),
                s.otherAboveJoin, s.otherPairs, faces::kJoinThreshold);
}

// Each face against the same face in the picture's mirror image (the pictures of a Library::both
// set, each followed by its mirror image): the lowest and the mean similarity, and the face of the
// lowest.
struct MirrorAgreement
{
    int faces = 0;
    int under98 = 0;
    float lowest = 2;
    double sum = 0;
    std::string lowestFace;
};

MirrorAgreement mirrorAgreement(const std::vector<Picture>& pictures)
{
    MirrorAgreement result;
    for (std::size_t i = 0; i + 1 < pictures.size(); ++i) {
        const Picture& picture = pictures[i];
        const Picture& mirror = pictures[i + 1];
        if (picture.mirrored || !mirror.mirrored) {
            continue;
        }
        for (const FoundFace& face : picture.faces) {
            const auto same = std::find_if(mirror.faces.begin(), mirror.faces.end(),
                                           [&](const FoundFace& other) { return other.label == face.label; });
            if (face.label.starts_with("false") || same == mirror.faces.end()) {
                continue;
            }
            const float similarity = faces::cosineSimilarity(face.embedding, same->embedding);
            ++result.faces;
            result.under98 += similarity < 0.98f ? 1 : 0;
            result.sum += similarity;
            if (similarity < result.lowest) {
                result.lowest = similarity;
                result.lowestFace = face.label + " in " + picture.name;
            }
        }
    }
    return result;
}

void reportMirrorAgreement(const MirrorAgreement& m)
{
    if (m.faces > 0) {
        std::printf(
            "a face against its mirror image: mean %.3f, lowest %.3f (%s), %d of %d faces under 0.98\n",
            m.sum / m.faces, m.lowest, m.lowestFace.c_str(), m.under98, m.faces);
    }
}

// The pictures as photos of a library, each face with its label.
std::vector<test::LabelledPhoto> labelledPhotos(const std::vector<Picture>& pictures)
{
    std::vector<test::LabelledPhoto> photos;
    for (const Picture& picture : pictures) {
        test::LabelledPhoto photo{picture.photo, {}};
        for (const FoundFace& face : picture.faces) {
            photo.faces.push_back({face.label, face.embedding, face.cut});
        }
        photos.push_back(std::move(photo));
    }
    return photos;
}

// The grouping replayed in `orders` random orders of the pictures; the mirror pair, when there is
// one, is the last picture and goes first or last in every order.
test::OrdersResult replayGrouping(const std::vector<Picture>& pictures, int orders, const Setup& setup)
{
    std::optional<test::HeldPhoto> held;
    if (!setup.pair.empty() && !pictures.empty()) {
        held = test::HeldPhoto{pictures.size() - 1, setup.pairFirst};
    }
    return test::groupInOrders(labelledPhotos(pictures), orders, held);
}

void reportGrouping(const test::OrdersResult& g, std::size_t pictures, const Setup& setup)
{
    std::printf("grouping over %d orders of %zu pictures, %zu people:\n", g.orders, pictures, g.people);
    std::printf("  orders with a group of two people: %d (%.1f %%)\n", g.mixedOrders,
                100.0 * g.mixedOrders / g.orders);
    for (const auto& [names, count] : g.mixes) {
        std::printf("    %s: %d\n", names.c_str(), count);
    }
    std::printf("  groups per person, mean: %.2f\n", g.groupsPerPerson);
    std::string each;
    for (const auto& [person, groups] : g.groupsOf) {
        each += (each.empty() ? "" : ", ") + person + " " + QString::number(groups, 'f', 2).toStdString();
    }
    std::printf("    each person: %s\n", each.c_str());
    if (!setup.pair.empty()) {
        std::printf("    %s shown twice in the photo analysed %s\n",
                    setup.pair.parent_path().filename().c_str(), setup.pairFirst ? "first" : "last");
    }
    std::printf("  orders with every person in one group: %d (%.1f %%)\n", g.wholeOrders,
                100.0 * g.wholeOrders / g.orders);
}

// Every picture of the set through the engine: the face pictures of each person's folder, then the
// group scenes; each as it is, mirrored, or both, one after the other.
std::vector<Picture> analyseSet(Evaluation& evaluation, const std::filesystem::path& folder,
                                const Setup& setup)
{
    const Library library = setup.library;
    std::vector<bool> sides;
    if (library != Library::mirrored) {
        sides.push_back(false);
    }
    if (library != Library::asTheyAre) {
        sides.push_back(true);
    }
    std::vector<Picture> pictures;
    std::vector<std::filesystem::path> people;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_directory()) {
            people.push_back(entry.path());
        }
    }
    std::sort(people.begin(), people.end());
    for (const auto& person : people) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(person)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            for (const bool mirrored : sides) {
                pictures.push_back(evaluation.analyse(file, {}, person.filename().string(), mirrored));
            }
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
            for (const bool mirrored : sides) {
                pictures.push_back(evaluation.analyse(folder / scene, labels, {}, mirrored));
            }
        }
    }
    if (!setup.pair.empty()) {
        // The pair is its own mirror image: one photo in every library.
        std::vector<std::filesystem::path> besides;
        for (const std::filesystem::path& beside : setup.besides) {
            besides.push_back(folder / beside);
        }
        pictures.push_back(
            evaluation.analysePair(folder / setup.pair, besides, library == Library::mirrored));
    }
    return pictures;
}

// A candidate mean descriptor: its 128 values as the networks read the shipped file's.
std::array<float, neural::kFaceDescriptionLength> meanValues(const json::Value& value, const char* what)
{
    const auto values = json::ObjectReader(value, what).numberArray("mean");
    std::array<float, neural::kFaceDescriptionLength> mean{};
    if (values.size() != mean.size()) {
        throw json::JsonDecodeError(std::string(what) + ": not 128 values");
    }
    std::transform(values.begin(), values.end(), mean.begin(),
                   [](double v) { return static_cast<float>(v); });
    return mean;
}

struct Measured
{
    int found = 0;
    int required = 0;
    int falseFaces = 0;
    Similarities similarities;
    test::OrdersResult grouping;
    MirrorAgreement mirror;
};

void printLine(const std::string& name, const Measured& m)
{
    std::printf("%s: recall %d/%d, false %d, one person lowest %.3f (mean %.3f), two people highest %.3f "
                "(%s, mean %.3f, %d pairs at %.2f or more), mixed orders %.1f %%, groups per person %.2f, "
                "every person one group %.1f %%\n",
                name.c_str(), m.found, m.required, m.falseFaces, m.similarities.lowestSame,
                m.similarities.sameSum / std::max(1, m.similarities.samePairs), m.similarities.highestOther,
                m.similarities.highestPair.c_str(),
                m.similarities.otherSum / std::max(1, m.similarities.otherPairs),
                m.similarities.otherAboveJoin, faces::kJoinThreshold,
                100.0 * m.grouping.mixedOrders / m.grouping.orders, m.grouping.groupsPerPerson,
                100.0 * m.grouping.wholeOrders / m.grouping.orders);
    if (m.mirror.faces > 0) {
        std::printf("    a face against its mirror image: lowest %.3f, mean %.3f\n", m.mirror.lowest,
                    m.mirror.sum / m.mirror.faces);
    }
}

// Measures each candidate mean of `file` and each of its leave-one-out means.
int measureCandidates(const std::filesystem::path& folder, int orders, const std::filesystem::path& file,
                      const Setup& setup)
{
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) {
        std::printf("cannot read %s\n", file.c_str());
        return 1;
    }
    const QByteArray text = input.readAll();
    const auto document = json::Document::parse(std::string_view(text.constData(), text.size()));
    const auto detector = std::shared_ptr<neural::FaceNetworks>(neural::makeFaceNetworks(modelFolder()));
    const auto detections = std::make_shared<CandidateNetworks::Detections>();
    bool first = true;
    const auto measure = [&](const json::Value& value, const char* what) {
        Evaluation evaluation(
            folder, std::make_unique<CandidateNetworks>(detector, detections, meanValues(value, what)),
            !first, setup.scale);
        first = false;
        const std::vector<Picture> pictures = analyseSet(evaluation, folder, setup);
        return Measured{evaluation.found,
                        evaluation.required,
                        evaluation.falseFaces,
                        similarities(pictures),
                        replayGrouping(pictures, orders, setup),
                        mirrorAgreement(pictures)};
    };
    const json::Value& means = json::ObjectReader(document.root(), "candidates").array("means");
    for (const json::Value& candidate : means.GetArray()) {
        const json::ObjectReader reader(candidate, "candidate mean");
        const std::string name = reader.string("name");
        const Measured whole = measure(candidate, "candidate mean");
        printLine(name, whole);
        for (const auto& [names, count] : whole.grouping.mixes) {
            std::printf("    %s: %d\n", names.c_str(), count);
        }
        const json::Value* leftOut = reader.optArray("leaveOneOut");
        if (!leftOut || leftOut->Empty()) {
            continue;
        }
        std::vector<double> mixed;
        std::vector<double> groups;
        std::vector<double> wholeShares;
        float highestOther = -2;
        std::string highestPair;
        float lowestSame = 2;
        int mixedRuns = 0;
        for (const json::Value& other : leftOut->GetArray()) {
            const Measured m = measure(other, "leave-one-out mean");
            const std::string without = json::ObjectReader(other, "leave-one-out mean").string("without");
            printLine("  without " + without, m);
            for (const auto& [names, count] : m.grouping.mixes) {
                std::printf("      %s: %d\n", names.c_str(), count);
            }
            mixed.push_back(100.0 * m.grouping.mixedOrders / m.grouping.orders);
            groups.push_back(m.grouping.groupsPerPerson);
            wholeShares.push_back(100.0 * m.grouping.wholeOrders / m.grouping.orders);
            if (m.similarities.highestOther > highestOther) {
                highestOther = m.similarities.highestOther;
                highestPair = m.similarities.highestPair + ", without " + without;
            }
            lowestSame = std::min(lowestSame, m.similarities.lowestSame);
            mixedRuns += m.grouping.mixedOrders > 0 ? 1 : 0;
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        const auto [fewestMixed, mostMixed] = std::minmax_element(mixed.begin(), mixed.end());
        const auto [fewestGroups, mostGroups] = std::minmax_element(groups.begin(), groups.end());
        const auto [leastWhole, mostWhole] = std::minmax_element(wholeShares.begin(), wholeShares.end());
        std::printf("%s, %zu leave-one-out runs: %d with a mixed order; mixed orders %.1f to %.1f %% (median "
                    "%.1f); groups per person %.2f to %.2f (median %.2f); every person one group %.1f to "
                    "%.1f %%; two people highest %.3f (%s), one person lowest %.3f\n",
                    name.c_str(), mixed.size(), mixedRuns, *fewestMixed, *mostMixed, median(mixed),
                    *fewestGroups, *mostGroups, median(groups), *leastWhole, *mostWhole, highestOther,
                    highestPair.c_str(), lowestSame);
    }
    return 0;
}

QPointF meanPoint(const std::array<QPointF, 68>& landmarks, int first, int last)
{
    QPointF sum;
    for (int i = first; i <= last; ++i) {
        sum += landmarks[static_cast<std::size_t>(i)];
    }
    return sum / (last - first + 1);
}

// The candidate of the networks whose box's middle lies nearest `centre`, within half `width`.
const neural::FaceCandidate* candidateAt(const std::vector<neural::FaceCandidate>& candidates, QPointF centre,
                                         double width)
{
    const neural::FaceCandidate* nearest = nullptr;
    double distance = 0.45 * width;
    for (const neural::FaceCandidate& candidate : candidates) {
        const QPointF d = candidate.box.center() - centre;
        if (std::hypot(d.x(), d.y()) < distance) {
            distance = std::hypot(d.x(), d.y());
            nearest = &candidate;
        }
    }
    return nearest;
}

// The highest similarity of a face to the labelled faces of other people.
float highestToOthers(const std::vector<Picture>& pictures, const std::string& person,
                      const std::vector<float>& embedding)
{
    float highest = -2;
    for (const FoundFace* other : labelledFaces(pictures)) {
        if (other->label != person) {
            highest = std::max(highest, faces::cosineSimilarity(embedding, other->embedding));
        }
    }
    return highest;
}

struct Spread
{
    int count = 0;
    double sum = 0;
    float lowest = 2;
    float highest = -2;

    void add(float value)
    {
        ++count;
        sum += value;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    std::string text() const
    {
        if (count == 0) {
            return "-";
        }
        char line[80];
        std::snprintf(line, sizeof line, "%.3f to %.3f (mean %.3f)", lowest, highest, sum / count);
        return line;
    }
};

// Every labelled face of the group scenes, the scene cut off by its edge at a height of that face:
// the photo ending under it (its lower part gone) or beginning over it (its upper part gone). Per
// height: the faces found again, how many the engine marks cut, how like its whole self each is
// described, and how like the faces of other people, marked and not.
int measureCuts(const std::filesystem::path& folder, const std::vector<Picture>& pictures)
{
    faces::FaceEngine engine(neural::makeFaceNetworks(modelFolder()));
    const auto networks = neural::makeFaceNetworks(modelFolder());
    struct Lines
    {
        double brows, eyes, mouth, chin;
    };
    struct Height
    {
        const char* name;
        bool endsUnder; // the photo ends under the line; else it begins over it
        double (*at)(const Lines&);
    };
    const Height heights[] = {
        {"ends over the chin", true, [](const Lines& l) { return l.mouth + 0.7 * (l.chin - l.mouth); }},
        {"ends under the mouth", true, [](const Lines& l) { return l.mouth + 0.3 * (l.chin - l.mouth); }},
        {"ends through the mouth", true, [](const Lines& l) { return l.mouth; }},
        {"ends under the nose", true, [](const Lines& l) { return l.eyes + 0.75 * (l.mouth - l.eyes); }},
        {"ends under the eyes", true, [](const Lines& l) { return l.eyes + 0.25 * (l.mouth - l.eyes); }},
        {"begins over the forehead", false, [](const Lines& l) { return l.eyes - (l.mouth - l.eyes); }},
        {"begins at the brows", false, [](const Lines& l) { return l.brows; }},
        {"begins over the eyes", false, [](const Lines& l) { return l.eyes - 0.3 * (l.eyes - l.brows); }},
        {"begins through the eyes", false, [](const Lines& l) { return l.eyes; }},
        {"begins under the eyes", false, [](const Lines& l) { return l.eyes + 0.3 * (l.mouth - l.eyes); }},
    };
    std::printf("each labelled face of the group scenes, the scene cut at a height of it:\n");
    std::printf("| height | found again | marked cut | not marked: like its whole self; like another person "
                "(at 0.56 or more) | marked: the same |\n|---|---|---|---|---|\n");
    for (const Height& height : heights) {
        int tried = 0;
        int again = 0;
        int marked = 0;
        Spread selfWhole;
        Spread othersWhole;
        Spread selfCut;
        Spread othersCut;
        int wholeAboveJoin = 0;
        int cutAboveJoin = 0;
        for (const Picture& picture : pictures) {
            if (picture.mirrored || picture.name.find('/') != std::string::npos) {
                continue; // the portraits: one face each, filling the picture
            }
            const std::optional<Bitmap> decoded =
                decodeStill(folder / picture.name, faces::kAnalysisImageSize);
            if (!decoded) {
                continue;
            }
            const Bitmap scene = toDepth8(*decoded);
            const std::vector<neural::FaceCandidate> candidates = networks->detect(toQImage(scene));
            for (const FoundFace& face : picture.faces) {
                const neural::FaceCandidate* whole = candidateAt(candidates, face.centre, face.width);
                if (face.label.starts_with("false") || !whole) {
                    continue;
                }
                const Lines lines{meanPoint(whole->landmarks, 17, 26).y(),
                                  meanPoint(whole->landmarks, 36, 47).y(),
                                  meanPoint(whole->landmarks, 48, 59).y(), whole->landmarks[8].y()};
                const int line =
                    std::clamp(static_cast<int>(std::lround(height.at(lines))), 1, scene.height() - 1);
                const cv::Rect kept = height.endsUnder
                                          ? cv::Rect(0, 0, scene.width(), line)
                                          : cv::Rect(0, line, scene.width(), scene.height() - line);
                Bitmap part;
                part.hasAlpha = scene.hasAlpha;
                part.pixels = scene.pixels(kept).clone();
                ++tried;
                // The face found nearest where it was; the part of it left may lie up to half a face
                // from its middle.
                const faces::DetectedFace* found = nullptr;
                double nearest = 0.6 * face.width;
                const QPointF was = face.centre - QPointF(0, kept.y);
                const std::vector<faces::DetectedFace> detected = engine.detectFaces(part);
                for (const faces::DetectedFace& candidate : detected) {
                    const QPointF d =
                        QPointF((candidate.box.x + candidate.box.width / 2) * part.width(),
                                (1 - candidate.box.y - candidate.box.height / 2) * part.height()) -
                        was;
                    if (std::hypot(d.x(), d.y()) < nearest) {
                        nearest = std::hypot(d.x(), d.y());
                        found = &candidate;
                    }
                }
                if (!found) {
                    continue;
                }
                ++again;
                const float self = faces::cosineSimilarity(found->embedding, face.embedding);
                const float others = highestToOthers(pictures, face.label, found->embedding);
                if (found->cut) {
                    ++marked;
                    selfCut.add(self);
                    othersCut.add(others);
                    cutAboveJoin += others >= faces::kJoinThreshold ? 1 : 0;
                } else {
                    selfWhole.add(self);
                    othersWhole.add(others);
                    wholeAboveJoin += others >= faces::kJoinThreshold ? 1 : 0;
                }
            }
        }
        std::printf("| %s | %d of %d | %d | %s; %s (%d) | %s; %s (%d) |\n", height.name, again, tried, marked,
                    selfWhole.text().c_str(), othersWhole.text().c_str(), wholeAboveJoin,
                    selfCut.text().c_str(), othersCut.text().c_str(), cutAboveJoin);
    }
    return 0;
}

// A picture of the library as the engine saw it: scaled first, then mirrored. Nothing for the photo
// of one person twice, which is no file of the folder.
std::optional<Bitmap> libraryPixels(const std::filesystem::path& folder, const Picture& picture, double scale)
{
    if (picture.name.find(" beside ") != std::string::npos) {
        return std::nullopt;
    }
    std::string name = picture.name;
    if (picture.mirrored) {
        name.erase(name.rfind(" (mirrored)"));
    }
    const std::optional<Bitmap> decoded = decodeStill(folder / name, faces::kAnalysisImageSize);
    if (!decoded) {
        return std::nullopt;
    }
    Bitmap pixels = toDepth8(*decoded);
    if (scale != 1) {
        cv::resize(pixels.pixels, pixels.pixels, cv::Size(), scale, scale,
                   scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
    }
    if (picture.mirrored) {
        cv::Mat flipped; // cv::flip cannot mirror a picture into itself
        cv::flip(pixels.pixels, flipped, 1);
        pixels.pixels = flipped;
    }
    return pixels;
}

// The face of the upright picture a face found in the picture turned by `quarters` is: the one whose
// middle lies within 0.45 of its width of where the found face's middle goes back to.
const FoundFace* uprightFace(const Picture& picture, QPointF turnedCentre, int quarters, double width,
                             double height)
{
    const QPointF back = quarters == 0   ? turnedCentre
                         : quarters == 1 ? QPointF(turnedCentre.y(), height - turnedCentre.x())
                         : quarters == 2 ? QPointF(width - turnedCentre.x(), height - turnedCentre.y())
                                         : QPointF(width - turnedCentre.y(), turnedCentre.x());
    const FoundFace* found = nullptr;
    for (const FoundFace& face : picture.faces) {
        const QPointF d = back - face.centre;
        if (std::hypot(d.x(), d.y()) < 0.45 * face.width) {
            found = &face;
        }
    }
    return found;
}

// One face found by the engine in a picture turned by `quarters`, and the detector's four looks at it.
struct LookedFace
{
    std::string where; // picture, person, turn
    int quarters = 0;
    std::array<float, 4> scores{};
    // The score as it stands over the best turned back: above 0 the face looks upright.
    float margin() const { return scores[0] - std::max({scores[1], scores[2], scores[3]}); }
    bool nowhere() const
    {
        return std::all_of(scores.begin(), scores.end(), [](float s) { return s == 0; });
    }
};

// How far the detector's looks tell upright faces from turned ones.
void reportTurnLooks(std::vector<LookedFace> looked, const bench::TurnLookSetup& look, double milliseconds,
                     int unmatched)
{
    std::printf(
        "\nthe detector's look at each face found, its region (%.2f times the box) at %d pixels%s, as it "
        "stands and turned back by each quarter turn; margin = the score as it stands minus the best "
        "turned back (above 0: found best upright):\n",
        look.growth, look.side,
        look.canvas == bench::TurnLookCanvas::fourInOne ? ", the four turns in one canvas" : "");
    std::printf(
        "| turn of the picture | faces | found best as it stands | best turned back by its turn | best "
        "at another turn | found nowhere | margin: lowest to highest |\n|---|---|---|---|---|---|---|\n");
    for (int quarters = 0; quarters <= 3; ++quarters) {
        int count = 0;
        int asItStands = 0;
        int ownTurn = 0;
        int otherTurn = 0;
        int nowhere = 0;
        Spread margin;
        for (const LookedFace& face : looked) {
            if (face.quarters != quarters) {
                continue;
            }
            ++count;
            if (face.nowhere()) {
                ++nowhere;
                continue;
            }
            margin.add(face.margin());
            const auto best = static_cast<int>(std::max_element(face.scores.begin(), face.scores.end()) -
                                               face.scores.begin());
            asItStands += best == 0 ? 1 : 0;
            ownTurn += best != 0 && best == quarters ? 1 : 0;
            otherTurn += best != 0 && best != quarters ? 1 : 0;
        }
        std::printf("| %d degrees | %d | %d | %s | %d | %d | %s |\n", quarters * 90, count, asItStands,
                    quarters == 0 ? "-" : std::to_string(ownTurn).c_str(), otherTurn, nowhere,
                    margin.text().c_str());
    }
    // The worst of each side: upright faces with the lowest margin, turned faces with the highest.
    std::vector<const LookedFace*> upright;
    std::vector<const LookedFace*> turned;
    for (const LookedFace& face : looked) {
        if (!face.nowhere()) {
            (face.quarters == 0 ? upright : turned).push_back(&face);
        }
    }
    std::sort(upright.begin(), upright.end(), [](auto* a, auto* b) { return a->margin() < b->margin(); });
    std::sort(turned.begin(), turned.end(), [](auto* a, auto* b) { return a->margin() > b->margin(); });
    const auto print = [](const char* title, const std::vector<const LookedFace*>& faces) {
        std::printf("%s:", title);
        for (std::size_t i = 0; i < std::min<std::size_t>(3, faces.size()); ++i) {
            const LookedFace& f = *faces[i];
            std::printf("%s %s %+.3f (%.3f %.3f %.3f %.3f)", i ? ";" : "", f.where.c_str(), f.margin(),
                        f.scores[0], f.scores[1], f.scores[2], f.scores[3]);
        }
        std::printf("\n");
    };
    print("upright faces, lowest margin", upright);
    print("turned faces, highest margin", turned);
    if (!upright.empty() && !turned.empty()) {
        // A line on the margin that marks every turned face measured, and the upright faces it marks too.
        const float line = turned.front()->margin();
        const auto alsoUpright =
            std::count_if(upright.begin(), upright.end(), [&](auto* face) { return face->margin() <= line; });
        std::printf(
            "turned faces taken for upright (margin above 0): %td of %zu; upright faces taken for turned "
            "(margin under 0): %td of %zu; a line that marks every turned face (margin %+.3f or less) also "
            "marks %td upright faces\n",
            std::count_if(turned.begin(), turned.end(), [](auto* face) { return face->margin() > 0; }),
            turned.size(),
            std::count_if(upright.begin(), upright.end(), [](auto* face) { return face->margin() < 0; }),
            upright.size(), line, alsoUpright);
    }
    std::printf(
        "faces found nowhere by the looks are left out of the margin; faces found turned where none was "
        "found upright: %d\n",
        unmatched);
    std::printf("the four looks: %.0f ms a face on average (%zu faces; the benchmark is BM_FaceTurnLooks)\n",
                looked.empty() ? 0.0 : milliseconds / static_cast<double>(looked.size()), looked.size());
    std::printf(
        "each face: picture, person, turn of the picture: margin (scores as it stands, turned back by 1, 2, "
        "3 quarter turns)\n");
    for (const LookedFace& face : looked) {
        std::printf("  %s: %+.3f (%.3f %.3f %.3f %.3f)\n", face.where.c_str(), face.margin(), face.scores[0],
                    face.scores[1], face.scores[2], face.scores[3]);
    }
}

// Every picture of the library turned by a quarter, a half and three quarters (the pictures as they
// are, mirrored or scaled, as the library is given): the faces found again, where the landmark network
// puts the eyes and mouth (turned with the face, or upright in the picture whatever the face's turn),
// how like its upright self each is described, and how alike two people's turned faces are. Then the
// detector's own sign: each face the engine finds, upright and turned, looked at again with its region
// turned back by each quarter turn (FaceTurnLooks.h), and whether it is found best as it stands.
int measureTurns(const std::filesystem::path& folder, const std::vector<Picture>& pictures,
                 const Setup& setup, const bench::TurnLookSetup& look)
{
    faces::FaceEngine engine(neural::makeFaceNetworks(modelFolder()));
    const auto networks = neural::makeFaceNetworks(modelFolder());
    std::vector<LookedFace> looked;
    double lookMilliseconds = 0;
    int unmatched = 0; // faces found turned where none was found upright
    std::printf(
        "| turn | found again | landmarks turned with the face (within 45 degrees) | like its upright self "
        "| two people turned, in one photo: highest | two people turned, in any photos: highest |\n"
        "|---|---|---|---|---|---|\n");
    for (int quarters = 0; quarters <= 3; ++quarters) {
        int upright = 0;
        int again = 0;
        int turnedWithTheFace = 0;
        Spread self;
        float inOnePhoto = -2;
        std::vector<std::pair<std::string, std::vector<float>>> turnedFaces;
        for (const Picture& picture : pictures) {
            const std::optional<Bitmap> source = libraryPixels(folder, picture, setup.scale);
            if (!source) {
                continue;
            }
            const std::vector<neural::FaceCandidate> uprightCandidates = networks->detect(toQImage(*source));
            Bitmap turned;
            turned.hasAlpha = source->hasAlpha;
            turned.pixels = bench::turnedByQuarters(source->pixels, quarters);
            const double w = source->width();
            const double h = source->height();
            const std::vector<neural::FaceCandidate> candidates = networks->detect(toQImage(turned));
            const std::vector<faces::DetectedFace> detected = engine.detectFaces(turned);
            const auto centreOf = [&](const faces::DetectedFace& face) {
                return QPointF((face.box.x + face.box.width / 2) * turned.width(),
                               (1 - face.box.y - face.box.height / 2) * turned.height());
            };
            // The detector's sign, for every face the engine finds.
            for (const faces::DetectedFace& face : detected) {
                const FoundFace* was = uprightFace(picture, centreOf(face), quarters, w, h);
                if (!was) {
                    ++unmatched;
                    continue;
                }
                const QRectF box(face.box.x * turned.width(),
                                 (1 - face.box.y - face.box.height) * turned.height(),
                                 face.box.width * turned.width(), face.box.height * turned.height());
                const auto start = std::chrono::steady_clock::now();
                const std::array<float, 4> scores = bench::turnLookScores(*networks, turned, box, look);
                lookMilliseconds +=
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                looked.push_back({picture.name + " " +
                                      (was->label.starts_with("false") ? "unlabelled" : was->label) +
                                      " turned " + std::to_string(quarters * 90),
                                  quarters, scores});
            }
            if (quarters == 0) {
                continue;
            }
            std::vector<std::pair<std::string, std::vector<float>>> inThisPhoto;
            for (const FoundFace& face : picture.faces) {
                if (face.label.starts_with("false")) {
                    continue;
                }
                ++upright;
                const faces::DetectedFace* found = nullptr;
                for (const faces::DetectedFace& candidate : detected) {
                    if (uprightFace(picture, centreOf(candidate), quarters, w, h) == &face) {
                        found = &candidate;
                    }
                }
                if (!found) {
                    continue;
                }
                ++again;
                self.add(faces::cosineSimilarity(found->embedding, face.embedding));
                const QPointF centre = centreOf(*found);
                const neural::FaceCandidate* landmarks =
                    candidateAt(candidates, centre, found->box.width * turned.width());
                const neural::FaceCandidate* uprightLandmarks =
                    candidateAt(uprightCandidates, face.centre, face.width);
                if (landmarks && uprightLandmarks) {
                    // The direction from the eyes to the mouth, turned back into the upright picture
                    // (a direction turns as the picture does).
                    QPointF down =
                        meanPoint(landmarks->landmarks, 48, 59) - meanPoint(landmarks->landmarks, 36, 47);
                    for (int q = 0; q < quarters; ++q) {
                        down = QPointF(down.y(), -down.x());
                    }
                    const QPointF truth = meanPoint(uprightLandmarks->landmarks, 48, 59) -
                                          meanPoint(uprightLandmarks->landmarks, 36, 47);
                    const double cosine = (down.x() * truth.x() + down.y() * truth.y()) /
                                          (std::hypot(down.x(), down.y()) * std::hypot(truth.x(), truth.y()));
                    turnedWithTheFace += cosine > std::cos(M_PI / 4) ? 1 : 0;
                }
                for (const auto& [person, embedding] : inThisPhoto) {
                    if (person != face.label) {
                        inOnePhoto =
                            std::max(inOnePhoto, faces::cosineSimilarity(embedding, found->embedding));
                    }
                }
                inThisPhoto.emplace_back(face.label, found->embedding);
                turnedFaces.emplace_back(face.label, found->embedding);
            }
        }
        if (quarters == 0) {
            continue;
        }
        float anywhere = -2;
        for (std::size_t a = 0; a < turnedFaces.size(); ++a) {
            for (std::size_t b = a + 1; b < turnedFaces.size(); ++b) {
                if (turnedFaces[a].first != turnedFaces[b].first) {
                    anywhere = std::max(
                        anywhere, faces::cosineSimilarity(turnedFaces[a].second, turnedFaces[b].second));
                }
            }
        }
        std::printf("| %d degrees | %d of %d | %d | %s | %.3f | %.3f |\n", quarters * 90, again, upright,
                    turnedWithTheFace, self.text().c_str(), inOnePhoto, anywhere);
    }
    reportTurnLooks(looked, look, lookMilliseconds, unmatched);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Setup setup;
    bool cuts = false;
    bool turns = false;
    bench::TurnLookSetup look;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--mirrored") {
            setup.library = Library::mirrored;
        } else if (argument == "--both") {
            setup.library = Library::both;
        } else if (argument == "--scale" && i + 1 < argc && std::atof(argv[i + 1]) > 0) {
            setup.scale = std::atof(argv[++i]);
        } else if ((argument == "--pair-first" || argument == "--pair-last") && i + 1 < argc) {
            setup.pairFirst = argument == "--pair-first";
            setup.pair = argv[++i];
        } else if (argument == "--beside" && i + 1 < argc) {
            setup.besides.push_back(argv[++i]);
        } else if (argument == "--cuts") {
            cuts = true;
        } else if (argument == "--turns") {
            turns = true;
        } else if (argument == "--look" && i + 2 < argc && std::atof(argv[i + 1]) > 1 &&
                   std::atoi(argv[i + 2]) > 0) {
            look.growth = std::atof(argv[++i]);
            look.side = std::atoi(argv[++i]);
        } else if (argument == "--four-in-one") {
            look.canvas = bench::TurnLookCanvas::fourInOne;
        } else if (argument.starts_with("--")) {
            std::printf("unknown option %s\nusage: ulv_faces_eval [--mirrored | --both] [--scale factor] "
                        "[--pair-first | --pair-last picture [--beside picture…]] [--cuts | --turns [--look "
                        "growth side] "
                        "[--four-in-one]] [folder [orders [means.json]]]\n",
                        argument.c_str());
            return 1;
        } else {
            arguments.push_back(argument);
        }
    }
    const char* fromEnvironment = std::getenv("ULV_FACES_EVAL");
    const std::filesystem::path folder =
        !arguments.empty() ? arguments[0] : std::string(fromEnvironment ? fromEnvironment : "");
    const int orders = arguments.size() > 1 ? std::max(1, std::atoi(arguments[1].c_str())) : 500;
    if (folder.empty() || !std::filesystem::is_directory(folder)) {
        std::printf(
            "skipped: no labelled face set%s%s (give it as the first argument or in ULV_FACES_EVAL)\n",
            folder.empty() ? "" : " at ", folder.c_str());
        return 0;
    }
    if (!setup.besides.empty() && setup.pair.empty()) {
        std::printf("--beside needs --pair-first or --pair-last\n");
        return 1;
    }
    std::vector<std::filesystem::path> given = setup.besides;
    given.push_back(setup.pair);
    for (const std::filesystem::path& picture : given) {
        if (!picture.empty() && !std::filesystem::is_regular_file(folder / picture)) {
            std::printf("no face picture %s in %s\n", picture.c_str(), folder.c_str());
            return 1;
        }
    }
    if (arguments.size() > 2) {
        try {
            return measureCandidates(folder, orders, arguments[2], setup);
        } catch (const json::JsonDecodeError& error) {
            std::printf("%s: %s\n", arguments[2].c_str(), error.what());
            return 1;
        }
    }
    Evaluation evaluation(folder, neural::makeFaceNetworks(modelFolder()), false, setup.scale);
    std::printf("pictures of %s%s, scaled by %g\n", folder.c_str(),
                setup.library == Library::mirrored ? ", each mirrored"
                : setup.library == Library::both   ? ", each as it is and mirrored"
                                                   : "",
                setup.scale);
    if (!setup.pair.empty()) {
        std::string besides;
        for (const std::filesystem::path& beside : setup.besides) {
            besides += (besides.empty() ? "" : " and ") + beside.string();
        }
        std::printf("with %s beside %s in one photo, analysed %s\n", setup.pair.c_str(),
                    besides.empty() ? "its mirror image" : besides.c_str(),
                    setup.pairFirst ? "first" : "last");
    }
    const std::vector<Picture> pictures = analyseSet(evaluation, folder, setup);
    if (cuts) {
        return measureCuts(folder, pictures);
    }
    if (turns) {
        return measureTurns(folder, pictures, setup, look);
    }
    std::printf("recall: %d of %d labelled faces found (%.1f %%)\n", evaluation.found, evaluation.required,
                evaluation.required ? 100.0 * evaluation.found / evaluation.required : 0.0);
    std::printf("false faces: %d\n", evaluation.falseFaces);
    std::printf("faces the photo's edge cuts: %d\n", evaluation.cutFaces);
    reportSimilarities(similarities(pictures));
    reportFacesOfOnePhoto(pictures);
    reportOneFaceAgainstTwoPeople(pictures);
    reportMirrorAgreement(mirrorAgreement(pictures));
    reportGrouping(replayGrouping(pictures, orders, setup), pictures.size(), setup);
    return 0;
}
