#pragma once

// `applyAdjustments`: a photo's reversible edits turned into pixels. It is the one place where edits
// become pixels: thumbnails, the JPEG export and every other feature that shows an edited photo run
// it, so an edit looks the same everywhere. docs/RENDERING.md explains each step and why it is built
// the way it is.
//
// The order is fixed: quarter turns, the centred square crop, exposure, contrast and saturation,
// temperature, highlights and shadows, noise reduction, luma sharpening, the colour match. Steps 6 to
// 10 run only when their values differ from the identity; exposure and the colour controls are also
// skipped at their identity values, where they change no pixel.
//
// Every function is pure (it reads only its arguments) and may run on any thread, several at once.
// None fails: values outside the edit panel's ranges are used as they are.

#include "catalog/CatalogRecords.h"
#include "media/LinearImage.h"

#include <cstdint>

namespace ulv {

// The Exif orientation that turns a picture by quarterTurns clockwise quarter turns, taken modulo 4
// by its two lowest bits (-1 counts as 3): 1 (none), 6, 3 or 8.
int orientationForQuarterTurns(std::int64_t quarterTurns);

// The centred square of a picture of `size` (the full picture when it is already square).
cv::Rect centredSquare(cv::Size size);

// Steps 1 and 2 on any matrix type: the quarter turns, then the centred square when cropSquare is
// set. The result's size is the frame the whole chain keeps.
cv::Mat framed(const cv::Mat& image, const Adjustments& adjustments);
// The partial edges of that frame, from those of a picture of `size`: turned with it, and gone
// where the square leaves the edge out.
PartialEdges framed(const PartialEdges& edges, cv::Size size, const Adjustments& adjustments);

// Whether steps 4 to 10 change any pixel for these values. When they do not, the chain is only the
// frame, and callers may apply `framed` to a stored bitmap without going through linear light.
bool changesPixels(const Adjustments& adjustments);

// The whole chain. The result's size is the frame. The caller's picture is never written: the frame
// is copied once.
LinearImage applyAdjustments(const LinearImage& source, const Adjustments& adjustments);
// The same on a picture the caller gives up: the steps work in its own pixels when the frame is all
// of it and no other matrix shares them, so a whole picture is not copied for the edits.
LinearImage applyAdjustments(LinearImage&& source, const Adjustments& adjustments);

// Whether every step that runs for these values works on each pixel alone (no noise reduction, no
// sharpening): steps 4 to 10 may then run on any part of a picture, row by row, with the same result.
bool worksPixelByPixel(const Adjustments& adjustments);
// Steps 4 to 10 on `pixels` consecutive linear RGB pixels in place, on the calling thread, for
// adjustments that work pixel by pixel; each pixel comes out as the whole chain leaves it.
void applyPixelSteps(float* rgb, int pixels, const Adjustments& adjustments);

// ---- The steps, each on linear RGB in place ---------------------------------------------------

// Exposure: every channel times 2^ev.
void applyExposure(cv::Mat& rgb, double ev);
// Saturation moves each pixel towards or away from its own luma (0 gives grey, 1 changes nothing);
// contrast then spreads the luma around middle grey (sRGB 0.5) on the sRGB curve and scales the
// pixel's channels by the same ratio, so hues and saturation stay.
void applyColorControls(cv::Mat& rgb, double contrast, double saturation);
// White balance between two daylight temperatures in kelvin: the picture is rendered as if its white
// were lit by targetKelvin and neutralKelvin were the light it was balanced for. A target above the
// neutral warms the picture (red rises over blue), one below cools it. Bradford adaptation in XYZ.
void applyTemperature(cv::Mat& rgb, double neutralKelvin, double targetKelvin);
// Highlights and shadows on each pixel's luma (on the sRGB curve): highlightAmount below 1 darkens
// the bright tones, shadowAmount above 0 lifts the dark ones (below 0 deepens them); black, white
// and values beyond white stay. The channels follow the luma's ratio.
void applyHighlightShadow(cv::Mat& rgb, double highlightAmount, double shadowAmount);
// Noise reduction: an edge-keeping (bilateral) smoothing on the sRGB curve that evens out
// differences up to about noiseLevel, then luma sharpening by `sharpness`.
void applyNoiseReduction(cv::Mat& rgb, double noiseLevel, double sharpness);
// Luma sharpening: the luma's difference from its Gaussian blur (sigma 1.69 pixels), times
// `sharpness`, added to the luma on the sRGB curve; the channels follow the luma's ratio, so edges
// gain contrast without colour fringes.
void applySharpenLuminance(cv::Mat& rgb, double sharpness);
// Colour match: channel c becomes gain[c] x c + bias[c], no mixing between channels. A transform
// without exactly three gains and three biases changes nothing.
void applyColorMatrix(cv::Mat& rgb, const ColorTransform& transform);

} // namespace ulv
