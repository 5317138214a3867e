/*
 * Keeps a failure count and an earliest next time for each name and each client address in one
 * hash, told apart by a key prefix. The caller asks waitBefore(), holds the attempt that long,
 * checks the password and reports failed() or succeeded(). The longer of the two waits counts.
 */
#include "SignInThrottle.h"

#include <algorithm>

namespace ulv::portal {
namespace {

// Beyond this many remembered keys the stale ones go, so guessing many names costs no memory.
constexpr qsizetype kPruneAbove = 4096;

QString nameKey(const QString& name)
{
    // " Ana " and "ANA" share the key "name:ana", so spelling variants do not get fresh counts.
    return "name:" + name.trimmed().toCaseFolded();
}

QString clientKey(const QString& client)
{
    return "client:" + client;
}

} // namespace

SignInThrottle::SignInThrottle(ThrottlePolicy policy) : m_policy(policy) {}

std::chrono::milliseconds SignInThrottle::waitFor(const QString& key, TimePoint now) const
{
    const auto found = m_failures.constFind(key);
    if (found == m_failures.cend() || found->notBefore <= now || now - found->last >= m_policy.forgetAfter) {
        return std::chrono::milliseconds(0);
    }
    // Rounded up: 0.4 ms left gives 1 ms, where truncation would give 0 and let the attempt in
    // early.
    return std::chrono::ceil<std::chrono::milliseconds>(found->notBefore - now);
}

std::chrono::milliseconds SignInThrottle::waitBefore(const QString& name, const QString& client,
                                                     TimePoint now) const
{
    return std::max(waitFor(nameKey(name), now), waitFor(clientKey(client), now));
}

std::chrono::milliseconds SignInThrottle::record(const QString& key, TimePoint now)
{
    Failures& failures = m_failures[key];
    if (failures.count > 0 && now - failures.last >= m_policy.forgetAfter) {
        failures = Failures{};
    }
    ++failures.count;
    failures.last = now;
    const int beyond = failures.count - m_policy.freeFailures;
    if (beyond < 0) {
        return std::chrono::milliseconds(0);
    }
    // With the defaults, failures 1 to 4 give no wait, the 5th gives 1 s, the 6th 2 s and the 9th
    // 16 s. The loop stops at the cap, so a large count cannot overflow the delay.
    std::chrono::milliseconds delay = m_policy.firstDelay;
    for (int i = 0; i < beyond && delay < m_policy.maximumDelay; ++i) {
        delay *= 2;
    }
    delay = std::min(delay, m_policy.maximumDelay);
    failures.notBefore = std::max(failures.notBefore, now + delay);
    return delay;
}

std::chrono::milliseconds SignInThrottle::failed(const QString& name, const QString& client, TimePoint now)
{
    forgetOld(now);
    return std::max(record(nameKey(name), now), record(clientKey(client), now));
}

void SignInThrottle::succeeded(const QString& name, const QString& client)
{
    m_failures.remove(nameKey(name));
    m_failures.remove(clientKey(client));
}

void SignInThrottle::forgetOld(TimePoint now)
{
    if (m_failures.size() > kPruneAbove) {
        m_failures.removeIf(
            [&](const auto& entry) { return now - entry.value().last >= m_policy.forgetAfter; });
    }
}

} // namespace ulv::portal
