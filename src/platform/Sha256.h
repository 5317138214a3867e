#pragma once

// SHA-256 through OpenSSL (SHA-NI where the processor has it). Thread-safe.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ulv {

// Lower-case hexadecimal, two digits per byte, no separator.
std::string hexDigest(const std::uint8_t* bytes, std::size_t count);

class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    std::array<std::uint8_t, 32> finish();
    std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

std::string sha256Hex(std::string_view data);

// SHA-256 of a file's content, read in chunks of 1 MiB; throws std::system_error on open or read
// failure. Runs on the caller's thread.
std::string sha256OfFile(const std::filesystem::path& path);
// The same for a file the caller opened (and closes) itself; `path` names it in errors.
std::string sha256OfOpenFile(int fd, const std::filesystem::path& path);

// How many files sha256OfFile and sha256OfOpenFile have read in this process (for tests and
// benchmarks).
std::uint64_t sha256OfFileCount();

} // namespace ulv
