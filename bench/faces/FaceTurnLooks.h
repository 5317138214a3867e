#pragma once

// Measuring only, not the program's: whether the detector tells a face turned a quarter or upside
// down from an upright one. The region around a face's box is looked at again four times, as it
// stands and turned back by one, two and three quarter turns, and the detector's score for the face
// in the middle is read in each. An upright face should be found best as it stands, a turned face
// best once turned back by its turn. ulv_faces_eval --turns measures how far apart the two are on a
// labelled set, and BM_FaceTurnLooks what the looks cost (bench/README.md).

#include "media/LinearImage.h"
#include "media/neural/FaceNetworks.h"

#include <QRectF>

#include <array>

namespace ulv::bench {

// How the four turns are shown to the detector: each on a canvas of its own (four detections), or
// the four side by side in the quadrants of one canvas (one detection, each face at half the size).
enum class TurnLookCanvas
{
    eachTurnAlone,
    fourInOne,
};

struct TurnLookSetup
{
    TurnLookCanvas canvas = TurnLookCanvas::eachTurnAlone;
    // The square region around the face: this many times the box's longer side, centred on the box,
    // drawn at `side` pixels (scaled up or down); what the picture does not show is black. The
    // defaults are the look the engine takes at a face on the photo's edge (twice the box, at most
    // 512 pixels).
    double growth = 2.0;
    int side = 512;
};

// The picture turned by `quarters` quarter turns clockwise (a negative count turns it back).
cv::Mat turnedByQuarters(const cv::Mat& pixels, int quarters);

// The detector's score for the face of `box` (pixels of `picture`, origin top left) with its region
// turned back by k quarter turns, at index k: 0 as it stands, 1 undoing a quarter turn clockwise, 2
// upside down, 3 undoing a quarter turn anticlockwise. The score of the best face the detector finds
// whose middle lies within half the face's size of the middle of the region; 0 where it finds none
// (the detector keeps nothing under 0.5).
std::array<float, 4> turnLookScores(neural::FaceNetworks& networks, const Bitmap& picture, const QRectF& box,
                                    const TurnLookSetup& setup = {});

} // namespace ulv::bench
