/*
 * Keeps one verdict on the read replica, shared by the server's workers through atomics rather
 * than a lock. A call to useReplica runs a due check through judge, which turns the measured lag
 * or a DatabaseError into a verdict, then answers from it. A failed read arrives through
 * replicaFailed. Both paths end in setHealthy, which stores the verdict and notes changes.
 */
#include "appserver/replicarouter.h"

#include "platform/core/databaseconfig.h"
#include "platform/core/errors.h"

namespace ntr::appserver {

ReplicaRouter::ReplicaRouter(double maxLagSeconds, Clock::duration interval, Note note)
    : m_maxLagSeconds(maxLagSeconds)
    , m_interval(interval)
    , m_note(std::move(note))
{}

bool ReplicaRouter::useReplica(QSqlDatabase &replica)
{
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep due = m_nextCheck.load();
    // Of several workers that find the check due, one wins the exchange and judges. The due time
    // moves on before the check runs, so a slow replica holds up that worker alone.
    if (now >= due && m_nextCheck.compare_exchange_strong(due, now + m_interval.count()))
        judge(replica);
    return m_healthy.load();
}

void ReplicaRouter::replicaFailed(const QString &reason)
{
    setHealthy(false, reason);
}

void ReplicaRouter::judge(QSqlDatabase &replica)
{
    try {
        const double lag = replicaLagSeconds(replica);
        if (lag > m_maxLagSeconds)
            setHealthy(false, QStringLiteral("réplica %1 s atrás do primário (máximo %2 s)")
                                  .arg(lag, 0, 'f', 1)
                                  .arg(m_maxLagSeconds));
        else
            setHealthy(true, {});
    } catch (const DatabaseError &e) {
        setHealthy(false, QStringLiteral("réplica sem resposta: ") + QString::fromUtf8(e.what()));
    }
}

void ReplicaRouter::setHealthy(bool healthy, const QString &reason)
{
    const bool was = m_healthy.exchange(healthy);
    // Only changes are written, and the first verdict, so that the log tells where reads went.
    if (was == healthy && m_reported.exchange(true))
        return;
    m_reported = true;
    m_note(healthy ? QStringLiteral("leituras na réplica")
                   : QStringLiteral("leituras no primário: ") + reason.simplified());
}

} // namespace ntr::appserver
