#pragma once

// The arithmetic of the period strip and its cards: fixed-width columns, card and preview heights,
// the bucket under a horizontal position, and the fill and border of a card in each state. Pure
// functions; any thread.

#include <cstddef>

namespace ulv {

// The width of one period column; a card is inset kCardInset on each side of it.
inline constexpr int kColumnWidth = 192;
inline constexpr int kCardInset = 5;

// The card height for the height the strip is given: 20 less, never below 140.
int cardHeight(int stripHeight);
// Low cards put the Moment over the photo and tighten their spacing.
bool isCompactCard(int cardHeight);
// The height of the photo preview (or the empty drop area) of a card, 60 to 128.
int previewHeight(int cardHeight);

// The bucket under a horizontal position of the card row: the whole columns left of it, at most
// the last bucket and at least the first (0 when there are none).
int bucketIndexAt(double x, std::size_t count);

// The named colours of the window's palette that the timeline draws with.
enum class PaletteRole
{
    accent,
    surface,
    panel,
    inkMuted,
    hairline,
    violet,
};

struct Tint
{
    PaletteRole role;
    double opacity;

    friend bool operator==(const Tint&, const Tint&) = default;
};

struct CardStyle
{
    Tint fill;
    Tint border;
    double borderWidth;

    friend bool operator==(const CardStyle&, const CardStyle&) = default;
};

// A selected card ignores the range and the hover; a card inside the range ignores the hover.
CardStyle cardStyle(bool selected, bool inRange, bool hovered, bool hasPhotos);

} // namespace ulv
