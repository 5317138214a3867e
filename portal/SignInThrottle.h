#pragma once

// Slows password guessing without locking anyone out: after a few failed sign-ins for one name, or
// from one client address, each further attempt for that name or from that address waits before
// its password is checked, twice as long after every failure up to a cap. A success resets the
// name and the address. Attempts are held, never refused, so the real user gets in after at most
// the cap however long an attacker keeps guessing. Unknown names are counted like known ones.
//
// Threads: one (the portal's serving thread); the caller passes the time.

#include <QHash>
#include <QString>

#include <chrono>

namespace ulv::portal {

struct ThrottlePolicy
{
    int freeFailures = 5;
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds maximumDelay{16000};
    // A name or address without failures for this long starts again from nothing.
    std::chrono::milliseconds forgetAfter{std::chrono::minutes(15)};
};

class SignInThrottle
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit SignInThrottle(ThrottlePolicy policy = {});

    // How long an attempt arriving now must wait before its password is checked.
    std::chrono::milliseconds waitBefore(const QString& name, const QString& client, TimePoint now) const;
    // Returns the wait the next attempt for this name or from this client will have.
    std::chrono::milliseconds failed(const QString& name, const QString& client, TimePoint now);
    void succeeded(const QString& name, const QString& client);

private:
    struct Failures
    {
        int count = 0;
        TimePoint last;
        TimePoint notBefore;
    };

    std::chrono::milliseconds waitFor(const QString& key, TimePoint now) const;
    std::chrono::milliseconds record(const QString& key, TimePoint now);
    void forgetOld(TimePoint now);

    ThrottlePolicy m_policy;
    QHash<QString, Failures> m_failures; // "name:" or "client:" keys
};

} // namespace ulv::portal
