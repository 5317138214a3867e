/*
 * Turns passwords into salted PBKDF2 records and checks candidates against them. hash() draws a
 * salt and derives with the hasher's own iteration count, while verify() derives again with the
 * salt and count stored in the record, so records made with different counts stay checkable side
 * by side. Both go through the virtual derive() and encode the password as UTF-8, which has to
 * stay the same in the two places.
 */
#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace ulv::portal {
namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Refuses records that would make a single check run for minutes.
constexpr int kMaximumIterations = 10000000;

} // namespace

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return bytes;
}

bool wellFormed(const PasswordRecord& record)
{
    // verify() relies on this before it spends the record's iterations and reads kHashBytes bytes
    // of the stored hash.
    return record.salt.size() == kSaltBytes && record.hash.size() == kHashBytes && record.iterations >= 1 &&
           record.iterations <= kMaximumIterations;
}

PasswordHasher::PasswordHasher(int iterations) : m_iterations(iterations) {}

QByteArray PasswordHasher::derive(const QByteArray& password, const QByteArray& salt, int iterations) const
{
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

PasswordRecord PasswordHasher::hash(const QString& password) const
{
    PasswordRecord record;
    record.salt = randomBytes(kSaltBytes);
    record.iterations = m_iterations;
    record.hash = derive(password.toUtf8(), record.salt, m_iterations);
    return record;
}

bool PasswordHasher::verify(const PasswordRecord& record, const QString& password) const
{
    if (!wellFormed(record)) {
        return false;
    }
    const QByteArray candidate = derive(password.toUtf8(), record.salt, record.iterations);
    // derive() can be overridden, so the size is checked before CRYPTO_memcmp reads 32 bytes of
    // the candidate.
    return candidate.size() == kHashBytes &&
           CRYPTO_memcmp(candidate.constData(), record.hash.constData(), kHashBytes) == 0;
}

PasswordRecord hashPassword(const QString& password, int iterations)
{
    return PasswordHasher(iterations).hash(password);
}

bool verifyPassword(const PasswordRecord& record, const QString& password)
{
    // The default count of this hasher plays no part, as verify() takes the count from the record.
    return PasswordHasher().verify(record, password);
}

} // namespace ulv::portal
