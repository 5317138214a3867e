#pragma once

// Passwords are kept only as salted slow hashes: PBKDF2-HMAC-SHA256 with a random 16-byte salt.
// The iteration count is stored with each record so that it can be raised later.

#include <QByteArray>
#include <QString>

namespace ulv::portal {

constexpr int kPasswordIterations = 600000;

struct PasswordRecord
{
    QByteArray salt;
    QByteArray hash; // 32 bytes
    int iterations = 0;
};

// Salt and hash of the right sizes and an iteration count that a check can afford.
bool wellFormed(const PasswordRecord& record);

// Makes and checks the hashes. Threads: any; hash() and verify() may run in parallel (the portal
// runs them on its worker threads).
class PasswordHasher
{
public:
    explicit PasswordHasher(int iterations = kPasswordIterations);
    virtual ~PasswordHasher() = default;

    int iterations() const { return m_iterations; }
    // A new random salt each time; throws std::runtime_error when the system has no random bytes.
    PasswordRecord hash(const QString& password) const;
    // Compares in constant time. A record that is not well formed never matches.
    bool verify(const PasswordRecord& record, const QString& password) const;

protected:
    // The slow step, PBKDF2-HMAC-SHA256 to 32 bytes; tests count or hold its calls.
    virtual QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations) const;

private:
    int m_iterations;
};

PasswordRecord hashPassword(const QString& password, int iterations = kPasswordIterations);
bool verifyPassword(const PasswordRecord& record, const QString& password);

// Random bytes from OpenSSL's generator; throws std::runtime_error when it fails.
QByteArray randomBytes(int count);

} // namespace ulv::portal
