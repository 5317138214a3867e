#pragma once

// The two networks that read one face at a time, centred on a black square as their package pads it:
// the landmark network, which places 68 points on a face the detector boxed, and the description
// network, which describes an aligned face with 128 values. One object per caller at a time.

#include "media/neural/FaceNetworks.h"
#include "media/neural/LayerGraph.h"
#include "media/neural/TfjsModel.h"

#include <QPointF>
#include <QRectF>

#include <opencv2/core.hpp>

#include <array>

namespace ulv::neural {

// Separable convolutions in dense blocks of four, a pooled feature and a dense layer of 136 values.
class LandmarkNetwork
{
public:
    // Throws ModelFileError when the weights are not this network's.
    explicit LandmarkNetwork(const WeightMap& w);

    // The 68 points of the face in `box`, in picture pixels.
    std::array<QPointF, 68> locate(const cv::Mat& rgb, const QRectF& box);

private:
    LayerGraph m_graph;
    cv::Mat m_input;
};

// A ResNet-34-like network with scale layers (folded into its convolutions) and a 128-value head.
class DescriptionNetwork
{
public:
    // Throws ModelFileError when the weights are not this network's.
    explicit DescriptionNetwork(const WeightMap& w);

    // The network's 128 values for a face picture, before any centring or normalising.
    std::array<float, kFaceDescriptionLength> describe(const cv::Mat& rgb);

private:
    LayerGraph m_graph;
    cv::Mat m_input;
};

} // namespace ulv::neural
