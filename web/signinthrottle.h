#pragma once

#include "platform/httpd/backoff.h"
#include "web/clock.h"

#include <QString>

namespace ntr::web {

/**
 * Back-off of failed sign-ins, kept apart per client address and per operator code: after
 * freeAttempts failures in a row, each further attempt waits twice as long as the one before,
 * from one second up to maxWaitMs. A success clears the operator's count and the address's.
 * Safe to call from any thread.
 */
class SignInThrottle
{
public:
    SignInThrottle(int freeAttempts, qint64 maxWaitMs, Clock clock);

    /** Milliseconds to wait before address may try operador again; 0 to go ahead. */
    qint64 waitMs(const QString &address, const QString &operador) const;
    void failed(const QString &address, const QString &operador);
    void succeeded(const QString &address, const QString &operador);

private:
    httpd::Backoff::Clock::time_point now() const;

    Clock m_clock;
    httpd::Backoff m_byAddress;
    httpd::Backoff m_byOperator;
};

} // namespace ntr::web
