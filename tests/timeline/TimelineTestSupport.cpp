/*
 * Turns capture texts into instants and back through the shared PhotoDateCache, and builds photo
 * indexes from such texts. A text that does not parse throws, so a mistyped date stops the test
 * instead of becoming some other instant.
 */
#include "TimelineTestSupport.h"

#include "catalog/PhotoDateCache.h"

#include <stdexcept>

namespace ulv::test {

Date at(std::string_view captureText)
{
    const std::optional<Date> date = PhotoDateCache::shared().parseCaptureDate(captureText);
    if (!date) {
        throw std::invalid_argument("not a capture text: " + std::string(captureText));
    }
    return *date;
}

std::string captureTextOf(Date date)
{
    return PhotoDateCache::shared().formatDisplayDate(date, "yyyy:MM:dd HH:mm:ss");
}

DatedPhotoIndex indexOf(const std::vector<std::string>& captureTexts)
{
    std::vector<PhotoAsset> photos;
    for (const std::string& text : captureTexts) {
        PhotoAsset& photo = photos.emplace_back();
        // The path is derived from the text, so equal texts give photos with equal paths.
        photo.relativePath = text + ".jpg";
        photo.original.captureText = text;
    }
    return DatedPhotoIndex(std::move(photos));
}

} // namespace ulv::test
