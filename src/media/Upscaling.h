#pragma once

// Super-resolution: enlarging an edited picture with a learned model before it is brought to an
// output size. The model sits behind `SuperResolutionBackend`, so the studio and the restoration
// export share one engine, and tests drive the tiling with a fake. The picture is enlarged in
// overlapping tiles: each frame is a tile with a margin of real (or repeated edge) pixels on every
// side, only the enlarged tile without its margin reaches the output, so seams do not show and
// memory stays bounded by one frame and the output bitmap.
//
// Threads: the functions are pure apart from the backend they are given and may run on any thread;
// one backend serves one enlargement at a time (the studio engine serialises its requests).

#include "media/LinearImage.h"
#include "platform/Cancellation.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ulv {

// What the screens show of the engine: the processor, whether a model exists on this computer,
// whether it is ready, the status line and its scale factor (0 when there is none).
struct NativeEngineStatus
{
    std::string gpu;
    bool superResolution = false;
    bool modelReady = false;
    std::string message;
    int scale = 0;

    friend bool operator==(const NativeEngineStatus&, const NativeEngineStatus&) = default;
};

inline constexpr const char* kProcessorName = "Procesamiento por CPU";
inline constexpr const char* kEngineUnavailable = "Súper resolución local no disponible en este equipo";
inline constexpr const char* kEngineNeedsPreparation = "El motor local necesita preparar sus modelos";
inline constexpr const char* kEngineNotSupported =
    "Este equipo no admite el motor de súper resolución local.";
inline constexpr const char* kEngineStillNotReady = "Los modelos del motor local todavía no están listos.";
inline constexpr const char* kEnginePrepareFirst =
    "Prepara primero el motor de súper resolución local desde Estudio.";
inline constexpr const char* kEngineSourceTooLarge =
    "La súper resolución de esta versión admite originales de hasta 50 megapíxeles.";
inline constexpr const char* kEngineOutOfMemory = "No se pudo reservar memoria para la súper resolución.";

// "Súper resolución local 4× lista".
std::string engineReadyMessage(int scale);

inline constexpr std::int64_t kMaxSuperResolutionSourcePixels = 50'000'000;

// The background of the enlarged output where a fitted picture leaves bands, in sRGB.
inline constexpr float kUpscaleBackground[3] = {0.957f, 0.953f, 0.973f};

// Tiles of `tile` x `tile` source pixels, each read with `margin` more pixels on every side; the
// frame (tile + 2 x margin) never exceeds 1024.
struct TileLayout
{
    int tile = 192;
    int margin = 32;

    int frame() const { return tile + 2 * margin; }
};

class SuperResolutionBackend
{
public:
    virtual ~SuperResolutionBackend() = default;

    // Never fails, and answers at once, also while a frame is enlarged or the model loads.
    virtual NativeEngineStatus status() = 0;
    // Returns when the model is ready; throws OrganizationError with the texts above.
    virtual void prepare() = 0;
    // One frame of sRGB-encoded red, green, blue in 0..1 (CV_32FC3, frame x frame) enlarged by
    // status().scale in each direction, in the same encoding. A backend that can stop within a frame
    // throws CancelledError soon after `cancel` is set; another runs the frame whole.
    virtual cv::Mat enlarge(const cv::Mat& frame, const CancellationToken& cancel = {}) = 0;
    virtual TileLayout layout() const { return {}; }
};

// Told after each tile of an enlargement, on the enlarging thread: the tiles done so far and the
// picture's total. A long enlargement shows its progress through it.
using TileProgress = std::function<void(int done, int total)>;

// One file of a local model and the sha256 (lower-case hexadecimal) it must have.
struct ModelFileDigest
{
    std::string name;
    std::string sha256;
};

// The x4 network shipped in the resources under "models/esrgan-medium": its model.json first, then
// its weights.
const std::vector<ModelFileDigest>& localModelFiles();

// The local engine on the network in `modelFolder`, a TensorFlow.js layers-model whose files must
// match `files` (the first one is the manifest). Until prepare() has loaded the network the status
// asks for preparation; a missing or damaged file makes it unavailable, checked again by prepare().
// Each frame runs on OpenCV's dnn with fewer threads than the computer has cores; calls from several
// threads take turns. A cancel ends a frame's pass before the network's next convolution.
std::unique_ptr<SuperResolutionBackend> makeLocalSuperResolution(std::filesystem::path modelFolder,
                                                                 std::vector<ModelFileDigest> files,
                                                                 TileLayout layout);
// The shipped network with its tiles of 320 source pixels.
std::unique_ptr<SuperResolutionBackend> makeLocalSuperResolution(std::filesystem::path modelFolder);

// The tiles of a picture of `size`, rows outer and columns inner from the top left: x and y step
// by the tile size; the last column and row are narrower when the size is not a multiple.
std::vector<cv::Rect> superResolutionTiles(cv::Size size, int tile);

// The edited picture (linear light) enlarged by the backend and placed on a width x height bitmap
// (8-bit sRGB, opaque) filled with kUpscaleBackground: fitted inside, or filling it and cut at its
// edges when cropToFill. The backend must be ready (kEnginePrepareFirst otherwise); a picture over
// 50 MP is refused. Tests `cancel` before every tile and after its pass, hands it to the backend for
// the pass (SuperResolutionBackend::enlarge), and tells `progress` of every finished tile.
Bitmap upscaleToOutput(const LinearImage& edited, int width, int height, bool cropToFill,
                       SuperResolutionBackend& backend, const CancellationToken& cancel = {},
                       const TileProgress& progress = {});

} // namespace ulv
