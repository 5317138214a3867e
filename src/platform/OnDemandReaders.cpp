/*
 * Picks the library a file needs, from the movie flag or else from the extension, and tries to
 * load it. The extension is tested before the loader is called, so a name of another kind loads
 * neither libheif nor LibRaw.
 */
#include "platform/OnDemandReaders.h"

#include "platform/MediaTypes.h"
#include "platform/OnDemandLibrary.h"

namespace ulv {

std::optional<std::string> missingReaderText(const std::filesystem::path& file, bool movie)
{
    if (movie) {
        if (!on_demand::ffmpegLoads()) {
            return "Falta FFmpeg: no se pueden leer vídeos en este equipo.";
        }
        return std::nullopt;
    }
    const std::string extension = lowerPathExtension(file);
    if (isHeifExtension(extension) && !on_demand::heifLoads()) {
        return "Falta libheif: no se pueden leer fotos HEIC, HEIF ni AVIF en este equipo.";
    }
    if (isCameraRawExtension(extension) && !on_demand::librawLoads()) {
        return "Falta LibRaw: no se pueden leer fotos RAW de cámara en este equipo.";
    }
    return std::nullopt;
}

} // namespace ulv
