/*
 * Runs reports in long-lived child processes that are kept for reuse. run() takes an idle worker
 * or starts one and writes the request to its standard input; readLines() passes plain lines to
 * progress until a line opening with '{' ends the report, and ended() clears up a process that
 * died or could not start. Both settle the worker's state before calling done, so done may call
 * run() again.
 */
#include "web/reportworkers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ntr::web {

// handle tells the state: above 0 busy, 0 idle, -1 retired or ended. Each Worker stays at one
// address on the heap while m_workers grows, which the signal handlers' references rely on.
struct ReportWorkers::Worker
{
    std::unique_ptr<QProcess> process;
    int served = 0;
    int handle = 0; ///< the report in hand; 0 when idle
    Progress progress;
    Done done;
};

ReportWorkers::ReportWorkers(QString program,
                             QStringList arguments,
                             QProcessEnvironment environment,
                             int reportsPerWorker)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_environment(std::move(environment))
    , m_reportsPerWorker(std::max(1, reportsPerWorker))
{}

ReportWorkers::~ReportWorkers()
{
    for (const auto &worker : m_workers) {
        // Without this, the kill would bring on ended(), which erases from m_workers during the
        // loop.
        worker->process->disconnect(this);
        worker->process->kill();
        worker->process->waitForFinished(2000);
    }
}

ReportWorkers::Worker &ReportWorkers::idleWorker()
{
    for (const auto &worker : m_workers)
        if (worker->handle == 0 && worker->process->state() == QProcess::Running)
            return *worker;
    auto worker = std::make_unique<Worker>();
    worker->process = std::make_unique<QProcess>();
    Worker &added = *worker;
    QProcess &process = *added.process;
    process.setProcessEnvironment(m_environment);
    // Standard error carries nothing a report needs: its outcome comes on standard output.
    process.setStandardErrorFile(QProcess::nullDevice());
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [this, &added] { readLines(added); });
    connect(&process, &QProcess::finished, this,
            [this, &added](int, QProcess::ExitStatus) { ended(added, true); });
    // Queued: a failed start is told from inside start(), before the worker has its report.
    connect(
        &process, &QProcess::errorOccurred, this,
        [this, &added](QProcess::ProcessError error) {
            // Other errors are left out: a crash also emits finished, which would end the worker
            // twice.
            if (error == QProcess::FailedToStart)
                ended(added, false);
        },
        Qt::QueuedConnection);
    m_workers.push_back(std::move(worker));
    process.start(m_program, m_arguments);
    return added;
}

int ReportWorkers::run(const QByteArray &request, Progress progress, Done done)
{
    Worker &worker = idleWorker();
    worker.handle = m_nextHandle++;
    worker.progress = std::move(progress);
    worker.done = std::move(done);
    // QProcess buffers this while the process is still starting. The newline ends the request for
    // the worker.
    worker.process->write(request.endsWith('\n') ? request : request + '\n');
    return worker.handle;
}

void ReportWorkers::stop(int handle)
{
    // A handle whose report has ended matches no worker, so a late stop() cannot kill the next
    // report.
    for (const auto &worker : m_workers)
        if (worker->handle == handle)
            worker->process->kill();
}

void ReportWorkers::readLines(Worker &worker)
{
    while (worker.process->canReadLine()) {
        const QByteArray line = worker.process->readLine().trimmed();
        if (worker.handle == 0)
            continue;
        if (!line.startsWith('{')) {
            if (worker.progress)
                worker.progress(QString::fromUtf8(line));
            continue;
        }
        const QJsonObject last = QJsonDocument::fromJson(line).object();
        WorkerOutcome outcome;
        // An unreadable line or one without "saida" gives -1, which the queue treats as a failure.
        outcome.exitCode = last.value(QLatin1String("saida")).toInt(-1);
        outcome.message = last.value(QLatin1String("mensagem")).toString();
        outcome.field = last.value(QLatin1String("campo")).toString();
        const Done done = std::move(worker.done);
        worker.handle = 0;
        worker.progress = nullptr;
        worker.done = nullptr;
        // With a limit of 50, the worker's fiftieth answer retires it, before done can ask for
        // another report.
        if (++worker.served >= m_reportsPerWorker)
            retire(worker);
        if (done)
            done(outcome);
    }
}

void ReportWorkers::retire(Worker &worker)
{
    // The end of its input ends the worker; it is dropped when it has.
    worker.process->closeWriteChannel();
    worker.handle = -1;
}

void ReportWorkers::ended(Worker &worker, bool crashed)
{
    // Taken out first, as erase_if below destroys the worker.
    const Done done = std::move(worker.done);
    const bool busy = worker.handle > 0;
    worker.handle = -1;
    worker.process->disconnect(this);
    // Deleted later: this runs inside one of the process's own signals.
    worker.process.release()->deleteLater();
    std::erase_if(m_workers, [&worker](const auto &each) { return each.get() == &worker; });
    // A retired worker's end is expected and reported to nobody.
    if (busy && done) {
        WorkerOutcome outcome;
        outcome.crashed = crashed;
        if (!crashed)
            outcome.message = QStringLiteral("O gerador de relatórios %1 não pôde ser iniciado.")
                                  .arg(m_program);
        done(outcome);
    }
}

} // namespace ntr::web
