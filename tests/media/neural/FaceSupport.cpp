/*
 * Gives the face tests their inputs and a comparison: paths taken from build macros, a photo
 * decoded through an external ffmpeg process, a 150 pixel aligned face cut from a picture, and a
 * similarity between two description vectors. The alignment fits a rotation, one scale and a shift
 * to five points taken from the 68 landmarks, then walks the output pixels and looks each one up
 * in the picture. No state is kept between calls.
 */
#include "FaceSupport.h"

#include <QProcess>

#include <algorithm>
#include <cmath>

namespace ulv::test {

std::filesystem::path faceModelFolder()
{
    return ULV_TEST_FACE_MODELS;
}

std::filesystem::path faceSamplePhoto(const std::string& name)
{
    return std::filesystem::path(ULV_TEST_FACE_PACKAGE) / "demo" / name;
}

bool faceModelsInstalled()
{
    // One file stands for each of the two folders; the others in them are not checked here.
    return std::filesystem::exists(faceModelFolder() / "face_recognition_model.bin") &&
           std::filesystem::exists(faceSamplePhoto("sample1.jpg"));
}

QImage decodeLikeReference(const std::filesystem::path& file)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", QString::fromStdString(file.string()),
                            "-f", "image2pipe", "-vcodec", "ppm", "-pix_fmt", "rgb24", "-"});
    // -1 waits without a time limit. The wait also returns false when the process cannot start, so
    // a missing ffmpeg gives the same null image as a failed decode.
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        return {};
    }
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB888);
}

namespace {

QPointF centroid(const std::array<QPointF, 68>& points, std::size_t first, std::size_t end)
{
    QPointF sum;
    for (auto i = first; i < end; ++i) {
        sum += points[i];
    }
    return sum / static_cast<double>(end - first);
}

} // namespace

QImage describedFace(const QImage& picture, const std::array<QPointF, 68>& landmarks)
{
    // The five-point template (y downwards) on the square the network's package cuts around a face:
    // side the mean distance from the mouth's centre to the eyes over 0.45, left edge half a side and
    // top 0.43 of a side from the centre of the eyes and mouth, at 150 pixels.
    constexpr int kSide = 150;
    std::array<std::array<double, 2>, 5> target{
        {{38.2946, 51.6963}, {73.5318, 51.5014}, {56.0252, 71.7366}, {41.5493, 92.3655}, {70.7299, 92.2041}}};
    const QPointF eye1(target[0][0], target[0][1]);
    const QPointF eye2(target[1][0], target[1][1]);
    const QPointF mouth((target[3][0] + target[4][0]) / 2, (target[3][1] + target[4][1]) / 2);
    const auto distance = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); };
    // With these numbers both distances are about 44.34, so the square's side is about 98.53 and
    // the scale to 150 pixels about 1.522. The first eye then lands near (48.1, 44.0).
    const double square = (distance(mouth, eye1) + distance(mouth, eye2)) / 2 / 0.45;
    const QPointF centre = (eye1 + eye2 + mouth) / 3.0;
    for (auto& point : target) {
        point = {(point[0] - centre.x() + 0.5 * square) * kSide / square,
                 (point[1] - centre.y() + 0.43 * square) * kSide / square};
    }
    std::array<QPointF, 5> source{centroid(landmarks, 36, 42), centroid(landmarks, 42, 48), landmarks[30],
                                  landmarks[48], landmarks[54]};
    // The template's first eye and first mouth corner are the ones with the smaller x, so the
    // source points must come in that order too; a crossed pair would pull the fit towards a
    // turned face.
    if (source[0].x() > source[1].x()) {
        std::swap(source[0], source[1]);
    }
    if (source[3].x() > source[4].x()) {
        std::swap(source[3], source[4]);
    }
    QPointF ms;
    QPointF mt;
    for (std::size_t i = 0; i < 5; ++i) {
        ms += source[i] / 5.0;
        mt += QPointF(target[i][0], target[i][1]) / 5.0;
    }
    double d = 0;
    double a = 0;
    double b = 0;
    // Least-squares fit in closed form of x' = a x - b y + tx, y' = b x + a y + ty. Both point
    // sets are taken relative to their means, which leaves only a and b to solve; the shift
    // follows from the means afterwards. This form cannot mirror the face.
    for (std::size_t i = 0; i < 5; ++i) {
        const auto s = source[i] - ms;
        const auto t = QPointF(target[i][0], target[i][1]) - mt;
        d += s.x() * s.x() + s.y() * s.y();
        a += s.x() * t.x() + s.y() * t.y();
        b += s.x() * t.y() - s.y() * t.x();
    }
    a /= d;
    b /= d;
    const double tx = mt.x() - a * ms.x() + b * ms.y();
    const double ty = mt.y() - b * ms.x() - a * ms.y();
    const double det = a * a + b * b;
    const auto rgb = picture.convertToFormat(QImage::Format_RGB888);
    QImage face(kSide, kSide, QImage::Format_RGB888);
    for (int v = 0; v < kSide; ++v) {
        // Rows are reached through scanLine because QImage pads them to four bytes: 450 bytes of
        // pixels take 452.
        uchar* row = face.scanLine(v);
        for (int u = 0; u < kSide; ++u) {
            // Goes backwards from output to picture, so no output pixel is left unfilled. The 0.5
            // moves from pixel index to pixel centre, and is taken off again after the inverse.
            const double px = u + 0.5 - tx;
            const double py = v + 0.5 - ty;
            const double x = (a * px + b * py) / det - 0.5;
            const double y = (-b * px + a * py) / det - 0.5;
            // floor, not a plain cast: x = -0.25 must give x0 = -1 and fx = 0.75, while a cast
            // would give 0 and a negative weight.
            const int x0 = static_cast<int>(std::floor(x));
            const int y0 = static_cast<int>(std::floor(y));
            const double fx = x - x0;
            const double fy = y - y0;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int yy, int xx) -> double {
                    if (xx < 0 || yy < 0 || xx >= rgb.width() || yy >= rgb.height()) {
                        return 0;
                    }
                    return rgb.constScanLine(yy)[xx * 3 + c];
                };
                const double top = at(y0, x0) * (1 - fx) + at(y0, x0 + 1) * fx;
                const double bottom = at(y0 + 1, x0) * (1 - fx) + at(y0 + 1, x0 + 1) * fx;
                // The four weights lie between 0 and 1 and add up to 1, so the result stays within
                // 0 to 255 without clamping.
                row[u * 3 + c] = static_cast<uchar>(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return face;
}

double cosine(const std::array<float, neural::kFaceDescriptionLength>& a,
              const std::array<float, neural::kFaceDescriptionLength>& b)
{
    // Summed in double and divided by both lengths, so the inputs need not be normalised. An
    // all-zero input gives 0 / 0, a NaN.
    double dot = 0;
    double na = 0;
    double nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += static_cast<double>(a[i]) * b[i];
        na += static_cast<double>(a[i]) * a[i];
        nb += static_cast<double>(b[i]) * b[i];
    }
    return dot / std::sqrt(na * nb);
}

} // namespace ulv::test
