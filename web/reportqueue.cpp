/*
 * Takes report requests, holds them in a bounded queue, runs them in the worker pool and keeps the
 * finished files until they are fetched or expire. submit() records a job in m_jobs and its id in
 * m_waiting; startWaiting() picks the next one, start() hands it to the pool, and finish() records
 * the outcome, frees the slot and posts startWaiting() again. m_mutex guards this shared state:
 * public calls, timers and worker callbacks lock it, and the private helpers other than
 * startWaiting() expect it held. Starting is posted to the queue's thread, where the processes and
 * timers live.
 */
#include "web/reportqueue.h"

#include "platform/core/errors.h"
#include "web/sessionstore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <unistd.h>

namespace ntr::web {

// Times are milliseconds of m_clock, with 0 for "not yet": finishedAt == 0 is what marks a job as
// waiting or running. Only finished jobs are dropped, so the references the callbacks keep to a
// running job stay valid.
struct ReportQueue::Job
{
    QByteArray id;
    ReportRequest request;
    ReportStatus status;
    // Deletes the folder and the report in it when the job is destroyed.
    std::unique_ptr<QTemporaryDir> folder;
    int worker = 0; ///< the handle of its report in the pool while it runs
    std::unique_ptr<QTimer> deadline;
    bool timedOut = false;
    qint64 submittedAt = 0;
    qint64 finishedAt = 0;
    qint64 fetchedAt = 0;
    qint64 bytes = 0;
};
namespace {

/** A job folder's name starts with the process id of the ntr-web that made it. */
bool leftByDeadRun(const QString &name)
{
    // "4711-Ab12Cd" gives 4711; a folder without a leading number is left alone.
    bool ok = false;
    const pid_t pid = pid_t(name.section(u'-', 0, 0).toLong(&ok));
    if (!ok || pid <= 0 || pid == getpid())
        return false;
    // Signal 0 only asks whether the process exists. EPERM, for another user's process, means it
    // is alive, so its folder stays.
    return kill(pid, 0) == -1 && errno == ESRCH;
}

} // namespace

QString preparedJobsFolder(const QString &folder)
{
    const QString path = folder.isEmpty()
                             ? QDir::temp().filePath(QStringLiteral("ntr-web-%1").arg(getuid()))
                             : folder;
    if (!QDir().mkpath(path))
        throw Error(QStringLiteral("A pasta dos relatórios %1 não pôde ser criada.").arg(path));
    // In a shared temporary folder another user could have made it first, to read the sheets.
    if (QFileInfo(path).ownerId() != getuid()
        || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw Error(QStringLiteral("A pasta dos relatórios %1 é de outro usuário; remova-a ou "
                                   "escolha outra (web/pastaRelatorios).")
                        .arg(path));
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (leftByDeadRun(name))
            QDir(dir.filePath(name)).removeRecursively();
    return path;
}

// Member order matters: m_limits is declared before m_jobsFolder, whose initialiser reads it.
ReportQueue::ReportQueue(QString program,
                         const WorkerSetup &setup,
                         Prepare prepare,
                         ReportQueueLimits limits,
                         Clock clock)
    : m_prepare(std::move(prepare))
    , m_limits(limits)
    , m_clock(std::move(clock))
    , m_jobsFolder(preparedJobsFolder(m_limits.jobsFolder))
    , m_sweep(new QTimer(this))
{
    // In the jobs' folder too, so that what a killed run leaves goes at the next start.
    m_workerFolder = std::make_unique<QTemporaryDir>(
        QDir(m_jobsFolder).filePath(QStringLiteral("%1-geradores-XXXXXX").arg(getpid())));
    if (!m_workerFolder->isValid())
        throw Error(QStringLiteral("A pasta temporária dos geradores de relatório não pôde ser "
                                   "criada: %1.")
                        .arg(m_workerFolder->errorString()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_workerFolder->path());
    m_workers = std::make_unique<ReportWorkers>(std::move(program), setup(m_workerFolder->path()),
                                                environment, m_limits.reportsPerWorker);
    // Files go on time even when nobody asks the queue anything.
    m_sweep->setInterval(m_limits.sweepMilliseconds);
    // The last check is needed because the drain's wait for a fetch runs out with no event to
    // report it; it comes after the drops so that it sees the queue they left.
    connect(m_sweep, &QTimer::timeout, this, [this] {
        const std::lock_guard lock(m_mutex);
        dropOverdueWaiting(m_clock());
        dropOld(m_clock());
        checkDrained();
    });
    m_sweep->start();
    m_counts.byDuration.assign(durationBounds.size(), 0);
}
const std::vector<double> ReportQueue::durationBounds = {0.1, 0.25, 0.5, 1, 2, 5, 10, 30, 60, 120};

ReportQueue::Counts ReportQueue::counts()
{
    const std::lock_guard lock(m_mutex);
    Counts counts = m_counts;
    counts.running = m_running;
    counts.waiting = int(m_waiting.size());
    return counts;
}

void ReportQueue::drain(std::function<void()> drained)
{
    const std::lock_guard lock(m_mutex);
    m_draining = true;
    m_drained = std::move(drained);
    checkDrained();
}

bool ReportQueue::draining()
{
    const std::lock_guard lock(m_mutex);
    return m_draining;
}

void ReportQueue::checkDrained()
{
    // m_drained is empty before drain() and again once posted, so it runs at most once for each
    // drain().
    if (!m_drained || m_running > 0 || !m_waiting.empty())
        return;
    const qint64 now = m_clock();
    // Only Done files hold up the exit: with drainFetchSeconds at 10, one finished at 5000 ms and
    // not fetched holds it until 15000 ms. Empty and Failed jobs are not waited for.
    const bool waitedFor = std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&](const auto &job) {
        return job->status.state == ReportStatus::State::Done && job->fetchedAt == 0
               && now - job->finishedAt < qint64(m_limits.drainFetchSeconds) * 1000;
    });
    if (waitedFor)
        return;
    // Posted, so that drained runs from the event loop and not under the lock held here.
    QMetaObject::invokeMethod(this, std::exchange(m_drained, nullptr), Qt::QueuedConnection);
}

// Members are destroyed in reverse order of declaration, so the workers are killed before the
// folder they use is removed.
ReportQueue::~ReportQueue() = default;

int ReportQueue::heldBy(const QString &operador) const
{
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(), [&](const auto &job) {
        return job->finishedAt == 0 && job->request.operador == operador;
    }));
}

std::optional<QByteArray> ReportQueue::submit(const ReportRequest &request, Refusal *why)
{
    const std::lock_guard lock(m_mutex);
    dropOld(m_clock());
    // With the defaults there are 1 + 16 = 17 places and an operator's share is 17 / 4 = 4, so a
    // fifth unfinished report is refused with OwnShare.
    const int places = m_limits.running + m_limits.waiting;
    std::optional<Refusal> refusal;
    if (m_draining)
        refusal = Refusal::Draining;
    else if (m_running + int(m_waiting.size()) >= places)
        refusal = Refusal::Full;
    else if (heldBy(request.operador) >= std::max(2, places / 4))
        refusal = Refusal::OwnShare;
    if (refusal) {
        ++m_counts.refused;
        if (why)
            *why = *refusal;
        return std::nullopt;
    }
    auto job = std::make_shared<Job>();
    job->id = randomToken().left(32);
    job->request = request;
    job->submittedAt = m_clock();
    job->status.format = request.format;
    m_jobs.insert(job->id, job);
    m_waiting.push_back(job->id);
    QMetaObject::invokeMethod(this, &ReportQueue::startWaiting, Qt::QueuedConnection);
    return job->id;
}

std::optional<ReportStatus> ReportQueue::status(const QByteArray &id, const QString &operador)
{
    const std::lock_guard lock(m_mutex);
    dropOld(m_clock());
    const auto found = m_jobs.constFind(id);
    if (found == m_jobs.cend() || (*found)->request.operador != operador)
        return std::nullopt;
    ReportStatus status = (*found)->status;
    if (status.state == ReportStatus::State::Queued)
        status.position
            = int(std::find(m_waiting.cbegin(), m_waiting.cend(), id) - m_waiting.cbegin()) + 1;
    return status;
}

void ReportQueue::onChange(std::function<void()> changed)
{
    const std::lock_guard lock(m_mutex);
    m_changed = std::move(changed);
}

void ReportQueue::tellChanged() const
{
    if (m_changed)
        m_changed();
}

void ReportQueue::fetched(const QByteArray &id)
{
    const std::lock_guard lock(m_mutex);
    // Only the first fetch sets the time, so downloading again does not extend the file's stay.
    if (const auto job = m_jobs.value(id); job && job->fetchedAt == 0)
        job->fetchedAt = m_clock();
}

// Unfinished jobs stay whatever their age. With the defaults an unfetched file goes 600 s after it
// finished, but one fetched at 590 s goes at 710 s, as the fetch restarts the count with 120 s.
void ReportQueue::dropOld(qint64 now)
{
    m_jobs.removeIf([&](const auto &entry) {
        const Job &job = *entry.value();
        if (job.finishedAt == 0)
            return false;
        if (job.fetchedAt != 0)
            return now - job.fetchedAt >= qint64(m_limits.fetchedKeepSeconds) * 1000;
        return now - job.finishedAt >= qint64(m_limits.keepSeconds) * 1000;
    });
    dropOverSpace();
}

void ReportQueue::countFinished(const Job &job)
{
    switch (job.status.state) {
    case ReportStatus::State::Done:
        ++m_counts.done;
        break;
    case ReportStatus::State::Empty:
        ++m_counts.empty;
        break;
    default:
        ++m_counts.failed;
        break;
    }
    const double seconds = double(job.finishedAt - job.submittedAt) / 1000;
    m_counts.secondsInAll += seconds;
    // The buckets are cumulative: 3 s adds one to the bounds 5, 10, 30, 60 and 120. A report over
    // 120 s adds to none and shows only in the totals.
    for (std::size_t i = 0; i < durationBounds.size(); ++i)
        if (seconds <= durationBounds[i])
            ++m_counts.byDuration[i];
}

void ReportQueue::dropOverSpace()
{
    qint64 kept = 0;
    std::vector<std::shared_ptr<Job>> finished;
    for (const auto &job : std::as_const(m_jobs))
        if (job->finishedAt != 0) {
            kept += job->bytes;
            finished.push_back(job);
        }
    if (kept <= m_limits.keptBytes)
        return;
    // Fetched files first, then the oldest.
    std::sort(finished.begin(), finished.end(), [](const auto &a, const auto &b) {
        return std::pair(a->fetchedAt == 0, a->finishedAt)
               < std::pair(b->fetchedAt == 0, b->finishedAt);
    });
    for (const auto &job : finished) {
        if (kept <= m_limits.keptBytes)
            break;
        // With a limit of 1000 and files of 500, 400 and 300 in this order, 1200 falls to 700
        // after the first and the loop stops.
        kept -= job->bytes;
        m_jobs.remove(job->id);
    }
}

void ReportQueue::startWaiting()
{
    const std::lock_guard lock(m_mutex);
    while (m_running < m_limits.running && !m_waiting.empty()) {
        // The next slot goes to the oldest report of the operator with the fewest running,
        // so that one operator's burst does not keep the others waiting behind it.
        QHash<QString, int> running;
        // Counted anew for each slot, because the start before it changed the numbers.
        for (const auto &job : std::as_const(m_jobs))
            if (job->status.state == ReportStatus::State::Running)
                ++running[job->request.operador];
        auto next = m_waiting.begin();
        int fewest = std::numeric_limits<int>::max();
        for (auto waiting = m_waiting.begin(); waiting != m_waiting.end(); ++waiting) {
            const auto job = m_jobs.value(*waiting);
            const int count = job ? running.value(job->request.operador) : 0;
            // Strictly less keeps the earliest of equals: with A running two reports and A, B, B
            // waiting, the first B is taken (0 < 2).
            if (count < fewest) {
                fewest = count;
                next = waiting;
            }
        }
        const QByteArray id = *next;
        m_waiting.erase(next);
        // start() may finish the job at once when preparing it fails; m_running is then down again
        // and the loop goes on to the next.
        if (const auto job = m_jobs.value(id))
            start(*job);
        tellChanged(); // one started, and those behind it moved up
    }
}

void ReportQueue::dropOverdueWaiting(qint64 now)
{
    // A report that waited its whole deadline in the queue is not made any more: she has
    // been told to try again rather than left waiting for ever.
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end();) {
        const auto job = m_jobs.value(*waiting);
        // At the default of 120 s, a job submitted at 0 stays at 119999 ms and fails at 120000 ms.
        if (!job || now - job->submittedAt < qint64(m_limits.deadlineSeconds) * 1000) {
            ++waiting;
            continue;
        }
        waiting = m_waiting.erase(waiting);
        job->status.state = ReportStatus::State::Failed;
        job->status.error = QStringLiteral("O servidor esteve ocupado demais para fazer o "
                                           "relatório em %1 s. Tente de novo.")
                                .arg(m_limits.deadlineSeconds);
        job->finishedAt = now;
        countFinished(*job);
        tellChanged();
    }
}

void ReportQueue::start(Job &job)
{
    // Counted before anything can fail, because finish() takes one off on the failing path too.
    ++m_running;
    job.status.state = ReportStatus::State::Running;
    job.folder = std::make_unique<QTemporaryDir>(
        QDir(m_jobsFolder).filePath(QStringLiteral("%1-XXXXXX").arg(getpid())));
    QByteArray line;
    try {
        if (!job.folder->isValid())
            throw Error(QStringLiteral("A pasta temporária do relatório não pôde ser criada: %1.")
                            .arg(job.folder->errorString()));
        line = m_prepare(job.request, job.folder->path());
    } catch (const Error &error) {
        // exitCode stays -1 and crashed false, so finish() shows this message as a failure.
        WorkerOutcome failed;
        failed.message = error.message();
        finish(job, failed);
        return;
    }
    static const QRegularExpression progress(QStringLiteral("^Consulta \\d+ de \\d+$"));
    job.worker = m_workers->run(
        line,
        [this, &job](const QString &text) {
            const std::lock_guard lock(m_mutex);
            if (progress.match(text).hasMatch() && job.status.progress != text) {
                job.status.progress = text;
                tellChanged();
            }
        },
        [this, &job](const WorkerOutcome &outcome) {
            const std::lock_guard lock(m_mutex);
            finish(job, outcome);
        });
    job.deadline = std::make_unique<QTimer>();
    job.deadline->setSingleShot(true);
    connect(job.deadline.get(), &QTimer::timeout, this, [this, &job] {
        const std::lock_guard lock(m_mutex);
        // Set before the kill, whose end arrives later as a crash; finish() then gives the time
        // limit as the reason.
        job.timedOut = true;
        m_workers->stop(job.worker);
    });
    job.deadline->start(m_limits.deadlineSeconds * 1000);
}

void ReportQueue::finish(Job &job, const WorkerOutcome &outcome)
{
    // A second call would free the slot twice and count the report twice.
    if (job.finishedAt != 0)
        return;
    if (job.deadline) {
        job.deadline->stop();
        // Deleted later, on this thread: this may run inside the timer's own signal.
        job.deadline.release()->deleteLater();
    }
    ReportStatus &status = job.status;
    // The path is composed here, not told by the worker, so the worker must have been asked to
    // write under this same name.
    const QString file
        = job.folder->isValid() ? job.folder->filePath(reportFileName(job.request)) : QString();
    QString message = outcome.message;
    status.field.clear();
    // Tested first, since a report stopped by its deadline also comes back as a crash.
    if (job.timedOut) {
        status.state = ReportStatus::State::Failed;
        message = QStringLiteral("O relatório não ficou pronto em %1 s e foi interrompido. Tente "
                                 "um período menor.")
                      .arg(m_limits.deadlineSeconds);
    } else if (!outcome.crashed && outcome.exitCode == 0) {
        status.state = ReportStatus::State::Done;
        status.file = file;
    } else if (!outcome.crashed && outcome.exitCode == 3) {
        status.state = ReportStatus::State::Empty;
        status.file = file;
    } else {
        status.state = ReportStatus::State::Failed;
        status.field = outcome.field;
        // A failed start or preparation comes with its own message and keeps it.
        if (outcome.crashed || message.isEmpty())
            message = QStringLiteral("O relatório não pôde ser gerado: o gerador terminou sem "
                                     "dizer por quê.");
    }
    status.error = status.state == ReportStatus::State::Done ? QString() : message;
    job.finishedAt = m_clock();
    job.bytes = status.file.isEmpty() ? 0 : QFileInfo(status.file).size();
    countFinished(job);
    --m_running;
    // From here on job must not be used: a listener that calls status() can drop it through
    // dropOld().
    tellChanged();
    checkDrained();
    // Posted, not called: finish() may be running inside startWaiting()'s own loop, through
    // start().
    QMetaObject::invokeMethod(this, &ReportQueue::startWaiting, Qt::QueuedConnection);
}

} // namespace ntr::web
