#include "media/neural/NetworkInput.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ulv::neural {

namespace {

using Tap = NetworkInputRows::Tap;

// TensorFlow's source positions for one axis: output i reads i * side / size.
std::vector<Tap> taps(int side, int size)
{
    std::vector<Tap> result(static_cast<std::size_t>(size));
    const double ratio = static_cast<double>(side) / size;
    for (int i = 0; i < size; ++i) {
        const double position = ratio * i;
        const int low = std::max(0, static_cast<int>(std::floor(position)));
        const int high = std::min(side - 1, static_cast<int>(std::ceil(position)));
        result[static_cast<std::size_t>(i)] = {low, high, position - low};
    }
    return result;
}

// The blob of `extent` made, and the taps of its rows (rows of the canvas) and of its columns (as
// offsets into a row of the picture, -1 for the columns outside it, which read as black).
void prepare(int pictureColumns, int left, int side, int size, cv::Size extent, cv::Mat& blob,
             std::vector<Tap>& rows, std::vector<Tap>& columns)
{
    blob.create(std::vector<int>{1, 3, extent.height, extent.width}, CV_32F);
    rows = taps(side, size);
    columns = taps(side, size);
    rows.resize(static_cast<std::size_t>(extent.height));
    columns.resize(static_cast<std::size_t>(extent.width));
    for (auto& tap : columns) {
        tap.low = (tap.low - left >= 0 && tap.low - left < pictureColumns) ? (tap.low - left) * 3 : -1;
        tap.high = (tap.high - left >= 0 && tap.high - left < pictureColumns) ? (tap.high - left) * 3 : -1;
    }
}

// Row r of the blob from the picture's rows its tap reads (null: outside the picture, black).
template <typename T>
void fillRow(int r, const Tap& ty, const T* upperLine, const T* lowerLine, const std::vector<Tap>& columns,
             const Normalisation& n, cv::Mat& blob)
{
    const int outRows = blob.size[2];
    const int outColumns = blob.size[3];
    const std::size_t plane = static_cast<std::size_t>(outRows) * outColumns;
    float* out = blob.ptr<float>() + static_cast<std::size_t>(r) * outColumns;
    // One value from its four neighbours, in this arithmetic wherever they come from.
    const auto put = [&](int c, int channel, double topLeft, double topRight, double bottomLeft,
                         double bottomRight, double fraction) {
        const double upper = topLeft + (topRight - topLeft) * fraction;
        const double lower = bottomLeft + (bottomRight - bottomLeft) * fraction;
        const auto value = static_cast<float>(upper + (lower - upper) * ty.fraction);
        const auto centred = static_cast<float>(value - n.mean[static_cast<std::size_t>(channel)]);
        const auto scaled = static_cast<float>(centred / n.divisor);
        out[static_cast<std::size_t>(channel) * plane + static_cast<std::size_t>(c)] =
            static_cast<float>(scaled - n.offset);
    };
    const auto at = [](const T* line, int offset, int channel) -> double {
        return line && offset >= 0 ? static_cast<double>(line[offset + channel]) : 0.0;
    };
    // Reads black outside the picture, above or below it and beside it.
    const auto anywhere = [&](int from, int to) {
        for (int c = from; c < to; ++c) {
            const Tap& tx = columns[static_cast<std::size_t>(c)];
            for (int channel = 0; channel < 3; ++channel) {
                put(c, channel, at(upperLine, tx.low, channel), at(upperLine, tx.high, channel),
                    at(lowerLine, tx.low, channel), at(lowerLine, tx.high, channel), tx.fraction);
            }
        }
    };
    // Between two rows of the picture, the columns whose taps both fall on it lie together (taps only
    // move right) and read without a test.
    const auto inside = [&](int c) {
        const Tap& tx = columns[static_cast<std::size_t>(c)];
        return tx.low >= 0 && tx.high >= 0;
    };
    int first = outColumns;
    int last = outColumns;
    if (upperLine && lowerLine) {
        first = 0;
        while (first < outColumns && !inside(first)) {
            ++first;
        }
        last = first;
        while (last < outColumns && inside(last)) {
            ++last;
        }
    }
    anywhere(0, first);
    for (int c = first; c < last; ++c) {
        const Tap& tx = columns[static_cast<std::size_t>(c)];
        for (int channel = 0; channel < 3; ++channel) {
            put(c, channel, upperLine[tx.low + channel], upperLine[tx.high + channel],
                lowerLine[tx.low + channel], lowerLine[tx.high + channel], tx.fraction);
        }
    }
    anywhere(last, outColumns);
}

template <typename T>
void fill(const cv::Mat& rgb, int top, int left, int side, int size, cv::Size extent, const Normalisation& n,
          cv::Mat& blob)
{
    std::vector<Tap> rows;
    std::vector<Tap> columns;
    prepare(rgb.cols, left, side, size, extent, blob, rows, columns);
    auto row = [&](int y) -> const T* {
        y -= top;
        return y >= 0 && y < rgb.rows ? rgb.ptr<T>(y) : nullptr;
    };
    for (int r = 0; r < extent.height; ++r) {
        const Tap& ty = rows[static_cast<std::size_t>(r)];
        fillRow<T>(r, ty, row(ty.low), row(ty.high), columns, n, blob);
    }
}

} // namespace

void squareNetworkInput(const cv::Mat& rgb, int top, int left, int side, int size,
                        const Normalisation& normalisation, cv::Mat& blob)
{
    scaledNetworkInput(rgb, top, left, side, size, cv::Size(size, size), normalisation, blob);
}

void scaledNetworkInput(const cv::Mat& rgb, int top, int left, int side, int size, cv::Size extent,
                        const Normalisation& normalisation, cv::Mat& blob)
{
    CV_Assert(rgb.channels() == 3 && side > 0 && size > 0 && extent.width > 0 && extent.height > 0 &&
              extent.width <= size && extent.height <= size);
    if (rgb.depth() == CV_8U) {
        fill<unsigned char>(rgb, top, left, side, size, extent, normalisation, blob);
    } else {
        CV_Assert(rgb.depth() == CV_32F);
        fill<float>(rgb, top, left, side, size, extent, normalisation, blob);
    }
}

NetworkInputRows::NetworkInputRows(cv::Size picture, int top, int left, int side, int size, cv::Size extent,
                                   const Normalisation& normalisation, cv::Mat& blob)
    : m_picture(picture), m_top(top), m_normalisation(normalisation), m_blob(&blob)
{
    CV_Assert(picture.width > 0 && picture.height > 0 && side > 0 && size > 0 && extent.width > 0 &&
              extent.height > 0 && extent.width <= size && extent.height <= size);
    prepare(picture.width, left, side, size, extent, blob, m_rows, m_columns);
}

void NetworkInputRows::add(int y, const unsigned char* row, const unsigned char* previous)
{
    CV_Assert(y >= 0 && y < m_picture.height);
    // A picture row a tap reads, from the two at hand; null outside the picture.
    const auto line = [&](int canvasRow) -> const unsigned char* {
        const int at = canvasRow - m_top;
        if (at < 0 || at >= m_picture.height) {
            return nullptr;
        }
        CV_Assert(at == y || (at == y - 1 && previous != nullptr));
        return at == y ? row : previous;
    };
    // The last picture row an input row reads; -1 when it reads none. Taps only move down.
    const auto lastRead = [&](const Tap& ty) {
        for (const int canvasRow : {ty.high, ty.low}) {
            if (canvasRow - m_top >= 0 && canvasRow - m_top < m_picture.height) {
                return canvasRow - m_top;
            }
        }
        return -1;
    };
    const bool last = y == m_picture.height - 1;
    while (m_next < static_cast<int>(m_rows.size())) {
        const Tap& ty = m_rows[static_cast<std::size_t>(m_next)];
        const int read = lastRead(ty);
        // Rows that read nothing of the picture lie above it (made at once) or below it (made with
        // its last row).
        if (read > y || (read < 0 && ty.low - m_top >= m_picture.height && !last)) {
            break;
        }
        fillRow<unsigned char>(m_next, ty, line(ty.low), line(ty.high), m_columns, m_normalisation, *m_blob);
        ++m_next;
    }
}

bool NetworkInputRows::complete() const
{
    return m_next == static_cast<int>(m_rows.size());
}

} // namespace ulv::neural
