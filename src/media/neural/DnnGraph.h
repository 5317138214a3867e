#pragma once

// The part of a network that calls OpenCV's dnn, behind an interface without dnn's types: it lives in
// the dnn module (DnnModule.cpp, lib/ulv-fotos/ulv-dnn-graph.so), which LayerGraph loads when it first
// builds a network, so that dnn and protobuf are not loaded with the program. The module takes only
// OpenCV and the C++ library; nothing of the program.
//
// Threads: as LayerGraph.

#include "media/neural/LayerGraph.h"

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

namespace ulv::neural {

class DnnGraph
{
public:
    using Node = LayerGraph::Node;

    virtual ~DnnGraph() = default;

    virtual Node conv(Node x, const ConvWeights& weights, int stride, Padding padding) = 0;
    virtual Node relu(Node x, float negativeSlope) = 0;
    virtual Node clip(Node x, float low, float high) = 0;
    virtual Node sigmoid(Node x) = 0;
    virtual Node add(Node a, Node b) = 0;
    virtual Node concat(const std::vector<Node>& parts) = 0;
    virtual Node maxPool(Node x, int size, int stride, Padding padding) = 0;
    virtual Node averagePool(Node x, int size, int stride) = 0;
    virtual Node globalAverage(Node x) = 0;
    virtual Node padEnd(Node x, int channels, int rows, int columns) = 0;
    virtual Node upsample(Node x, int factor, bool bilinear) = 0;
    virtual Node depthToSpace(Node x, int blockSize) = 0;
    virtual Node stop(Node x) = 0;
    virtual void output(Node node) = 0;
    virtual std::vector<cv::Mat> forward(const cv::Mat& input, const std::function<void()>& atStop) = 0;
};

// The module's one entry, `DnnGraph* ulvMakeDnnGraph()`: a new, empty graph whose input is node 0,
// which the caller owns.
using DnnGraphMaker = DnnGraph* (*)();
inline constexpr const char* kDnnGraphMaker = "ulvMakeDnnGraph";

} // namespace ulv::neural
