#include "timeline/TimelineDrop.h"

#include "store/StoreTypes.h"

#include <QUrl>

namespace ulv {
namespace {

// The path of "file:///home/ana/a.jpg" or "file://localhost/...", a file of this machine. A file URL
// naming another host is a network share that no local path reaches.
std::optional<std::filesystem::path> localFile(const QUrl& url)
{
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
        return std::nullopt;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    return std::filesystem::path(path.toStdString());
}

bool isPhotoPayload(const std::string& text)
{
    return text.starts_with(kPhotoPayload) || text.starts_with(kStagingPayload);
}

} // namespace

std::optional<TimelineDrop> readTimelineDrop(const QMimeData& data)
{
    TimelineDrop drop;
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (std::optional<std::filesystem::path> file = localFile(url)) {
                drop.files.push_back(std::move(*file));
            }
        }
        if (!drop.files.empty()) {
            return drop;
        }
    }
    if (data.hasText()) {
        std::string text = data.text().toStdString();
        if (isPhotoPayload(text)) {
            drop.payloads.push_back(std::move(text));
            return drop;
        }
    }
    return std::nullopt;
}

} // namespace ulv
