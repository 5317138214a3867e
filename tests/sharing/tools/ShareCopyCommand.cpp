// One private copy of a photo as a command, so a whole process can be timed beside other programs
// doing the same framing, scaling and stripping (bench/README.md, "Private sharing"):
//
//   ulv_share_copy <photo> <copy.jpg> <maxSide> [Original|Cuadrado|Retrato|Historia]
//
// No zones, no faces, no metadata kept: the pixels only, as the sheet's defaults write them.

#include "sharing/ShareEngine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    using namespace ulv::sharing;
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "uso: ulv_share_copy <foto> <copia.jpg> <lado máximo> [formato]\n");
        return 2;
    }
    ShareRequest request;
    request.file = argv[1];
    request.options.maxSide = std::atoi(argv[3]);
    const std::optional<ShareFrame> frame = shareFrameNamed(argc == 5 ? argv[4] : "Original");
    if (!frame || request.options.maxSide <= 0) {
        std::fprintf(stderr, "formato o tamaño no válido\n");
        return 2;
    }
    request.options.frame = *frame;
    try {
        const ShareRender render = renderShareCopy(request, nullptr);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(render.data.data(), static_cast<std::streamsize>(render.data.size()));
        return out ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
