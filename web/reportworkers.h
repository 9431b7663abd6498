#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace ntr::web {

/** What a worker said of one report, or that it died on it. */
struct WorkerOutcome
{
    int exitCode = -1; ///< 0 written, 3 written with the no-data page, 1 refused or failed
    bool crashed = false;
    QString message; ///< the refusal or failure, or the no-data sentence
    QString field;   ///< the criterion refused, by its field id; empty for anything else
};

/**
 * A small pool of warm report workers (ntr-host --batch --trabalhador): each takes one report
 * at a time, a JSON line on its standard input, and answers with its progress lines and a last
 * JSON line on its standard output. A worker that dies is replaced at the next report; one
 * that has served reportsPerWorker reports is retired (its input closed) and replaced too.
 * The pool grows to as many workers as reports run at once. Lives on one thread.
 */
class ReportWorkers : public QObject
{
    Q_OBJECT

public:
    using Progress = std::function<void(const QString &line)>;
    using Done = std::function<void(const WorkerOutcome &outcome)>;

    ReportWorkers(QString program,
                  QStringList arguments,
                  QProcessEnvironment environment,
                  int reportsPerWorker);
    ~ReportWorkers() override;

    /**
     * Sends request (one line) to an idle worker, starting one when none is idle. progress has
     * each line before the last; done comes once, also when the worker dies or cannot start.
     * Returns the report's handle for stop().
     */
    int run(const QByteArray &request, Progress progress, Done done);
    /** Ends the report's worker at once; its done comes as a crash. */
    void stop(int handle);

    /** Workers alive now, busy or idle. */
    int size() const { return int(m_workers.size()); }

private:
    struct Worker;
    Worker &idleWorker();
    void readLines(Worker &worker);
    void ended(Worker &worker, bool crashed);
    void retire(Worker &worker);

    QString m_program;
    QStringList m_arguments;
    QProcessEnvironment m_environment;
    int m_reportsPerWorker;
    int m_nextHandle = 1;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

} // namespace ntr::web
