/*
 * Makes, parses and prints 16-byte identifiers. Random ones are cut from a pool that each thread
 * keeps and refills from the kernel, so threads need no lock. Parsing and printing share one
 * layout, with hyphens at fixed places between pairs of digits.
 */
#include "platform/Uuid.h"

#include "platform/Hex.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace ulv {

Uuid Uuid::random()
{
    // Random bytes are fetched a page at a time: decoding a catalog makes many records at once.
    thread_local std::array<std::uint8_t, 4096> pool{};
    // Starting at the end marks the pool as empty, so the first call fills it. The 4096 bytes make
    // exactly 256 identifiers, and no draw straddles a refill.
    thread_local std::size_t used = pool.size();
    if (used == pool.size()) {
        std::size_t filled = 0;
        while (filled < pool.size()) {
            // A request this large may be answered in part, so the loop goes on from what is
            // filled.
            const ssize_t got = getrandom(pool.data() + filled, pool.size() - filled, 0);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::runtime_error("getrandom failed");
            }
            filled += static_cast<std::size_t>(got);
        }
        // Reset only after a complete fill: if getrandom fails, the next call starts the refill
        // again.
        used = 0;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(pool.begin() + static_cast<std::ptrdiff_t>(used), bytes.size(), bytes.begin());
    used += bytes.size();
    // The top four bits of byte 6 hold the version, so 0xAB becomes 0x4B; the top two of byte 8
    // hold the variant, so 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromString(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        // Every group has an even number of digits, so a pair never spans a hyphen and the last
        // one is at 34 and 35.
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[m_bytes[i] >> 4]);
        text.push_back(kDigits[m_bytes[i] & 0x0F]);
    }
    return text;
}

bool Uuid::isNil() const
{
    for (auto b : m_bytes) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

} // namespace ulv
