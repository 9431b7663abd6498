#pragma once

#include "platform/httpd/backoff.h"
#include "web/clock.h"

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

namespace ntr::web {

/** How many failed sign-ins are let through before a wait, and what is logged. */
struct SignInPolicy
{
    int freeAttemptsPerOperator = 3; ///< for one operator from one address
    int freeAttemptsPerAddress = 12; ///< from one address, whichever operators it names
    int operatorAlarm = 10;          ///< failures for one operator from any address, logged
    qint64 maxWaitMs = 15 * 60 * 1000;
};

/**
 * Back-off of failed sign-ins per client address and per operator at that address: after the
 * free attempts, each further attempt waits twice as long as the one before, from one second
 * up to the policy's limit. Failures for an operator from one address never make another
 * address wait for him, so no one can lock an operator out from afar; failures for him from
 * every address together are logged, with his code, at the alarm and each time they double.
 * A success clears the operator's count and the address's. Safe to call from any thread.
 */
class SignInThrottle
{
public:
    using Note = std::function<void(const QString &)>;

    SignInThrottle(SignInPolicy policy, Clock clock, Note note = {});

    /** Milliseconds to wait before address may try operador again; 0 to go ahead. */
    qint64 waitMs(const QString &address, const QString &operador) const;
    void failed(const QString &address, const QString &operador);
    void succeeded(const QString &address, const QString &operador);

private:
    httpd::Backoff::Clock::time_point now() const;
    static QString pair(const QString &address, const QString &operador);
    void countForOperator(const QString &address, const QString &operador);

    const int m_operatorAlarm;
    Clock m_clock;
    Note m_note;
    httpd::Backoff m_byAddress;
    httpd::Backoff m_byOperatorAtAddress;
    std::mutex m_mutex;
    QHash<QString, int> m_operatorFailures; ///< from every address, since his last success
};

} // namespace ntr::web
