/*
 * Scores how well the face detector finds one face with its surroundings turned back by zero to
 * three quarter turns. A square region centred on the box is drawn once, then turned copies go to
 * the detector, either one by one or as quadrants of a single canvas. Because the face sits at the
 * region's centre, a quarter turn leaves its middle in place, so one expected point per copy
 * suffices to pick out its score.
 */
#include "FaceTurnLooks.h"

#include "media/PhotoRenderer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ulv::bench {

namespace {

// The square region around the box on a black canvas `side` pixels wide.
cv::Mat regionAround(const Bitmap& picture, const QRectF& box, double growth, int side)
{
    const double length = growth * std::max(box.width(), box.height());
    const double scale = side / length;
    const QPointF corner = box.center() - QPointF(length / 2, length / 2);
    // Maps picture to canvas, as x' = (x - corner.x) * scale; a box 100 by 80 with growth 2 and
    // side 512 gives length 200 and scale 2.56.
    const cv::Mat toCanvas =
        (cv::Mat_<double>(2, 3) << scale, 0, -corner.x() * scale, 0, scale, -corner.y() * scale);
    cv::Mat canvas;
    cv::warpAffine(picture.pixels, canvas, toCanvas, cv::Size(side, side),
                   scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(0, 0, 0, 255));
    return canvas;
}

std::vector<neural::FaceCandidate> facesIn(neural::FaceNetworks& networks, const cv::Mat& pixels)
{
    Bitmap canvas;
    canvas.pixels = pixels;
    return networks.detectBoxes(toQImage(canvas));
}

float bestNear(const std::vector<neural::FaceCandidate>& found, QPointF middle, double reach)
{
    float best = 0;
    for (const neural::FaceCandidate& candidate : found) {
        const QPointF d = candidate.box.center() - middle;
        if (std::hypot(d.x(), d.y()) <= reach) {
            best = std::max(best, candidate.confidence);
        }
    }
    return best;
}

} // namespace

cv::Mat turnedByQuarters(const cv::Mat& pixels, int quarters)
{
    // The remainder of a negative count is negative in C++, so 4 is added: -1 becomes 3, an
    // anticlockwise turn.
    const int turn = ((quarters % 4) + 4) % 4;
    if (turn == 0) {
        return pixels.clone();
    }
    cv::Mat turned;
    cv::rotate(pixels, turned,
               turn == 1   ? cv::ROTATE_90_CLOCKWISE
               : turn == 2 ? cv::ROTATE_180
                           : cv::ROTATE_90_COUNTERCLOCKWISE);
    return turned;
}

std::array<float, 4> turnLookScores(neural::FaceNetworks& networks, const Bitmap& picture, const QRectF& box,
                                    const TurnLookSetup& setup)
{
    std::array<float, 4> scores{};
    if (setup.canvas == TurnLookCanvas::eachTurnAlone) {
        const cv::Mat region = regionAround(picture, box, setup.growth, setup.side);
        const QPointF middle(setup.side / 2.0, setup.side / 2.0);
        for (int k = 0; k < 4; ++k) {
            // The reach is half the box's longer side on the canvas: 512 / 2 / 2 = 128 pixels.
            scores[static_cast<std::size_t>(k)] = bestNear(facesIn(networks, turnedByQuarters(region, -k)),
                                                           middle, setup.side / setup.growth / 2);
        }
        return scores;
    }
    const int half = setup.side / 2;
    const cv::Mat region = regionAround(picture, box, setup.growth, half);
    cv::Mat four(2 * half, 2 * half, region.type(), cv::Scalar(0, 0, 0, 255));
    for (int k = 0; k < 4; ++k) {
        // Size and type match the quadrant, so copyTo writes into the shared canvas instead of
        // allocating a new matrix.
        turnedByQuarters(region, -k).copyTo(four(cv::Rect((k % 2) * half, (k / 2) * half, half, half)));
    }
    const std::vector<neural::FaceCandidate> found = facesIn(networks, four);
    for (int k = 0; k < 4; ++k) {
        const QPointF middle((k % 2) * half + half / 2.0, (k / 2) * half + half / 2.0);
        // With growth above 1 the reach stays under half a quadrant, so a neighbouring quadrant's
        // face is not counted.
        scores[static_cast<std::size_t>(k)] = bestNear(found, middle, half / setup.growth / 2);
    }
    return scores;
}

} // namespace ulv::bench
