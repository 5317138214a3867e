#pragma once

// Face networks for tests: a scripted detector and describer, faces whose landmarks are the
// alignment template placed in a box, descriptions made from a picture's colour, and a library
// fixture with a feature library and coloured photos on disk.

#include "ViewTestSupport.h"
#include "faces/FaceEngine.h"
#include "media/neural/FaceNetworks.h"
#include "store/FeatureLibrary.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ulv::test {

class ScriptedNetworks : public neural::FaceNetworks
{
public:
    // Default: no face; descriptions from the described face's colour (colourDescription).
    std::function<std::vector<neural::FaceCandidate>(const QImage&)> onDetect;
    std::function<std::array<float, neural::kFaceDescriptionLength>(const QImage&)> onDescribe;

    std::vector<neural::FaceCandidate> detect(const QImage& picture) override;
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage& face) override;

    std::atomic<int> detectCalls{0};
    std::atomic<int> describeCalls{0};
    QSize lastPictureSize; // guarded by the engine's serial calls
};

// A face of the given confidence whose five landmark groups are the template scaled into `box`
// (pixels, origin top left): every eye point on its eye, every nose point on the nose, the lip
// corners 48 and 54 on the mouth corners and the other lip points between them.
neural::FaceCandidate templateFace(const QRectF& box, float confidence = 0.9f);

// The unit vector of the colour at the centre of the picture (red, green, blue in the first three
// values): faces of one colour are one person, of two primary colours two.
std::array<float, neural::kFaceDescriptionLength> colourDescription(const QImage& picture);

// A picture decoded to RGB by ffmpeg, as the networks' reference script decodes it. Null on failure.
QImage decodeWithFfmpeg(const std::filesystem::path& file);

// A PNG of one colour.
void writeColouredPhoto(const std::filesystem::path& file, const QColor& color, int width = 400,
                        int height = 300);

// A detector that finds one face filling the middle of every picture.
std::vector<neural::FaceCandidate> oneCentredFace(const QImage& picture);

// A detector that waits here until released, so a test can act while a photo is in hand; any thread.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    void pass()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    int waiters()
    {
        const std::lock_guard lock(mutex);
        return waiting;
    }
    // A detector that waits here, then finds one face in the middle of the picture.
    std::function<std::vector<neural::FaceCandidate>(const QImage&)> centredFaceOncePassed()
    {
        return [this](const QImage& picture) {
            pass();
            return oneCentredFace(picture);
        };
    }
};

// A library with a feature library activated on it, and an engine on scripted networks.
struct FacesFixture : LibraryFixture
{
    std::unique_ptr<FeatureLibrary> features;
    ScriptedNetworks* networks = nullptr; // owned by the engine
    std::shared_ptr<faces::FaceEngine> engine;

    FacesFixture();
    // A photo on disk of that colour, with its own checksum.
    PhotoAsset colouredPhoto(const std::string& relativePath, const QColor& color);
    std::filesystem::path cropFolder() const { return features->directory() / "Faces"; }
};

} // namespace ulv::test
