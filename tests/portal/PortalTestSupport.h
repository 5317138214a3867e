#pragma once

// What the portal's tests share: a hasher that counts (and can hold) its slow steps, a way to wait
// for an answer, and a TLS client for the server on 127.0.0.1.

#include "AccountPortal.h"
#include "PasswordHash.h"

#include <QByteArray>
#include <QSslSocket>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ulv::portal {

constexpr int kFastIterations = 1000;

// PBKDF2 with few iterations that counts each derivation; while closed, derivations wait (at most
// ten seconds, so a test that goes wrong still ends).
class TestHasher : public PasswordHasher
{
public:
    TestHasher() : PasswordHasher(kFastIterations) {}

    int derivations() const { return m_derivations; }
    int held() const { return m_held; }
    int lastIterations() const { return m_lastIterations; }
    void close();
    void open();

protected:
    QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations) const override;

private:
    mutable std::atomic<int> m_derivations{0};
    mutable std::atomic<int> m_held{0};
    mutable std::atomic<int> m_lastIterations{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_opened;
    bool m_closed = false;
};

// Runs the event loop until `done` holds or the time is up; returns `done()`.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// The portal's answer, waiting for it (an empty 0 answer when none came in ten seconds).
HttpResponse answerOf(AccountPortal& portal, const HttpRequest& request);
HttpRequest signInRequest(const QString& name, const QString& password, const QString& client);

// One request over TLS from `source` (another loopback address stands for another client).
class TlsExchange
{
public:
    TlsExchange(quint16 port, const QByteArray& request, const QString& source = "127.0.0.1");

    bool finished() const { return m_finished; }
    const QByteArray& answer() const { return m_answer; }
    // "HTTP/1.1 200 OK" gives 200; 0 before an answer.
    int status() const;

private:
    QSslSocket m_socket;
    QByteArray m_answer;
    bool m_finished = false;
};

} // namespace ulv::portal
