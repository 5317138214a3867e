#include "platform/MediaTypes.h"

#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace ulv {

namespace {

// Every camera RAW type in shared-mime-info derives from this one.
constexpr auto kDcrawMime = "image/x-dcraw";
constexpr auto kSigmaX3fMime = "image/x-sigma-x3f";

bool hasMediaPrefix(const QMimeType& type, QLatin1StringView prefix)
{
    if (type.name().startsWith(prefix)) {
        return true;
    }
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [&](const QString& name) { return name.startsWith(prefix); });
}

bool isRawType(const QMimeType& type)
{
    return type.name() == QLatin1StringView(kDcrawMime) || type.inherits(QLatin1StringView(kDcrawMime));
}

struct DecodableTypes
{
    std::set<QString> mimeTypes;            // canonical names
    std::set<std::string> rawSuffixes;      // lower-case, from the RAW types' glob patterns
    bool sigmaX3fWhenLibRawReadsIt = false; // not among mimeTypes, but LibRaw may read it
};

const DecodableTypes& decodableTypes()
{
    static const DecodableTypes types = [] {
        DecodableTypes result;
        const QMimeDatabase db;
        const auto add = [&](const QString& name) {
            const QMimeType type = db.mimeTypeForName(name);
            result.mimeTypes.insert(type.isValid() ? type.name() : name);
        };
        // Photos are raster pictures: the vector readers a Qt installation may carry (SVG, brought
        // in by the icon support of the window) would turn drawings into photos.
        for (const QByteArray& name : QImageReader::supportedMimeTypes()) {
            if (!name.startsWith("image/svg")) {
                add(QString::fromLatin1(name));
            }
        }
        for (const char* name : {"image/heif", "image/heic", "image/avif"}) {
            add(QString::fromLatin1(name));
        }
        for (const QMimeType& type : db.allMimeTypes()) {
            if (!isRawType(type)) {
                continue;
            }
            for (const QString& suffix : type.suffixes()) {
                result.rawSuffixes.insert(suffix.toLower().toStdString());
            }
            if (type.name() == QLatin1StringView(kSigmaX3fMime) && !result.mimeTypes.contains(type.name())) {
                result.sigmaX3fWhenLibRawReadsIt = true;
                continue;
            }
            result.mimeTypes.insert(type.name());
        }
        return result;
    }();
    return types;
}

MimeKind kindOf(const QMimeType& type)
{
    if (hasMediaPrefix(type, QLatin1StringView("image/"))) {
        return MimeKind::image;
    }
    if (hasMediaPrefix(type, QLatin1StringView("video/"))) {
        return MimeKind::video;
    }
    return MimeKind::other;
}

// RAW suffixes are LibRaw's all the same (never Qt's TIFF reader's), but Sigma's X3F is a picture we
// read only when this LibRaw has its decoder: Debian builds it without. LibRaw is asked only when that
// type is, so that it is loaded at its first real use (platform/LibrawOnDemand.cpp).
bool readsSigmaX3f()
{
    static const bool reads = (libraw_capabilities() & LIBRAW_CAPS_X3FTOOLS) != 0;
    return reads;
}

bool isDecodableName(const QString& canonicalName)
{
    const DecodableTypes& types = decodableTypes();
    if (types.mimeTypes.contains(canonicalName)) {
        return true;
    }
    return types.sigmaX3fWhenLibRawReadsIt && canonicalName == QLatin1StringView(kSigmaX3fMime) &&
           readsSigmaX3f();
}

bool isDecodable(const QMimeType& type)
{
    return isDecodableName(type.name());
}

} // namespace

ExtensionType typeForExtension(std::string_view lowerExtension)
{
    if (lowerExtension.empty()) {
        return {};
    }
    const QMimeDatabase db;
    const QString fileName =
        QStringLiteral("file.") +
        QString::fromUtf8(lowerExtension.data(), static_cast<qsizetype>(lowerExtension.size()));
    QList<QMimeType> candidates = db.mimeTypesForFileName(fileName);
    if (candidates.isEmpty()) {
        return {};
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const QMimeType& a, const QMimeType& b) { return a.name() < b.name(); });
    // A sound type goes before a movie type: .ogg is claimed by the Ogg audio types and by Theora
    // video, and such a file is nearly always sound. A file is a movie only when no readable picture
    // type and no sound type claims its extension.
    const auto rank = [](const QMimeType& type) {
        const MimeKind kind = kindOf(type);
        if (kind == MimeKind::image && isDecodable(type)) {
            return 0;
        }
        if (kind == MimeKind::other && hasMediaPrefix(type, QLatin1StringView("audio/"))) {
            return 1;
        }
        if (kind == MimeKind::video) {
            return 2;
        }
        return kind == MimeKind::image ? 3 : 4;
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const QMimeType& a, const QMimeType& b) { return rank(a) < rank(b); });
    const QMimeType& chosen = candidates.front();
    return {kindOf(chosen), chosen.name().toStdString()};
}

MimeKind mimeKindForExtension(std::string_view lowerExtension)
{
    return typeForExtension(lowerExtension).kind;
}

bool isDecodableImageMime(std::string_view mimeType)
{
    const QMimeDatabase db;
    const QString name = QString::fromUtf8(mimeType.data(), static_cast<qsizetype>(mimeType.size()));
    const QMimeType type = db.mimeTypeForName(name);
    return isDecodableName(type.isValid() ? type.name() : name);
}

std::string lowerPathExtension(const std::filesystem::path& file)
{
    std::string ext = file.extension().string();
    if (!ext.empty()) {
        ext.erase(0, 1);
    }
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext;
}

bool isCameraRawExtension(std::string_view lowerExtension)
{
    if (std::find(kCameraRawExtensions.begin(), kCameraRawExtensions.end(), lowerExtension) !=
        kCameraRawExtensions.end()) {
        return true;
    }
    return !lowerExtension.empty() && decodableTypes().rawSuffixes.contains(std::string(lowerExtension));
}

bool isHeifExtension(std::string_view lowerExtension)
{
    return lowerExtension == "heic" || lowerExtension == "heif" || lowerExtension == "hif" ||
           lowerExtension == "avif";
}

} // namespace ulv
