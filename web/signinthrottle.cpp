#include "web/signinthrottle.h"

#include <algorithm>

namespace ntr::web {

SignInThrottle::SignInThrottle(int freeAttempts, qint64 maxWaitMs, Clock clock)
    : m_freeAttempts(freeAttempts)
    , m_maxWaitMs(maxWaitMs)
    , m_clock(std::move(clock))
{}

qint64 SignInThrottle::waitFor(const Failures &failures, qint64 now) const
{
    const int over = failures.count - m_freeAttempts;
    if (over < 0)
        return 0;
    const qint64 wait = std::min(m_maxWaitMs, qint64(1000) << std::min(over, 30));
    return std::max<qint64>(0, failures.lastAt + wait - now);
}

void SignInThrottle::forget(qint64 now)
{
    // A count whose longest wait is long past is no use and would only grow the tables.
    const auto stale = [&](const auto &entry) {
        return now - entry.value().lastAt > 2 * m_maxWaitMs;
    };
    m_byAddress.removeIf(stale);
    m_byOperator.removeIf(stale);
}

qint64 SignInThrottle::waitMs(const QString &address, const QString &operador)
{
    const std::lock_guard lock(m_mutex);
    const qint64 now = m_clock();
    return std::max(waitFor(m_byAddress.value(address), now),
                    waitFor(m_byOperator.value(operador), now));
}

void SignInThrottle::failed(const QString &address, const QString &operador)
{
    const std::lock_guard lock(m_mutex);
    const qint64 now = m_clock();
    forget(now);
    for (Failures *failures : {&m_byAddress[address], &m_byOperator[operador]}) {
        ++failures->count;
        failures->lastAt = now;
    }
}

void SignInThrottle::succeeded(const QString &address, const QString &operador)
{
    const std::lock_guard lock(m_mutex);
    m_byAddress.remove(address);
    m_byOperator.remove(operador);
}

} // namespace ntr::web
