#include "web/reportqueue.h"

#include "platform/core/errors.h"
#include "web/sessionstore.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace ntr::web {

struct ReportQueue::Job
{
    QByteArray id;
    ReportRequest request;
    ReportStatus status;
    std::unique_ptr<QTemporaryDir> folder;
    int worker = 0; ///< the handle of its report in the pool while it runs
    std::unique_ptr<QTimer> deadline;
    bool timedOut = false;
    qint64 finishedAt = 0;
};

ReportQueue::ReportQueue(QString program,
                         const WorkerSetup &setup,
                         Prepare prepare,
                         ReportQueueLimits limits,
                         Clock clock)
    : m_prepare(std::move(prepare))
    , m_limits(limits)
    , m_clock(std::move(clock))
{
    if (!m_workerFolder.isValid())
        throw Error(QStringLiteral("A pasta temporária dos geradores de relatório não pôde ser "
                                   "criada: %1.")
                        .arg(m_workerFolder.errorString()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_workerFolder.path());
    m_workers = std::make_unique<ReportWorkers>(std::move(program), setup(m_workerFolder.path()),
                                                environment, m_limits.reportsPerWorker);
}

ReportQueue::~ReportQueue() = default;

std::optional<QByteArray> ReportQueue::submit(const ReportRequest &request)
{
    {
        const std::lock_guard lock(m_mutex);
        dropOld(m_clock());
        if (m_running + int(m_waiting.size()) >= m_limits.running + m_limits.waiting)
            return std::nullopt;
        auto job = std::make_shared<Job>();
        job->id = randomToken().left(32);
        job->request = request;
        job->status.format = request.format;
        m_jobs.insert(job->id, job);
        m_waiting.push_back(job->id);
        QMetaObject::invokeMethod(this, &ReportQueue::startWaiting, Qt::QueuedConnection);
        return job->id;
    }
}

std::optional<ReportStatus> ReportQueue::status(const QByteArray &id, const QString &operador)
{
    const std::lock_guard lock(m_mutex);
    dropOld(m_clock());
    const auto found = m_jobs.constFind(id);
    if (found == m_jobs.cend() || (*found)->request.operador != operador)
        return std::nullopt;
    return (*found)->status;
}

void ReportQueue::dropOld(qint64 now)
{
    m_jobs.removeIf([&](const auto &entry) {
        const Job &job = *entry.value();
        return job.finishedAt != 0 && now - job.finishedAt >= qint64(m_limits.keepSeconds) * 1000;
    });
}

void ReportQueue::startWaiting()
{
    const std::lock_guard lock(m_mutex);
    while (m_running < m_limits.running && !m_waiting.empty()) {
        const QByteArray id = m_waiting.front();
        m_waiting.pop_front();
        if (const auto job = m_jobs.value(id))
            start(*job);
    }
}

void ReportQueue::start(Job &job)
{
    ++m_running;
    job.status.state = ReportStatus::State::Running;
    job.folder = std::make_unique<QTemporaryDir>();
    QByteArray line;
    try {
        if (!job.folder->isValid())
            throw Error(QStringLiteral("A pasta temporária do relatório não pôde ser criada: %1.")
                            .arg(job.folder->errorString()));
        line = m_prepare(job.request, job.folder->path());
    } catch (const Error &error) {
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
            if (progress.match(text).hasMatch())
                job.status.progress = text;
        },
        [this, &job](const WorkerOutcome &outcome) {
            const std::lock_guard lock(m_mutex);
            finish(job, outcome);
        });
    job.deadline = std::make_unique<QTimer>();
    job.deadline->setSingleShot(true);
    connect(job.deadline.get(), &QTimer::timeout, this, [this, &job] {
        const std::lock_guard lock(m_mutex);
        job.timedOut = true;
        m_workers->stop(job.worker);
    });
    job.deadline->start(m_limits.deadlineSeconds * 1000);
}

void ReportQueue::finish(Job &job, const WorkerOutcome &outcome)
{
    if (job.finishedAt != 0)
        return;
    if (job.deadline) {
        job.deadline->stop();
        // Deleted later, on this thread: this may run inside the timer's own signal.
        job.deadline.release()->deleteLater();
    }
    ReportStatus &status = job.status;
    const QString file = job.folder->isValid()
                             ? job.folder->filePath(reportFileName(job.request.format))
                             : QString();
    QString message = outcome.message;
    status.field.clear();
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
        if (outcome.crashed || message.isEmpty())
            message = QStringLiteral("O relatório não pôde ser gerado: o gerador terminou sem "
                                     "dizer por quê.");
    }
    status.error = status.state == ReportStatus::State::Done ? QString() : message;
    job.finishedAt = m_clock();
    --m_running;
    QMetaObject::invokeMethod(this, &ReportQueue::startWaiting, Qt::QueuedConnection);
}

} // namespace ntr::web
