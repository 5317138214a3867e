/*
 * Puts the detectors, the landmark network and the description network behind one interface,
 * reading each group from the model folder at its first use. A picture goes through both
 * detectors, their faces are merged, and landmarks are placed if asked for; an aligned face goes
 * through the description network and is then freed of the mean and brought to unit length. Work
 * that loads or runs a network passes through guarded(), which turns a broken model into one error
 * for the user and drops the networks. Pictures that cannot be used are reported as a format error
 * instead, and leave the networks loaded.
 */
#include "media/neural/FaceNetworks.h"

#include "catalog/CatalogErrors.h"
#include "media/neural/FaceBoxes.h"
#include "media/neural/FaceCropNetworks.h"
#include "media/neural/FaceDetector.h"
#include "media/neural/Logging.h"
#include "media/neural/NetworkInput.h"
#include "media/neural/SmallFaceDetector.h"
#include "media/neural/TfjsModel.h"
#include "platform/Json.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"

#include <QThread>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <vector>

namespace ulv::neural {

namespace {

constexpr const char* kMissingModel = "No se encontró el modelo de reconocimiento facial incluido en ULV "
                                      "Fotos. Reinstala la aplicación completa.";

// The files shipped in the model folder, each pinned by its sha256: a damaged or replaced file is a
// missing model, never a different network. mean-descriptor.json is this repository's
// (scripts/face-reference.mjs prints its digest); the rest are the npm package's.
const FileDigests kShippedFiles{
    {"ssd_mobilenetv1_model-weights_manifest.json",
     "888f744dffbc84f5f060d1f8427d9742341943a2dfaaf9205d10029b7e7a2955"},
    {"ssd_mobilenetv1_model.bin", "2835640602d53718aa6ae9a42896327eaa21beefed056c218d32ca7d79e1e2f8"},
    {"tiny_face_detector_model-weights_manifest.json",
     "5d1af4849ac48d5b985f4a9b16010c512353ddd6fcc63d50fd0bc9e9e64296e5"},
    {"tiny_face_detector_model.bin", "b7503ce7df31039b1c43316a9b865cab6a70dd748cc602d3fa28b551503c3871"},
    {"face_landmark_68_model-weights_manifest.json",
     "ca4886639f86e99b39fed0c155f81b63317225773bd9616716e887b0153389c9"},
    {"face_landmark_68_model.bin", "4611ef65c87d836d03d684b30eec4d195d8b219fa1dd58fc58945831c6b9299b"},
    {"face_recognition_model-weights_manifest.json",
     "cbaffa501b0b9275a12b63357a6843e7e30c054e1c9151e1a5f879b26e32986b"},
    {"face_recognition_model.bin", "b413e420d6840b2775fba32008db6f3cddb07d485967fb42cfcf379c16a8c589"},
    {"mean-descriptor.json", "1d58eb70988c7e60bc539aea4ddd0c4887ad96ea16807b3c7abe37bcc6d0ba2a"},
};

// dnn has no per-network setting: OpenCV's own count is lowered, once, unless someone lowered it first.
void useFewerThreadsThanCores()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // With 8 cores OpenCV gets 7 threads; with one core, or an unknown number, it keeps 1.
        const int cores = std::max(1, QThread::idealThreadCount());
        if (cv::getNumThreads() >= cores) {
            cv::setNumThreads(std::max(1, cores - 1));
        }
    });
}

std::array<float, kFaceDescriptionLength> readMeanDescription(const std::filesystem::path& file)
{
    std::string text;
    // Failures to read or parse become ModelFileError, the kind that guarded() takes for a damaged
    // install.
    try {
        text = readDataFile(file, kStateFileLimit);
    } catch (const std::system_error& error) {
        throw ModelFileError(error.what());
    }
    // The digest is checked before the text is parsed, and looked up by the file's name without
    // its folder.
    if (sha256Hex(text) != kShippedFiles.at(file.filename().string())) {
        throw ModelFileError(file.string() + ": not the file shipped with the program");
    }
    std::array<float, kFaceDescriptionLength> mean{};
    try {
        const auto document = json::Document::parse(text);
        const auto values = json::ObjectReader(document.root(), "mean description").numberArray("mean");
        if (values.size() != mean.size()) {
            throw ModelFileError(file.string() + ": not 128 values");
        }
        std::transform(values.begin(), values.end(), mean.begin(),
                       [](double v) { return static_cast<float>(v); });
    } catch (const json::JsonDecodeError& error) {
        throw ModelFileError(file.string() + ": " + error.what());
    }
    return mean;
}

// The 8-bit RGB pixels of a picture, sharing the converted image's memory.
cv::Mat rgbPixels(const QImage& rgb)
{
    // The Mat owns nothing: the QImage must outlive it, and the pixels may only be read, since the
    // cast drops a const. The row length is passed because Qt pads rows to 4 bytes: 5 pixels take
    // 15 bytes but 16 in memory.
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                   static_cast<std::size_t>(rgb.bytesPerLine()));
}

class ShippedFaceNetworks final : public FaceNetworks
{
public:
    // Nothing is read here, so a missing model shows at the first call. A mean given here is used
    // in place of the shipped file.
    ShippedFaceNetworks(const QString& folder, std::optional<std::array<float, kFaceDescriptionLength>> mean,
                        FaceSearch search = FaceSearch::untilUsableFace)
        : m_folder(folder.toStdString()), m_mean(std::move(mean)), m_search(search)
    {}

    std::vector<FaceCandidate> detect(const QImage& picture) override { return found(picture, true); }

    std::vector<FaceCandidate> detectBoxes(const QImage& picture) override { return found(picture, false); }

    std::vector<FaceCandidate> detectBoxesInRows(PictureRows& rows) override
    {
        const QSize size = rows.size();
        if (size.isEmpty()) {
            throw CatalogError(CatalogError::Case::format);
        }
        const cv::Size picture(size.width(), size.height());
        // Must come before the inputs are asked for, which belong to the detectors.
        guarded([&] { loadDetectors(); });
        // Every input the detectors read, made in one pass over the rows as they come. What fails
        // here is no damaged model, and is passed on as it is.
        auto [square, centred] = m_detector->inputRows(picture);
        // None for a strip too thin for the small-face scan to cover.
        std::optional<NetworkInputRows> small = m_smallDetector->inputRows(picture);
        // Pointers to the local inputs above, which stay where they are until the rows are
        // through.
        std::vector<NetworkInputRows*> inputs{&square, &centred};
        if (small) {
            inputs.push_back(&*small);
        }
        // Each input gets the row before as well, null for row 0. A row from next() must therefore
        // stay readable after the following one has been fetched.
        const uchar* previous = nullptr;
        for (int y = 0; y < picture.height; ++y) {
            const uchar* row = rows.next();
            for (NetworkInputRows* input : inputs) {
                input->add(y, row, previous);
            }
            previous = row;
        }
        // An input still waiting for rows would show the networks an unfinished picture.
        if (std::any_of(inputs.begin(), inputs.end(),
                        [](const NetworkInputRows* input) { return !input->complete(); })) {
            throw CatalogError(CatalogError::Case::format);
        }
        return guarded([&] {
            // No function to fill the centred input is passed, because the rows have filled it
            // already. The empty Mat skips the landmarks: the pixels were not kept.
            return candidates(withSmallFaces(m_detector->detectFilled(picture, m_search),
                                             m_smallDetector->detectFilled(picture)),
                              {});
        });
    }

    std::array<float, kFaceDescriptionLength> describe(const QImage& face) override
    {
        if (face.isNull()) {
            throw CatalogError(CatalogError::Case::format);
        }
        // Held in a local because the Mat made from it shares its memory during the run.
        const auto rgb = face.convertToFormat(QImage::Format_RGB888);
        // The mean is read by loadDescriber() too, so it can be used below once this has returned.
        auto values = guarded([&] {
            loadDescriber();
            return m_describer->describe(rgbPixels(rgb));
        });
        // What every face's description shares is taken out whole: its component along the mean
        // descriptor, not only the mean itself. Forty faces show that direction better than how far
        // along it other people's faces lie (bench/README.md, "Faces on a labelled set").
        double along = 0;
        double meanSquares = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            along += static_cast<double>(values[i]) * (*m_mean)[i];
            meanSquares += static_cast<double>((*m_mean)[i]) * (*m_mean)[i];
        }
        // The projection onto the mean, which need not have unit length. For values (3, 4) and a
        // mean of (2, 0), along is 6 and meanSquares 4, so 1.5 times the mean is taken off: (0, 4)
        // is left, and (0, 1) after scaling.
        const double shared = along / meanSquares;
        double length = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<float>(values[i] - shared * (*m_mean)[i]);
            length += static_cast<double>(values[i]) * values[i];
        }
        // Written as a negation so that NaN fails as well. A length of 0 means the values lay
        // wholly along the mean, which leaves no direction to describe.
        if (!(length > 0) || !std::isfinite(length)) {
            throw CatalogError(CatalogError::Case::format);
        }
        const auto norm = static_cast<float>(std::sqrt(length));
        // At unit length two descriptions differ by direction only.
        for (auto& value : values) {
            value /= norm;
        }
        return values;
    }

private:
    std::vector<FaceCandidate> found(const QImage& picture, bool withLandmarks)
    {
        if (picture.isNull()) {
            throw CatalogError(CatalogError::Case::format);
        }
        // This local outlives the guarded call, as `pixels` points into it.
        const auto rgb = picture.convertToFormat(QImage::Format_RGB888);
        const auto pixels = rgbPixels(rgb);
        return guarded([&] {
            loadDetectors();
            return candidates(
                withSmallFaces(m_detector->detect(pixels, m_search), m_smallDetector->detect(pixels)),
                withLandmarks ? pixels : cv::Mat());
        });
    }

    // The detections as faces, with their landmarks placed on `pixels` unless it is empty.
    std::vector<FaceCandidate> candidates(const std::vector<Detection>& detections, const cv::Mat& pixels)
    {
        std::vector<FaceCandidate> faces;
        for (const auto& detection : detections) {
            FaceCandidate face;
            face.box = detection.box;
            face.confidence = detection.score;
            // For callers that want boxes only, the landmarks keep their default value.
            if (!pixels.empty()) {
                face.landmarks = m_landmarks->locate(pixels, detection.box);
            }
            faces.push_back(face);
        }
        return faces;
    }

    // A model that cannot be read or run is a damaged install: the user sees the missing-model text
    // and nothing is kept, so the next call reads the files again.
    template <typename Work> std::invoke_result_t<Work> guarded(Work&& work)
    {
        // Only these two kinds are caught. Others pass through with the networks kept; both
        // handlers fall through to the reset below.
        try {
            return work();
        } catch (const ModelFileError& error) {
            qCWarning(neuralLog) << "face model unusable:" << error.what();
        } catch (const cv::Exception& error) {
            qCWarning(neuralLog) << "face network failed:" << error.what();
        }
        // All four go, whichever failed. m_mean stays: it came from the caller or has passed its
        // digest check.
        m_detector.reset();
        m_smallDetector.reset();
        m_landmarks.reset();
        m_describer.reset();
        throw OrganizationError(kMissingModel);
    }

    WeightMap read(const char* name) const
    {
        return readTfjsModel(m_folder / (std::string(name) + "-weights_manifest.json"), kShippedFiles)
            .weights;
    }

    void loadDetectors()
    {
        // The three are loaded together, so a search for boxes alone also needs a sound landmark
        // model. A failure halfway leaves some set, but guarded() clears them before the next
        // call.
        if (m_detector && m_smallDetector && m_landmarks) {
            return;
        }
        useFewerThreadsThanCores();
        m_detector = std::make_unique<FaceDetector>(read("ssd_mobilenetv1_model"));
        m_smallDetector = std::make_unique<SmallFaceDetector>(read("tiny_face_detector_model"));
        m_landmarks = std::make_unique<LandmarkNetwork>(read("face_landmark_68_model"));
    }

    void loadDescriber()
    {
        if (m_describer && m_mean) {
            return;
        }
        useFewerThreadsThanCores();
        // Read before the network, and only if the constructor was given none; describe() uses it
        // without a check.
        if (!m_mean) {
            m_mean = readMeanDescription(m_folder / "mean-descriptor.json");
        }
        m_describer = std::make_unique<DescriptionNetwork>(read("face_recognition_model"));
    }

    std::filesystem::path m_folder;
    // Null until first use, and again after a failure in guarded().
    std::unique_ptr<FaceDetector> m_detector;
    std::unique_ptr<SmallFaceDetector> m_smallDetector;
    std::unique_ptr<LandmarkNetwork> m_landmarks;
    std::unique_ptr<DescriptionNetwork> m_describer;
    std::optional<std::array<float, kFaceDescriptionLength>> m_mean;
    FaceSearch m_search;
};

} // namespace

// The plain way for an implementation that cannot work by rows: the whole picture is gathered in
// memory and handed to detectBoxes().
std::vector<FaceCandidate> FaceNetworks::detectBoxesInRows(PictureRows& rows)
{
    const QSize size = rows.size();
    QImage picture(size, QImage::Format_RGB888);
    // QImage is null for an empty size and also when its memory cannot be had.
    if (picture.isNull()) {
        throw CatalogError(CatalogError::Case::format);
    }
    for (int y = 0; y < size.height(); ++y) {
        // Three bytes a pixel are copied, without the padding that may end a row of the QImage.
        std::memcpy(picture.scanLine(y), rows.next(), static_cast<std::size_t>(size.width()) * 3);
    }
    return detectBoxes(picture);
}

std::unique_ptr<FaceNetworks> makeFaceNetworks(const QString& modelFolder, FaceSearch search)
{
    // Without a mean, the shipped one is read when the first face is described.
    return std::make_unique<ShippedFaceNetworks>(modelFolder, std::nullopt, search);
}

std::unique_ptr<FaceNetworks> makeFaceNetworks(const QString& modelFolder,
                                               const std::array<float, kFaceDescriptionLength>& mean)
{
    // The search is left at its default, which stops at a usable face.
    return std::make_unique<ShippedFaceNetworks>(modelFolder, mean);
}

} // namespace ulv::neural
