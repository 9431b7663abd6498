#pragma once

#include "web/clock.h"
#include "web/reportjob.h"
#include "web/reportworkers.h"

#include <QTemporaryDir>

#include <QHash>
#include <QObject>
#include <QStringList>

class QTimer;

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ntr::web {

struct ReportQueueLimits
{
    int running = 1;                    ///< reports rendered at once
    int waiting = 16;                   ///< reports queued behind them; past that the queue refuses
    int deadlineSeconds = 120;          ///< a report still running then is stopped
    int keepSeconds = 10 * 60;          ///< a finished report's file stays this long for download
    int reportsPerWorker = 50;          ///< a worker is replaced after this many reports
    int fetchedKeepSeconds = 120;       ///< once fetched, only this long ("baixar de novo")
    qint64 keptBytes = qint64(1) << 30; ///< past this the oldest finished files go first
    int sweepMilliseconds = 1000;       ///< how often the timer looks for files to remove
    int drainFetchSeconds = 10;         ///< on the way out, how long a finished file waits for her
    /** Where the jobs' and workers' folders go; empty: ntr-web-<uid> in the temporary folder. */
    QString jobsFolder{};
};

/**
 * Renders reports in warm worker processes (ReportWorkers), at most limits.running at once,
 * with a bounded queue behind them, shared fairly between operators. Each job gets a private
 * temporary folder (owner-only) under jobsFolder, removed with the job by a timer once its file
 * was fetched fetchedKeepSeconds ago, or finished keepSeconds ago unfetched, or sooner when the
 * kept files pass keptBytes; at start the folders a previous run left there are removed. A
 * worker's progress
 * lines ("Consulta N de M") and its outcome give the report's state: 0 the file, 3 the no-data
 * page with its sentence, anything else the message and the criterion it refused.
 * submit and status may be called from any thread; the workers run on the queue's thread.
 */
class ReportQueue : public QObject
{
    Q_OBJECT

public:
    /** Writes what the workers need into their private folder and returns their arguments. */
    using WorkerSetup = std::function<QStringList(const QString &folder)>;
    /** The line that asks a worker for the report, its file to go into the job's folder. */
    using Prepare = std::function<QByteArray(const ReportRequest &, const QString &folder)>;

    ReportQueue(QString program,
                const WorkerSetup &setup,
                Prepare prepare,
                ReportQueueLimits limits,
                Clock clock);
    ~ReportQueue() override;

    /** Why a report was not taken. */
    enum class Refusal {
        Full,     ///< every slot and place in the queue taken
        OwnShare, ///< its operator holds a fair share already
        Draining, ///< this ntr-web is on its way out
    };
    /**
     * The new job's id, or nothing (and why, when asked). One operator holds at most a
     * quarter of the slots and places (at least two), so that one cannot shut out the rest.
     */
    std::optional<QByteArray> submit(const ReportRequest &request, Refusal *why = nullptr);
    /** The job's status, for its own operator only; nothing for an unknown or foreign id. */
    std::optional<ReportStatus> status(const QByteArray &id, const QString &operador);
    /**
     * Told whenever a report's state, progress or place in the queue changed, with the queue
     * locked (status may be called from it, nothing slow): one listener, set before reports
     * are submitted.
     */
    void onChange(std::function<void()> changed);
    /** The job's file has been sent: from now on it is kept only for fetching it again. */
    void fetched(const QByteArray &id);

    /** What the administrator's metrics show. */
    struct Counts
    {
        int running = 0;
        int waiting = 0;
        qint64 refused = 0;
        qint64 done = 0;
        qint64 empty = 0;
        qint64 failed = 0;
        /** Finished reports by seconds from submit to end: at most durationBounds[i]. */
        std::vector<qint64> byDuration;
        double secondsInAll = 0;
    };
    static const std::vector<double> durationBounds;
    Counts counts();

    /**
     * Takes no more reports; drained runs (on the queue's thread) once those taken have ended
     * and their files were fetched or waited drainFetchSeconds for.
     */
    void drain(std::function<void()> drained);
    bool draining();

private:
    struct Job;
    void startWaiting();
    void start(Job &job);
    void finish(Job &job, const WorkerOutcome &outcome);
    void dropOld(qint64 now);
    void dropOverSpace();
    void checkDrained();
    void countFinished(const Job &job);
    void dropOverdueWaiting(qint64 now);
    int heldBy(const QString &operador) const;
    void tellChanged() const;

    std::unique_ptr<QTemporaryDir> m_workerFolder;
    std::unique_ptr<ReportWorkers> m_workers;
    Prepare m_prepare;
    ReportQueueLimits m_limits;
    Clock m_clock;
    // Recursive: QProcess may report a failed start from inside start(), on this thread.
    std::recursive_mutex m_mutex;
    QHash<QByteArray, std::shared_ptr<Job>> m_jobs;
    std::deque<QByteArray> m_waiting;
    int m_running = 0;
    QString m_jobsFolder;
    QTimer *m_sweep = nullptr;
    Counts m_counts;
    std::function<void()> m_drained;
    std::function<void()> m_changed;
    bool m_draining = false;
};

/**
 * The folder for the jobs' folders, made owner-only; throws ntr::Error when it exists but is
 * another user's. Removes what runs no longer alive left in it.
 */
QString preparedJobsFolder(const QString &folder);

} // namespace ntr::web
