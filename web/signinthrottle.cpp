/*
 * Slows repeated wrong sign-ins with two back-offs, one per address and one per operator at an
 * address, and counts failures per operator only for the log. The caller asks waitMs() before
 * checking a password, then reports the outcome to failed() or succeeded(); nothing here sleeps.
 * m_mutex guards only the per-operator counts.
 */
#include "web/signinthrottle.h"

#include "platform/httpd/logfield.h"

#include <algorithm>

namespace ntr::web {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

/** Operators whose failures are counted at once; a flood of invented codes stops there. */
constexpr qsizetype maxOperatorsCounted = 10000;

} // namespace

// The limit is cut to whole seconds: 1500 ms becomes 1 s, and anything under 1000 ms becomes 0.
SignInThrottle::SignInThrottle(SignInPolicy policy, Clock clock, Note note)
    : m_operatorAlarm(policy.operatorAlarm)
    , m_clock(std::move(clock))
    , m_note(std::move(note))
    , m_byAddress(policy.freeAttemptsPerAddress,
                  duration_cast<seconds>(milliseconds(policy.maxWaitMs)))
    , m_byOperatorAtAddress(policy.freeAttemptsPerOperator,
                            duration_cast<seconds>(milliseconds(policy.maxWaitMs)))
{}

httpd::Backoff::Clock::time_point SignInThrottle::now() const
{
    return httpd::Backoff::Clock::time_point(milliseconds(m_clock()));
}

QString SignInThrottle::pair(const QString &address, const QString &operador)
{
    // An address holds no tab; what an operator code holds only names pairs of its own.
    return address + QLatin1Char('\t') + operador;
}

qint64 SignInThrottle::waitMs(const QString &address, const QString &operador) const
{
    const auto at = now();
    // The longer wait rules: 4 s for the address and 1 s for the pair give 4000.
    const auto wait = std::max(m_byAddress.remaining(address, at),
                               m_byOperatorAtAddress.remaining(pair(address, operador), at));
    return duration_cast<milliseconds>(wait).count();
}

void SignInThrottle::failed(const QString &address, const QString &operador)
{
    const auto at = now();
    m_byAddress.noteFailure(address, at);
    m_byOperatorAtAddress.noteFailure(pair(address, operador), at);
    countForOperator(address, operador);
}

void SignInThrottle::countForOperator(const QString &address, const QString &operador)
{
    int failures = 0;
    {
        std::lock_guard lock(m_mutex);
        // At the cap a new operator goes uncounted and raises no alarm, but failed() has already
        // noted his waits.
        if (m_operatorFailures.size() >= maxOperatorsCounted
            && !m_operatorFailures.contains(operador))
            return;
        failures = ++m_operatorFailures[operador];
    }
    // At the alarm and each time the count doubles: a lasting attack is seen, in few lines.
    const bool alarm = failures >= m_operatorAlarm && failures % m_operatorAlarm == 0
                       && (failures / m_operatorAlarm & (failures / m_operatorAlarm - 1)) == 0;
    // With the alarm at 10, counts 10, 20, 40 and 80 are logged; 30 is not, as 3 & 2 is not 0. The
    // lock is released by now, so a slow note delays no other sign-in.
    if (alarm && m_note)
        m_note(QStringLiteral("entrada: %1 senhas erradas seguidas para o operador %2, de "
                              "qualquer endereço (a última de %3)")
                   .arg(failures)
                   .arg(httpd::logField(operador), address));
}

void SignInThrottle::succeeded(const QString &address, const QString &operador)
{
    m_byAddress.forgive(address);
    // Other operators' waits at this address stay.
    m_byOperatorAtAddress.forgive(pair(address, operador));
    std::lock_guard lock(m_mutex);
    m_operatorFailures.remove(operador);
}

} // namespace ntr::web
