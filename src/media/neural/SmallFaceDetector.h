#pragma once

// The tiny face detector: a small separable-convolution network on a grid of 32-pixel cells, run on
// the picture at up to 1280 pixels to find the faces the main detector is too coarse to see. One
// object per caller at a time.

#include "media/neural/FaceBoxes.h"
#include "media/neural/LayerGraph.h"
#include "media/neural/NetworkInput.h"
#include "media/neural/TfjsModel.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace ulv::neural {

class SmallFaceDetector
{
public:
    // Throws ModelFileError when the weights are not this network's.
    explicit SmallFaceDetector(const WeightMap& w);

    // Nothing is run for a picture over 2,560 times longer than it is high (or high than wide), whose
    // shorter side the scan shrinks to less than half a pixel: a strip a few pixels high holds no face.
    std::vector<Detection> detect(const cv::Mat& rgb);

    // The input, to be made from the rows of a picture of `picture` pixels; then detectFilled() finds
    // what detect() finds. Nothing for a picture the scan does not cover, which has no input.
    std::optional<NetworkInputRows> inputRows(cv::Size picture);

    // detect() on the input made already.
    std::vector<Detection> detectFilled(cv::Size picture);

private:
    // How the picture is scanned: on the padded square of `side`, scaled to `size` (a multiple of 32),
    // of which only the `extent` of whole cells over the picture is run. The reference scans the whole
    // padded square; the cells over its black band find nothing, so they are left out (a third less
    // for a 3:2 photo). The extent is empty when the picture's shorter side scales to less than half
    // a pixel: then nothing is run.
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
