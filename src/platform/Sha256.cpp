/*
 * Feeds data to OpenSSL's digest interface piece by piece and gives the result as raw bytes or
 * hexadecimal text. A path is opened, handed on as a descriptor and read in chunks into a hasher,
 * whose digest becomes the text. A hasher has one order of use: construct, update as often as
 * needed, finish once. The count of files hashed is shared by all threads.
 */
#include "platform/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace ulv {

struct Sha256::Context
{
    EVP_MD_CTX* ctx = nullptr;
};

std::string hexDigest(const std::uint8_t* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(count * 2, '0');
    for (std::size_t i = 0; i < count; ++i) {
        // The high half goes first: 0xA7 becomes "a7".
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    m_context->ctx = EVP_MD_CTX_new();
    if (m_context->ctx == nullptr || EVP_DigestInit_ex(m_context->ctx, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed here;
        // EVP_MD_CTX_free accepts null.
        EVP_MD_CTX_free(m_context->ctx);
        throw std::runtime_error("SHA-256 no disponible");
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context->ctx);
}

void Sha256::update(const void* data, std::size_t size)
{
    if (EVP_DigestUpdate(m_context->ctx, data, size) != 1) {
        throw std::runtime_error("SHA-256 falló");
    }
}

std::array<std::uint8_t, 32> Sha256::finish()
{
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->ctx, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 falló");
    }
    return digest;
}

std::string Sha256::finishHex()
{
    const auto digest = finish();
    return hexDigest(digest.data(), digest.size());
}

std::string sha256Hex(std::string_view data)
{
    Sha256 hasher;
    hasher.update(data.data(), data.size());
    return hasher.finishHex();
}

namespace {
// Relaxed order is enough, since no other data is published through this tally.
std::atomic<std::uint64_t> g_filesHashed{0};
} // namespace

std::uint64_t sha256OfFileCount()
{
    return g_filesHashed.load(std::memory_order_relaxed);
}

std::string sha256OfOpenFile(int fd, const std::filesystem::path& path)
{
    // Counted before reading, so a file whose read fails counts too, but one that cannot be opened
    // does not.
    g_filesHashed.fetch_add(1, std::memory_order_relaxed);
    constexpr std::size_t kChunk = 1 << 20;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer per thread: scans hash many files in a row.
    thread_local std::vector<char> buffer(kChunk);
    Sha256 hasher;
    for (;;) {
        // Reading starts at the descriptor's current offset. A read may give fewer bytes than
        // asked; just those n are hashed, and only 0 means the end.
        const ssize_t n = ::read(fd, buffer.data(), kChunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "read " + path.string());
        }
        if (n == 0) {
            break;
        }
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return hasher.finishHex();
}

std::string sha256OfFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    // The descriptor is a bare int, so both ways out must close it.
    try {
        std::string digest = sha256OfOpenFile(fd, path);
        ::close(fd);
        return digest;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

} // namespace ulv
