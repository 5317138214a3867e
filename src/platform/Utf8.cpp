/*
 * Decodes one UTF-8 sequence at a time; checking and repairing both walk the text by the lengths
 * the decoder gives, with 0 marking a bad sequence. Counting skips the decoder and relies on its
 * input being valid.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace ulv {

std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    std::size_t need = 0;
    std::uint32_t cp = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they are refused here.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07u;
    } else {
        return 0;
    }
    if (i + need >= s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const std::uint8_t b = byte(i + k);
        if ((b & 0xC0u) != 0x80u) {
            return 0;
        }
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Catches what the lead byte lets through: E0 80 80 gives 0, which is overlong, and F4 90 80
    // 80 gives 0x110000, past the last code point.
    if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    codePoint = cp;
    return need + 1;
}

namespace {

std::size_t validSequenceLength(std::string_view s, std::size_t i)
{
    char32_t ignored = 0;
    return decodeUtf8(s, i, ignored);
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto n = validSequenceLength(bytes, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string toValidUtf8(std::string_view bytes)
{
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto n = validSequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character after a broken start survives: E2 41
            // becomes U+FFFD and "A".
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::size_t utf8Length(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<std::uint8_t>(c) & 0xC0u) != 0x80u) {
            ++count;
        }
    }
    return count;
}

} // namespace ulv
