/*
 * Keeps a failure count and an end-of-wait time per address under one mutex. The wait is worked
 * out when a failure is noted; queries only compare the stored time with now. An entry outlasts
 * its wait, so the next failure continues the count.
 */
#include "platform/httpd/backoff.h"

#include <algorithm>

namespace ntr::httpd {

Backoff::Backoff(int failuresAllowed, std::chrono::seconds maxWait, qsizetype capacity)
    : m_failuresAllowed(failuresAllowed)
    , m_maxWait(maxWait)
    , m_capacity(capacity)
{}

bool Backoff::waiting(const QString &address, Clock::time_point now) const
{
    return remaining(address, now) > Clock::duration::zero();
}

Backoff::Clock::duration Backoff::remaining(const QString &address, Clock::time_point now) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(address);
    if (it == m_entries.cend() || now >= it->until)
        return Clock::duration::zero();
    return it->until - now;
}

void Backoff::forgive(const QString &address)
{
    std::lock_guard lock(m_mutex);
    m_entries.remove(address);
}

void Backoff::noteFailure(const QString &address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(address);
    if (it == m_entries.end()) {
        // An entry still below the allowance has no wait set, so it is dropped here too and its
        // count starts over.
        if (m_entries.size() >= m_capacity)
            m_entries.removeIf([&](const auto &entry) { return entry.value().until <= now; });
        // Every place held by an address that waits: the newcomer is not counted, and
        // none of those waiting is let off.
        if (m_entries.size() >= m_capacity)
            return;
        it = m_entries.insert(address, Entry());
    }
    Entry &entry = *it;
    ++entry.failures;
    const int beyond = entry.failures - m_failuresAllowed;
    // With 3 failures allowed, the third waits 1 second and the fifth 4. Capping the shift at 20
    // keeps it defined for large counts.
    if (beyond >= 0)
        entry.until = now + std::min(m_maxWait, std::chrono::seconds(1LL << std::min(beyond, 20)));
}

} // namespace ntr::httpd
