#include "media/Upscaling.h"

#include "catalog/CatalogErrors.h"
#include "media/Logging.h"
#include "media/OutputPixels.h"
#include "media/neural/LayerGraph.h"
#include "platform/Sha256.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <system_error>
#include <thread>

namespace ulv {

namespace {

// A frame enlarged by the model: sRGB-encoded frame in, frame x scale out; CancelledError once the
// token is set.
using LocalNetwork = std::function<cv::Mat(const cv::Mat&, const CancellationToken&)>;

constexpr int kLocalScale = 4;
// Frames of 384 pixels: the x4 network's widest layer then holds about 400 MB.
constexpr TileLayout kLocalLayout{320, 32};

// Whether every file of the model is in `folder` with its recorded digest; logs the first that is not.
bool modelFilesIntact(const std::filesystem::path& folder, const std::vector<ModelFileDigest>& files)
{
    for (const ModelFileDigest& file : files) {
        const std::filesystem::path path = folder / file.name;
        try {
            if (sha256OfFile(path) != file.sha256) {
                qCWarning(mediaLog) << "The super-resolution model file" << path.c_str() << "is damaged";
                return false;
            }
        } catch (const std::system_error& error) {
            qCWarning(mediaLog) << "The super-resolution model file" << path.c_str()
                                << "cannot be read:" << error.what();
            return false;
        }
    }
    return !files.empty();
}

cv::Mat runNetwork(neural::LayerGraph& graph, const cv::Mat& frame, const CancellationToken& cancel)
{
    const cv::Mat blob = neural::planarBlob(frame);
    // A frame's pass takes seconds, more on a busy computer; tested before every convolution, a
    // cancel is answered within one layer.
    const cv::Mat out = graph.forward(blob, [&cancel] { cancel.throwIfCancelled(); }).at(0);
    if (out.dims != 4 || out.size[0] != 1 || out.size[1] != 3) {
        throw CatalogError(CatalogError::Case::format);
    }
    const int rows = out.size[2];
    const int columns = out.size[3];
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c) {
        planes.emplace_back(rows, columns, CV_32F, const_cast<float*>(out.ptr<float>(0, c)));
    }
    cv::Mat rgb;
    cv::merge(planes, rgb);
    // The network overshoots a little at hard edges; the tiling expects the encoded range.
    cv::max(cv::min(rgb, 1.0), 0.0, rgb);
    return rgb;
}

// Where the local model becomes a runnable network: the layers-model of `folder`, once its files
// match their digests, loaded by the shared TensorFlow.js loader into OpenCV's dnn. Empty when a file
// is missing or damaged, or the network does not enlarge by kLocalScale.
LocalNetwork loadLocalModel(const std::filesystem::path& folder, const std::vector<ModelFileDigest>& files)
{
    if (!modelFilesIntact(folder, files)) {
        return {};
    }
    // dnn has no per-network thread count: OpenCV's own is lowered so the window stays responsive.
    static std::once_flag fewerThreads;
    std::call_once(fewerThreads, [] {
        const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        cv::setNumThreads(std::min(cv::getNumThreads(), std::max(1, cores - 1)));
    });
    try {
        auto graph = std::make_shared<neural::LayerGraph>(neural::buildLayersModel(
            neural::readTfjsModel(folder / files.front().name), neural::PassStops::beforeConvolutions));
        const cv::Mat probe = runNetwork(*graph, cv::Mat(8, 8, CV_32FC3, cv::Scalar::all(0.5)), {});
        if (probe.rows != 8 * kLocalScale || probe.cols != 8 * kLocalScale) {
            qCWarning(mediaLog) << "The super-resolution model does not enlarge by" << kLocalScale;
            return {};
        }
        return [graph](const cv::Mat& frame, const CancellationToken& cancel) {
            return runNetwork(*graph, frame, cancel);
        };
    } catch (const neural::ModelFileError& error) {
        qCWarning(mediaLog) << "The super-resolution model cannot be loaded:" << error.what();
    } catch (const cv::Exception& error) {
        qCWarning(mediaLog) << "The super-resolution network cannot run:" << error.what();
    }
    return {};
}

class LocalSuperResolution : public SuperResolutionBackend
{
public:
    LocalSuperResolution(std::filesystem::path folder, std::vector<ModelFileDigest> files, TileLayout layout)
        : m_folder(std::move(folder)), m_files(std::move(files)), m_layout(layout)
    {}

    // Never waits for a frame or a load: the window's thread reads it while an enlargement runs.
    NativeEngineStatus status() override
    {
        if (m_ready.load()) {
            return {kProcessorName, true, true, engineReadyMessage(kLocalScale), kLocalScale};
        }
        const std::lock_guard lock(m_filesMutex);
        if (!m_filesChecked) {
            m_filesChecked = true;
            m_filesIntact = modelFilesIntact(m_folder, m_files);
        }
        if (!m_filesIntact) {
            return {kProcessorName, false, false, kEngineUnavailable, 0};
        }
        return {kProcessorName, true, false, kEngineNeedsPreparation, kLocalScale};
    }

    void prepare() override
    {
        const std::lock_guard lock(m_mutex);
        if (m_network) {
            return;
        }
        // Checked again: the files may have changed since the status was read.
        const bool intact = modelFilesIntact(m_folder, m_files);
        {
            const std::lock_guard files(m_filesMutex);
            m_filesChecked = true;
            m_filesIntact = intact;
        }
        if (!intact) {
            throw OrganizationError(kEngineNotSupported);
        }
        m_network = loadLocalModel(m_folder, m_files);
        if (!m_network) {
            throw OrganizationError(kEngineStillNotReady);
        }
        m_ready = true;
    }

    cv::Mat enlarge(const cv::Mat& frame, const CancellationToken& cancel) override
    {
        const std::lock_guard lock(m_mutex);
        if (!m_network) {
            throw OrganizationError(kEnginePrepareFirst);
        }
        try {
            return m_network(frame, cancel);
        } catch (const cv::Exception&) {
            // dnn reports a failed allocation as its own exception.
            throw OrganizationError(kEngineOutOfMemory);
        }
    }

    TileLayout layout() const override { return m_layout; }

private:
    std::filesystem::path m_folder;
    std::vector<ModelFileDigest> m_files;
    TileLayout m_layout;
    std::mutex m_mutex; // the network: its load and each frame
    LocalNetwork m_network;
    std::atomic<bool> m_ready{false};
    std::mutex m_filesMutex;
    bool m_filesChecked = false;
    bool m_filesIntact = false;
};

// The frame around `tile`: margin pixels more on every side, edge pixels repeated beyond the picture.
cv::Mat frameAround(const cv::Mat& image, const cv::Rect& tile, int margin, int frameSide)
{
    const cv::Rect wanted(tile.x - margin, tile.y - margin, frameSide, frameSide);
    const cv::Rect inside = wanted & cv::Rect(0, 0, image.cols, image.rows);
    cv::Mat frame;
    cv::copyMakeBorder(image(inside), frame, inside.y - wanted.y, wanted.br().y - inside.br().y,
                       inside.x - wanted.x, wanted.br().x - inside.br().x, cv::BORDER_REPLICATE);
    return frame;
}

// The model's input: linear light laid on the background where the picture is transparent, then
// encoded on the sRGB curve.
cv::Mat encodedFrame(const LinearImage& edited, const cv::Rect& tile, const TileLayout& layout)
{
    cv::Mat rgb = frameAround(edited.rgb, tile, layout.margin, layout.frame());
    cv::Mat alpha;
    if (!edited.alpha.empty()) {
        alpha = frameAround(edited.alpha, tile, layout.margin, layout.frame());
    }
    const float background[3] = {srgbToLinear(kUpscaleBackground[0]), srgbToLinear(kUpscaleBackground[1]),
                                 srgbToLinear(kUpscaleBackground[2])};
    for (int y = 0; y < rgb.rows; ++y) {
        auto* pixel = rgb.ptr<float>(y);
        const float* a = alpha.empty() ? nullptr : alpha.ptr<float>(y);
        for (int x = 0; x < rgb.cols; ++x, pixel += 3) {
            const float coverage = a != nullptr ? std::clamp(a[x], 0.0f, 1.0f) : 1.0f;
            for (int c = 0; c < 3; ++c) {
                const float value = pixel[c] * coverage + background[c] * (1.0f - coverage);
                pixel[c] = std::clamp(fastLinearToSrgb(value), 0.0f, 1.0f);
            }
        }
    }
    return rgb;
}

void decodeCurveInPlace(cv::Mat& rgb)
{
    for (int y = 0; y < rgb.rows; ++y) {
        auto* value = rgb.ptr<float>(y);
        for (int x = 0; x < rgb.cols * 3; ++x) {
            value[x] = fastSrgbToLinear(value[x]);
        }
    }
}

} // namespace

std::string engineReadyMessage(int scale)
{
    return "Súper resolución local " + std::to_string(scale) + "× lista";
}

const std::vector<ModelFileDigest>& localModelFiles()
{
    static const std::vector<ModelFileDigest> files{
        {"model.json", "6abcf2a497bb361a9b75afbab390a2bc0df88236c7b7c96edc1c2cdbdbec8e3c"},
        {"group1-shard1of1.bin", "ed791214e78e498dd42ce5da0e16b78a1047732e5d99467aaead2a90cb566a69"},
    };
    return files;
}

std::unique_ptr<SuperResolutionBackend> makeLocalSuperResolution(std::filesystem::path modelFolder,
                                                                 std::vector<ModelFileDigest> files,
                                                                 TileLayout layout)
{
    return std::make_unique<LocalSuperResolution>(std::move(modelFolder), std::move(files), layout);
}

std::unique_ptr<SuperResolutionBackend> makeLocalSuperResolution(std::filesystem::path modelFolder)
{
    return makeLocalSuperResolution(std::move(modelFolder), localModelFiles(), kLocalLayout);
}

std::vector<cv::Rect> superResolutionTiles(cv::Size size, int tile)
{
    std::vector<cv::Rect> tiles;
    for (int y = 0; y < size.height; y += tile) {
        for (int x = 0; x < size.width; x += tile) {
            tiles.emplace_back(x, y, std::min(tile, size.width - x), std::min(tile, size.height - y));
        }
    }
    return tiles;
}

Bitmap upscaleToOutput(const LinearImage& edited, int width, int height, bool cropToFill,
                       SuperResolutionBackend& backend, const CancellationToken& cancel,
                       const TileProgress& progress)
{
    const auto finished = [&](int done, int total) {
        if (progress) {
            progress(done, total);
        }
    };
    const NativeEngineStatus status = backend.status();
    if (!status.superResolution || !status.modelReady || status.scale < 1) {
        throw OrganizationError(kEnginePrepareFirst);
    }
    const int w = edited.width();
    const int h = edited.height();
    if (w <= 0 || h <= 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    if (static_cast<std::int64_t>(w) * h > kMaxSuperResolutionSourcePixels) {
        throw OrganizationError(kEngineSourceTooLarge);
    }
    const TileLayout layout = backend.layout();
    const int scale = status.scale;

    Bitmap output;
    try {
        output.pixels.create(height, width, CV_8UC4);
    } catch (const cv::Exception&) {
        throw OrganizationError(kEngineOutOfMemory);
    }
    output.pixels.setTo(cv::Scalar(std::lround(kUpscaleBackground[2] * 255.0f),
                                   std::lround(kUpscaleBackground[1] * 255.0f),
                                   std::lround(kUpscaleBackground[0] * 255.0f), 255));

    const double sx = static_cast<double>(width) / w;
    const double sy = static_cast<double>(height) / h;
    const double k = cropToFill ? std::max(sx, sy) : std::min(sx, sy);
    const double ox = (width - k * w) / 2;
    const double oy = (height - k * h) / 2;
    const cv::Rect bounds(0, 0, width, height);

    const std::vector<cv::Rect> tiles = superResolutionTiles({w, h}, layout.tile);
    const int total = static_cast<int>(tiles.size());
    for (int index = 0; index < total; ++index) {
        const cv::Rect& tile = tiles[static_cast<std::size_t>(index)];
        cancel.throwIfCancelled();
        // Neighbouring tiles share their rounded edges, so no gap and no overlap shows.
        const cv::Point from(static_cast<int>(std::round(k * tile.x + ox)),
                             static_cast<int>(std::round(k * tile.y + oy)));
        const cv::Point to(static_cast<int>(std::round(k * tile.br().x + ox)),
                           static_cast<int>(std::round(k * tile.br().y + oy)));
        const cv::Rect target = cv::Rect(from, to) & bounds;
        if (target.empty()) {
            finished(index + 1, total); // cut away entirely by filling
            continue;
        }
        cv::Mat enlarged = backend.enlarge(encodedFrame(edited, tile, layout), cancel);
        // The network's last layer has no stop after it: a cancel made there skips the placing.
        cancel.throwIfCancelled();
        const int enlargedSide = layout.frame() * scale;
        if (enlarged.type() != CV_32FC3 || enlarged.cols != enlargedSide || enlarged.rows != enlargedSide) {
            throw CatalogError(CatalogError::Case::format);
        }
        decodeCurveInPlace(enlarged);
        // Lanczos aliases below half size: the frame is first averaged down to about twice the target.
        const double ratio = k / scale;
        if (ratio < 0.5) {
            const int side = std::max(1, static_cast<int>(std::ceil(enlargedSide * ratio * 2)));
            cv::Mat reduced;
            cv::resize(enlarged, reduced, {side, side}, 0, 0, cv::INTER_AREA);
            enlarged = reduced;
        }
        // Pixels of `enlarged` per source pixel; the frame starts `margin` source pixels before the tile.
        const double density = static_cast<double>(enlarged.cols) / layout.frame();
        const double step = k / density;
        const cv::Matx23d map(step, 0, step * 0.5 + k * (tile.x - layout.margin) + ox - 0.5 - target.x, 0,
                              step, step * 0.5 + k * (tile.y - layout.margin) + oy - 0.5 - target.y);
        cv::Mat placed;
        cv::warpAffine(enlarged, placed, map, target.size(), cv::INTER_LANCZOS4, cv::BORDER_REPLICATE);
        writeEncodedSrgb(placed, output.pixels, target.tl());
        finished(index + 1, total);
    }
    return output;
}

} // namespace ulv
