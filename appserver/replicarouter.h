#pragma once

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

namespace ntr::appserver {

/**
 * Decides, for every worker of the server, whether reads go to the read replica
 * (banco/hostLeitura) or to the primary. The replica is judged at most once per interval, by
 * whichever worker first needs a judgement after the interval, on that worker's own replica
 * connection; the other workers keep the last verdict meanwhile, so no call waits on the
 * check of another. A replica that cannot be reached, or whose replay is behind the primary by
 * more than the allowed lag, is left until a later check finds it sound again.
 */
class ReplicaRouter
{
public:
    using Clock = std::chrono::steady_clock;
    using Note = std::function<void(const QString &)>;

    ReplicaRouter(double maxLagSeconds, Clock::duration interval, Note note);

    /**
     * Whether this call reads from the replica. When a check is due, runs it on `replica`
     * (opening it when closed) before answering.
     */
    bool useReplica(QSqlDatabase &replica);

    /** A read on the replica failed: the primary serves until the next check. */
    void replicaFailed(const QString &reason);

private:
    void judge(QSqlDatabase &replica);
    void setHealthy(bool healthy, const QString &reason);

    const double m_maxLagSeconds;
    const Clock::duration m_interval;
    const Note m_note;
    std::atomic<bool> m_healthy{false};
    std::atomic<Clock::rep> m_nextCheck{0};
    std::atomic<bool> m_reported{false};
};

} // namespace ntr::appserver
