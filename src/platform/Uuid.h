#pragma once

// A 128-bit identifier. Text form: upper-case, hyphenated 8-4-4-4-12; parsing accepts either case.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ulv {

class Uuid
{
public:
    Uuid() = default; // the nil identifier; records draw a random one with Uuid::random()
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : m_bytes(bytes) {}

    // Random version-4 identifier from the system's random source. Thread-safe.
    static Uuid random();
    // Exactly the 36-character hyphenated text, either letter case, nothing around it.
    static std::optional<Uuid> fromString(std::string_view text);

    std::string toString() const;
    bool isNil() const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    // Byte order equals the order of the upper-case texts.
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

} // namespace ulv

template <> struct std::hash<ulv::Uuid>
{
    std::size_t operator()(const ulv::Uuid& id) const noexcept
    {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        for (int i = 0; i < 8; ++i) {
            a = (a << 8) | id.bytes()[static_cast<std::size_t>(i)];
            b = (b << 8) | id.bytes()[static_cast<std::size_t>(i + 8)];
        }
        return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
    }
};
