#pragma once

// The main face detector, SSD-MobileNetV1: a MobileNet body, six box predictors and the decoding
// against its fixed anchors, run on a 512-pixel square at one or two placements of the picture. One
// object per caller at a time.

#include "media/neural/FaceBoxes.h"
#include "media/neural/FaceNetworks.h"
#include "media/neural/LayerGraph.h"
#include "media/neural/NetworkInput.h"
#include "media/neural/TfjsModel.h"

#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <vector>

namespace ulv::neural {

class FaceDetector
{
public:
    // Throws ModelFileError when the weights are not this network's.
    explicit FaceDetector(const WeightMap& w);

    // The whole picture padded to a square, as the reference runs it. When that gives no usable face
    // (or always, for every placement), also the picture smaller in the middle of a wider canvas, and
    // the two placements' faces suppressed together: a face that fills the picture or runs past its
    // edges scores under 0.65 or not at all at the first placement (the network learnt faces with
    // room around them) and well above it at the second.
    std::vector<Detection> detect(const cv::Mat& rgb, FaceSearch search);

    // The inputs of both placements, to be made from the rows of a picture of `picture` pixels; then
    // detectFilled() finds what detect() finds.
    std::array<NetworkInputRows, 2> inputRows(cv::Size picture);

    // detect() once its inputs are made: the square's made already, and the centred one's made by
    // `fillCentred` when the search comes to need it, or made already when no such function is given.
    std::vector<Detection> detectFilled(cv::Size picture, FaceSearch search,
                                        const std::function<void()>& fillCentred = {});

private:
    // Where a picture lies on a square the network scales to its input: at row `top`, column `left` of
    // a black square `side` pixels wide.
    struct Placement
    {
        int top = 0;
        int left = 0;
        int side = 0;
    };

    // The whole picture at the top left of its square.
    static Placement onSquare(cv::Size picture);
    // The picture in the middle of a black square wider by kZoomOutCanvas.
    static Placement centred(cv::Size picture);

    // Scores and boxes (relative to the network's square, y first) of every anchor.
    void run(const cv::Mat& input, std::vector<QRectF>& boxes, std::vector<float>& scores);
    // The boxes of the whole picture at the top left of its square, decoded as the reference decodes
    // them.
    std::vector<Detection> detectOnSquare(cv::Size picture);
    // The boxes of the picture in the middle of its wider black square, in picture pixels, clipped to
    // the picture.
    std::vector<Detection> detectCentred(cv::Size picture);

    LayerGraph m_graph;
    cv::Mat m_input;
    cv::Mat m_centredInput;
    std::vector<float> m_anchors;
};

} // namespace ulv::neural
