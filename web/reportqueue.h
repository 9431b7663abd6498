#pragma once

#include "web/clock.h"
#include "web/reportjob.h"
#include "web/reportworkers.h"

#include <QTemporaryDir>

#include <QHash>
#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ntr::web {

struct ReportQueueLimits
{
    int running = 1;           ///< reports rendered at once
    int waiting = 16;          ///< reports queued behind them; past that the queue refuses
    int deadlineSeconds = 120; ///< a report still running then is stopped
    int keepSeconds = 10 * 60; ///< a finished report's file stays this long for download
    int reportsPerWorker = 50; ///< a worker is replaced after this many reports
};

/**
 * Renders reports in warm worker processes (ReportWorkers), at most limits.running at once,
 * with a bounded queue behind them. Each job gets a private temporary folder (owner-only),
 * removed with the job once its result has been kept for keepSeconds. A worker's progress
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

    /** The new job's id, or nothing when the queue is full. */
    std::optional<QByteArray> submit(const ReportRequest &request);
    /** The job's status, for its own operator only; nothing for an unknown or foreign id. */
    std::optional<ReportStatus> status(const QByteArray &id, const QString &operador);

private:
    struct Job;
    void startWaiting();
    void start(Job &job);
    void finish(Job &job, const WorkerOutcome &outcome);
    void dropOld(qint64 now);

    QTemporaryDir m_workerFolder;
    std::unique_ptr<ReportWorkers> m_workers;
    Prepare m_prepare;
    ReportQueueLimits m_limits;
    Clock m_clock;
    // Recursive: QProcess may report a failed start from inside start(), on this thread.
    std::recursive_mutex m_mutex;
    QHash<QByteArray, std::shared_ptr<Job>> m_jobs;
    std::deque<QByteArray> m_waiting;
    int m_running = 0;
};

} // namespace ntr::web
