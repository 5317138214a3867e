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

PasswordRecord hashPassword(const QString& password, int iterations = kPasswordIterations);
// Compares in constant time. A record that is not well formed never matches.
bool verifyPassword(const PasswordRecord& record, const QString& password);

// Random bytes from OpenSSL's generator; throws std::runtime_error when it fails.
QByteArray randomBytes(int count);

} // namespace ulv::portal
