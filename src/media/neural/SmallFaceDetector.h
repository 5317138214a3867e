#pragma once

// The tiny face detector: a small separable-convolution network on a grid of 32-pixel cells, run on
// the picture at up to 1280 pixels to find the faces the main detector is too coarse to see. One
// object per caller at a time.

#include "media/neural/FaceBoxes.h"
#include "media/neural/LayerGraph.h"
#include "media/neural/NetworkInput.h"
#include "media/neural/TfjsModel.h"

#include <opencv2/core.hpp>

#include <vector>

namespace ulv::neural {

class SmallFaceDetector
{
public:
    // Throws ModelFileError when the weights are not this network's.
    explicit SmallFaceDetector(const WeightMap& w);

    std::vector<Detection> detect(const cv::Mat& rgb);

    // The input, to be made from the rows of a picture of `picture` pixels; then detectFilled() finds
    // what detect() finds.
    NetworkInputRows inputRows(cv::Size picture);

    // detect() on the input made already.
    std::vector<Detection> detectFilled(cv::Size picture);

private:
    // How the picture is scanned: on the padded square of `side`, scaled to `size` (a multiple of 32),
    // of which only the `extent` of whole cells over the picture is run. The reference scans the whole
    // padded square; the cells over its black band find nothing, so they are left out (a third less
    // for a 3:2 photo).
    struct Scan
    {
        int side = 0;
        int size = 0;
        cv::Size extent;
    };

    static Scan scanOf(cv::Size picture);

    LayerGraph m_graph;
    cv::Mat m_input;
};

} // namespace ulv::neural
