#include "web/reportqueue.h"

#include "platform/core/errors.h"
#include "web/sessionstore.h"

#include <QProcess>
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
    std::unique_ptr<QProcess> process;
    std::unique_ptr<QTimer> deadline;
    bool timedOut = false;
    qint64 finishedAt = 0;
};

ReportQueue::ReportQueue(QString program, Prepare prepare, ReportQueueLimits limits, Clock clock)
    : m_program(std::move(program))
    , m_prepare(std::move(prepare))
    , m_limits(limits)
    , m_clock(std::move(clock))
{}

ReportQueue::~ReportQueue()
{
    for (const auto &job : std::as_const(m_jobs))
        if (job->process) {
            job->process->disconnect();
            job->process->kill();
            job->process->waitForFinished(2000);
        }
}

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
    QStringList arguments;
    try {
        if (!job.folder->isValid())
            throw Error(QStringLiteral("A pasta temporária do relatório não pôde ser criada: %1.")
                            .arg(job.folder->errorString()));
        arguments = m_prepare(job.request, job.folder->path());
    } catch (const Error &error) {
        job.status.error = error.message();
        finish(job, -1, false);
        return;
    }

    job.process = std::make_unique<QProcess>();
    QProcess &process = *job.process;
    process.setWorkingDirectory(job.folder->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), job.folder->path());
    process.setProcessEnvironment(environment);
    connect(&process, &QProcess::readyReadStandardOutput, this, [this, &job] {
        const std::lock_guard lock(m_mutex);
        readProgress(job);
    });
    connect(&process, &QProcess::finished, this,
            [this, &job](int exitCode, QProcess::ExitStatus exitStatus) {
                const std::lock_guard lock(m_mutex);
                readProgress(job);
                finish(job, exitCode, exitStatus == QProcess::CrashExit);
            });
    connect(&process, &QProcess::errorOccurred, this, [this, &job](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        const std::lock_guard lock(m_mutex);
        job.status.error
            = QStringLiteral("O gerador de relatórios %1 não pôde ser iniciado.").arg(m_program);
        finish(job, -1, false);
    });
    job.deadline = std::make_unique<QTimer>();
    job.deadline->setSingleShot(true);
    connect(job.deadline.get(), &QTimer::timeout, this, [&job] {
        job.timedOut = true;
        job.process->kill();
    });
    job.deadline->start(m_limits.deadlineSeconds * 1000);
    process.start(m_program, arguments);
}

void ReportQueue::readProgress(Job &job)
{
    static const QRegularExpression progress(QStringLiteral("^Consulta \\d+ de \\d+$"));
    static const QRegularExpression refused(QStringLiteral("^Recusado: ([A-Za-z]+)$"));
    while (job.process && job.process->canReadLine()) {
        const QString line = QString::fromUtf8(job.process->readLine()).trimmed();
        if (progress.match(line).hasMatch())
            job.status.progress = line;
        else if (const QRegularExpressionMatch field = refused.match(line); field.hasMatch())
            job.status.field = field.captured(1);
    }
}

void ReportQueue::finish(Job &job, int exitCode, bool crashed)
{
    if (job.finishedAt != 0)
        return;
    QString message = job.status.error;
    if (job.process) {
        job.deadline->stop();
        job.process->disconnect(this);
        message = QString::fromUtf8(job.process->readAllStandardError()).trimmed();
        // Deleted later, on this thread: this runs inside one of the process's own signals,
        // and a finished job may be dropped from any thread.
        job.process.release()->deleteLater();
        job.deadline.release()->deleteLater();
    }
    ReportStatus &status = job.status;
    const QString file = job.folder->isValid()
                             ? job.folder->filePath(reportFileName(job.request.format))
                             : QString();
    if (job.timedOut) {
        status.state = ReportStatus::State::Failed;
        message = QStringLiteral("O relatório não ficou pronto em %1 s e foi interrompido. Tente "
                                 "um período menor.")
                      .arg(m_limits.deadlineSeconds);
    } else if (!crashed && exitCode == 0) {
        status.state = ReportStatus::State::Done;
        status.file = file;
    } else if (!crashed && exitCode == 3) {
        status.state = ReportStatus::State::Empty;
        status.file = file;
    } else {
        status.state = ReportStatus::State::Failed;
        if (crashed || message.isEmpty())
            message = QStringLiteral("O relatório não pôde ser gerado: o gerador terminou sem "
                                     "dizer por quê.");
    }
    status.error = status.state == ReportStatus::State::Done ? QString() : message;
    if (status.state != ReportStatus::State::Failed)
        status.field.clear();
    job.finishedAt = m_clock();
    --m_running;
    QMetaObject::invokeMethod(this, &ReportQueue::startWaiting, Qt::QueuedConnection);
}

} // namespace ntr::web
