#include "web/signinthrottle.h"

#include <algorithm>

namespace ntr::web {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

SignInThrottle::SignInThrottle(int freeAttempts, qint64 maxWaitMs, Clock clock)
    : m_clock(std::move(clock))
    , m_byAddress(freeAttempts, duration_cast<seconds>(milliseconds(maxWaitMs)))
    , m_byOperator(freeAttempts, duration_cast<seconds>(milliseconds(maxWaitMs)))
{}

httpd::Backoff::Clock::time_point SignInThrottle::now() const
{
    return httpd::Backoff::Clock::time_point(milliseconds(m_clock()));
}

qint64 SignInThrottle::waitMs(const QString &address, const QString &operador) const
{
    const auto at = now();
    const auto wait
        = std::max(m_byAddress.remaining(address, at), m_byOperator.remaining(operador, at));
    return duration_cast<milliseconds>(wait).count();
}

void SignInThrottle::failed(const QString &address, const QString &operador)
{
    const auto at = now();
    m_byAddress.noteFailure(address, at);
    m_byOperator.noteFailure(operador, at);
}

void SignInThrottle::succeeded(const QString &address, const QString &operador)
{
    m_byAddress.forgive(address);
    m_byOperator.forgive(operador);
}

} // namespace ntr::web
