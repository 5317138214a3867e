#include "restoration/RestorationEnlargement.h"

#include "catalog/PrivateTemporary.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <cmath>

namespace ulv::restoration {

namespace {

constexpr double kMaximumFactor = 4;
constexpr double kMaximumSide = 16384;
constexpr double kMaximumPixels = 100'000'000;

} // namespace

EnlargementStatus superResolutionStatus()
{
    return {false, false, "La ampliación 4× no está disponible todavía en este equipo."};
}

std::filesystem::path newEnlargementTemporaryPath()
{
    return privateTemporaryFolder() / ("ULV-Restauracion-" + Uuid::random().toString() + ".jpg");
}

cv::Size enlargedSize(cv::Size restored)
{
    const double width = std::max(restored.width, 1);
    const double height = std::max(restored.height, 1);
    const double factor = std::min({kMaximumFactor, kMaximumSide / std::max(width, height),
                                    std::sqrt(kMaximumPixels / (width * height))});
    return {static_cast<int>(width * factor), static_cast<int>(height * factor)};
}

} // namespace ulv::restoration
