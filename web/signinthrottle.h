#pragma once

#include "web/clock.h"

#include <QHash>
#include <QString>

#include <mutex>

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
    qint64 waitMs(const QString &address, const QString &operador);
    void failed(const QString &address, const QString &operador);
    void succeeded(const QString &address, const QString &operador);

private:
    struct Failures
    {
        int count = 0;
        qint64 lastAt = 0;
    };
    qint64 waitFor(const Failures &failures, qint64 now) const;
    void forget(qint64 now);

    int m_freeAttempts;
    qint64 m_maxWaitMs;
    Clock m_clock;
    std::mutex m_mutex;
    QHash<QString, Failures> m_byAddress;
    QHash<QString, Failures> m_byOperator;
};

} // namespace ntr::web
