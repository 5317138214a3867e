/*
 * Gives face tests predictable detection and description without a real model. Detection returns
 * whatever a test scripts, and description falls back to the colour at the picture's centre, so
 * faces painted in one colour match each other. The fixture joins both to an engine and writes the
 * single-colour photos they work on.
 */
#include "FaceTestSupport.h"

#include "platform/Sha256.h"

#include <QProcess>

#include <cmath>

namespace ulv::test {

QImage decodeWithFfmpeg(const std::filesystem::path& file)
{
    // The picture comes back as PPM through standard output, so no temporary file is needed. The
    // wait has no time limit, and a failed start or non-zero exit gives a null image.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", QString::fromStdString(file.string()),
                            "-f", "image2pipe", "-vcodec", "ppm", "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        return {};
    }
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PPM");
}

std::vector<neural::FaceCandidate> ScriptedNetworks::detect(const QImage& picture)
{
    ++detectCalls;
    lastPictureSize = picture.size();
    return onDetect ? onDetect(picture) : std::vector<neural::FaceCandidate>{};
}

std::array<float, neural::kFaceDescriptionLength> ScriptedNetworks::describe(const QImage& face)
{
    ++describeCalls;
    return onDescribe ? onDescribe(face) : colourDescription(face);
}

// Maps the five alignment points from their 112-unit canvas into the box. With a 224 by 224 box at
// the origin, template point (56, 28) lands at (112, 168).
neural::FaceCandidate templateFace(const QRectF& box, float confidence)
{
    neural::FaceCandidate face;
    face.box = box;
    face.confidence = confidence;
    const auto place = [&](QPointF templatePoint) {
        // Template y counts upwards from the bottom of its canvas.
        return QPointF(box.left() + templatePoint.x() / 112.0 * box.width(),
                       box.top() + (112.0 - templatePoint.y()) / 112.0 * box.height());
    };
    const auto& t = faces::kAlignmentTemplate;
    // Every landmark first gets the midpoint of the mouth corners; the later steps overwrite some,
    // so this must run first.
    for (int i = 0; i < 68; ++i) {
        face.landmarks[static_cast<std::size_t>(i)] = place((t[3] + t[4]) / 2);
    }
    // All six points coincide, so their average is exactly the template point.
    for (int i = 36; i <= 41; ++i) {
        face.landmarks[static_cast<std::size_t>(i)] = place(t[0]);
    }
    for (int i = 42; i <= 47; ++i) {
        face.landmarks[static_cast<std::size_t>(i)] = place(t[1]);
    }
    for (int i = 27; i <= 35; ++i) {
        face.landmarks[static_cast<std::size_t>(i)] = place(t[2]);
    }
    face.landmarks[48] = place(t[3]);
    face.landmarks[54] = place(t[4]);
    return face;
}

std::array<float, neural::kFaceDescriptionLength> colourDescription(const QImage& picture)
{
    const QColor colour = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    std::array<float, neural::kFaceDescriptionLength> values{};
    values[0] = static_cast<float>(colour.red());
    values[1] = static_cast<float>(colour.green());
    values[2] = static_cast<float>(colour.blue());
    const float length = std::sqrt(values[0] * values[0] + values[1] * values[1] + values[2] * values[2]);
    // Black has no direction to normalise. Its own fourth axis avoids dividing by zero and keeps
    // it at right angles to every other colour.
    if (length == 0) {
        values[3] = 1;
        return values;
    }
    // Unit length drops brightness: (100, 0, 0) and (200, 0, 0) both become (1, 0, 0).
    for (int i = 0; i < 3; ++i) {
        values[static_cast<std::size_t>(i)] /= length;
    }
    return values;
}

void writeColouredPhoto(const std::filesystem::path& file, const QColor& color, int width, int height)
{
    std::filesystem::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    image.save(QString::fromStdString(file.string()), "PNG");
}

std::vector<neural::FaceCandidate> oneCentredFace(const QImage& picture)
{
    // A 400 by 300 picture gets a 150-pixel square at (125, 75).
    const double side = std::min(picture.width(), picture.height()) / 2.0;
    return {templateFace(
        QRectF(picture.width() / 2.0 - side / 2, picture.height() / 2.0 - side / 2, side, side))};
}

FacesFixture::FacesFixture()
{
    features = std::make_unique<FeatureLibrary>(dir / "data");
    features->activate(*store);
    auto scripted = std::make_unique<ScriptedNetworks>();
    scripted->onDetect = oneCentredFace;
    // Taken before the move below, which empties the pointer; the engine then owns the object.
    networks = scripted.get();
    engine = std::make_shared<faces::FaceEngine>(std::move(scripted));
}

PhotoAsset FacesFixture::colouredPhoto(const std::string& relativePath, const QColor& color)
{
    writeColouredPhoto(library / relativePath, color);
    PhotoAsset asset = photo(relativePath);
    asset.kind = "PNG";
    // Hashes path and colour, not file bytes, so repainting the same path changes the hash.
    asset.sha256 = sha256Hex(relativePath + color.name().toStdString());
    return asset;
}

} // namespace ulv::test
