/*
 * Computes card sizes, the column under a position and the colours of a card from plain numbers
 * and flags, without any state. The preview height follows from the card height, which in turn
 * follows from the strip height.
 */
#include "timeline/TimelineLayout.h"

#include <algorithm>
#include <cmath>

namespace ulv {

int cardHeight(int stripHeight)
{
    return std::max(stripHeight - 20, 140);
}

bool isCompactCard(int cardHeight)
{
    return cardHeight < 205;
}

int previewHeight(int cardHeight)
{
    // The fixed part is smaller on compact cards: a height of 200 leaves 200 - 94 = 106, while 205
    // leaves 205 - 126 = 79.
    const int room = cardHeight - (isCompactCard(cardHeight) ? 94 : 126);
    return std::min(std::max(room, 60), 128);
}

int bucketIndexAt(double x, std::size_t count)
{
    if (count == 0 || !std::isfinite(x)) {
        return 0;
    }
    const double column = std::trunc(x / kColumnWidth);
    const double last = static_cast<double>(count - 1);
    // Clamping happens before the cast, since a huge double would not fit an int. With five
    // buckets, 500 / 192 gives column 2 and a negative x gives 0.
    return static_cast<int>(std::max(std::min(column, last), 0.0));
}

CardStyle cardStyle(bool selected, bool inRange, bool hovered, bool hasPhotos)
{
    CardStyle style{};
    if (selected || inRange) {
        style.fill = {PaletteRole::accent, 0.045};
    } else {
        style.fill = {PaletteRole::surface, hasPhotos ? 0.82 : 0.35};
    }
    style.borderWidth = 0.7;
    if (selected) {
        style.border = {PaletteRole::accent, 1.0};
        style.borderWidth = 2;
    } else if (inRange) {
        style.border = {PaletteRole::accent, 0.35};
    } else if (hovered) {
        style.border = {PaletteRole::inkMuted, 0.38};
    } else {
        style.border = {PaletteRole::hairline, hasPhotos ? 0.6 : 0.35};
    }
    return style;
}

} // namespace ulv
