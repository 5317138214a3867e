#pragma once

// `RestorationEngine`: one photo and its recipe turned into a restored picture on the renderer's
// float linear-light chain. The photo is read (at most 1200 pixels for the preview, 6144 for the
// export), its own edits applied, then, each skipped at 0: grain cleaning, tone recovery, detail and,
// when the recipe has strokes, scratch repair on a working copy of at most 1600 pixels blended back
// through the full-size mask. It never writes a file.
//
// Grain cleaning is a guided filter on the luma (on the sRGB curve), the picture guiding itself. It
// keeps edges as a bilateral filter does, but costs the same few box filters whatever its radius, so a
// 6144-pixel export smooths grain at the scale it has there (about 8 pixels) in well under a second;
// a bilateral filter of that reach costs dozens of times more. Only the luma is filtered: the grain of
// old prints and scans is mostly in the brightness, and the colours keep their edges.
//
// The step functions and restorePhoto are pure and may run on any thread, several at once; the
// engine's service runs one request at a time.

#include "catalog/CatalogRecords.h"
#include "platform/Cancellation.h"
#include "store/FeatureRecords.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QThreadPool>

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>

namespace ulv::restoration {

inline constexpr int kPreviewPixels = 1200;
inline constexpr int kExportPixels = 6144;
inline constexpr int kRepairPixels = 1600;
inline constexpr int kJpegQuality = 95;

struct RestorationOutput
{
    QImage original;    // the photo with its edits, before any restoration step
    QImage restored;    // after every step
    QByteArray data;    // the JPEG of `restored`, without any metadata of the original
    std::string engine; // what did the work, shown under the canvas
};

// ---- The steps, each on linear RGB (CV_32FC3) in place; an amount is used limited to 0...1 -----

// Guided-filter smoothing of the luma; the amount sets how large a difference counts as grain
// (0.005 to 0.085 on the sRGB curve), the radius follows the picture's size.
void cleanGrain(cv::Mat& rgb, double amount);
// Each channel's levels stretched between its 0.5 % and 99.5 % points (at most four times), then a
// wide local contrast on the luma; the result is mixed with the unchanged picture by the amount.
void recoverTone(cv::Mat& rgb, double amount);
// Unsharp mask of the luma: radius 1.2 pixels, intensity amount x 0.65.
void enhanceDetail(cv::Mat& rgb, double amount);
// The strokes repaired on a copy of at most 1600 pixels, scaled back and blended in through the
// full-size mask. Throws what repairScratches throws.
void repairStrokes(cv::Mat& rgb, const std::vector<HealingStroke>& strokes, const CancellationToken& cancel);

// Steps 4 to 9 on an edited picture: returns the engine label.
std::string restoreLinear(cv::Mat& rgb, const RestorationRecipe& recipe, const CancellationToken& cancel);

// The file read at most maxPixel on its longer side, upright, with the photo's edits, laid on white
// where it is transparent. Throws CatalogError::format when it cannot be read.
cv::Mat loadEdited(const std::filesystem::path& file, const Adjustments& edits, int maxPixel);
// Steps 4 to 12 on a loaded picture (CV_32FC3, taken over). Throws CatalogError::format when the result
// cannot be encoded, OrganizationError when the mask is too large, CancelledError.
RestorationOutput restoreLoaded(cv::Mat rgb, const RestorationRecipe& recipe,
                                const CancellationToken& cancel = {});
// The whole restore of one file: loadEdited at 1200 or 6144 pixels, then restoreLoaded.
RestorationOutput restorePhoto(const std::filesystem::path& file, const Adjustments& edits,
                               const RestorationRecipe& recipe, bool preview,
                               const CancellationToken& cancel = {});

// The future's result; a failure comes out as the exception restorePhoto threw (not wrapped).
RestorationOutput takeResult(const QFuture<RestorationOutput>& future);

class RestorationEngine
{
public:
    // The one instance, made on first use. When the application object goes, it waits for the
    // requests still running or queued (cancelled ones end at their next check).
    static RestorationEngine& shared();

    RestorationEngine();
    // Waits for the running request.
    ~RestorationEngine();
    RestorationEngine(const RestorationEngine&) = delete;
    RestorationEngine& operator=(const RestorationEngine&) = delete;

    // restorePhoto on the engine's service, after the requests before it. Any thread. Nothing is kept
    // between requests: every preview reads its file again, so a file changed on disk or new edits
    // always show.
    QFuture<RestorationOutput> restore(std::filesystem::path file, Adjustments edits,
                                       RestorationRecipe recipe, bool preview, CancellationToken cancel);

private:
    QThreadPool m_service;
};

} // namespace ulv::restoration
