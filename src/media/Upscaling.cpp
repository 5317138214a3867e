#include "media/Upscaling.h"

#include "catalog/CatalogErrors.h"
#include "media/OutputPixels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ulv {

namespace {

// A frame enlarged by the model: sRGB-encoded frame in, frame x scale out.
using LocalNetwork = std::function<cv::Mat(const cv::Mat&)>;

// Where the local model becomes a runnable network: the x4 model of `folder` (checked against its
// sha256 and loaded by the shared TensorFlow.js loader into OpenCV's dnn). No loader can run it yet,
// so there is no network and the engine reports itself unavailable.
LocalNetwork loadLocalModel(const std::filesystem::path& /*folder*/)
{
    return {};
}

constexpr int kLocalScale = 4;

class LocalSuperResolution : public SuperResolutionBackend
{
public:
    explicit LocalSuperResolution(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    NativeEngineStatus status() override
    {
        if (!network()) {
            return {kProcessorName, false, false, kEngineUnavailable, 0};
        }
        return {kProcessorName, true, true, engineReadyMessage(kLocalScale), kLocalScale};
    }

    void prepare() override
    {
        if (!network()) {
            throw OrganizationError(kEngineNotSupported);
        }
    }

    cv::Mat enlarge(const cv::Mat& frame) override
    {
        if (!network()) {
            throw OrganizationError(kEnginePrepareFirst);
        }
        return m_network(frame);
    }

private:
    const LocalNetwork& network()
    {
        if (!m_tried) {
            m_tried = true;
            m_network = loadLocalModel(m_folder);
        }
        return m_network;
    }

    std::filesystem::path m_folder;
    bool m_tried = false;
    LocalNetwork m_network;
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

std::unique_ptr<SuperResolutionBackend> makeLocalSuperResolution(std::filesystem::path modelFolder)
{
    return std::make_unique<LocalSuperResolution>(std::move(modelFolder));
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
                       SuperResolutionBackend& backend, const CancellationToken& cancel)
{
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

    for (const cv::Rect& tile : superResolutionTiles({w, h}, layout.tile)) {
        cancel.throwIfCancelled();
        // Neighbouring tiles share their rounded edges, so no gap and no overlap shows.
        const cv::Point from(static_cast<int>(std::round(k * tile.x + ox)),
                             static_cast<int>(std::round(k * tile.y + oy)));
        const cv::Point to(static_cast<int>(std::round(k * tile.br().x + ox)),
                           static_cast<int>(std::round(k * tile.br().y + oy)));
        const cv::Rect target = cv::Rect(from, to) & bounds;
        if (target.empty()) {
            continue; // cut away entirely by filling
        }
        cv::Mat enlarged = backend.enlarge(encodedFrame(edited, tile, layout));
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
    }
    return output;
}

} // namespace ulv
