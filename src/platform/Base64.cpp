/*
 * Converts between raw bytes and padded Base64 text, three bytes to four letters, through one
 * alphabet table that encoding indexes and decoding searches. Both directions pack a group into a
 * 24-bit number, first byte or letter highest, and cut it up again by shifts. Empty input gives
 * empty output both ways.
 */
#include "platform/Base64.h"

#include <cstdint>

namespace ulv {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over their
        // neighbours.
        const auto n = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                       (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
        text.push_back(kBase64Alphabet[(n >> 18) & 63]);
        text.push_back(kBase64Alphabet[(n >> 12) & 63]);
        text.push_back(kBase64Alphabet[(n >> 6) & 63]);
        text.push_back(kBase64Alphabet[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left and the missing ones count as zero: "Ma" gives 0x4D6100,
        // indices 19, 22 and 4, so "TWE=".
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) {
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        text.push_back(kBase64Alphabet[(n >> 18) & 63]);
        text.push_back(kBase64Alphabet[(n >> 12) & 63]);
        text.push_back(rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t n = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // Padding only at the very end, at most two, and never before a letter.
                if (i + 4 != text.size() || k < 2) {
                    return std::nullopt;
                }
                ++padding;
                // Padding still shifts, so the letters keep their places: "TQ==" gives 0x4D0000,
                // whose top byte is "M".
                n <<= 6;
                continue;
            }
            // Refuses a letter after padding within the group, as in "QQ=A".
            if (padding > 0) {
                return std::nullopt;
            }
            const auto position = kBase64Alphabet.find(c);
            if (position == std::string_view::npos) {
                return std::nullopt;
            }
            n = (n << 6) | static_cast<std::uint32_t>(position);
        }
        bytes.push_back(static_cast<char>((n >> 16) & 0xFF));
        if (padding < 2) {
            bytes.push_back(static_cast<char>((n >> 8) & 0xFF));
        }
        if (padding < 1) {
            bytes.push_back(static_cast<char>(n & 0xFF));
        }
    }
    return bytes;
}

} // namespace ulv
