#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

/**
 * A CUPS server of the test's own (scripts/bootstrap installs cupsd), on a socket in a
 * temporary folder, with one queue that writes what it is sent into a file: the print path as
 * a nutritionist's printer sees it, without touching the machine's own CUPS. The process's
 * CUPS client is pointed at it.
 */
class CupsQueue
{
public:
    static constexpr const char *name = "ntrteste";

    CupsQueue();
    ~CupsQueue();

    /** Why the server or its queue did not come up; empty when it did. */
    const QString &problem() const { return m_problem; }
    /** Where the queue writes each job it prints. */
    QString outputFile() const;
    /** Stops the queue as a user pausing the printer does; jobs wait in it. */
    bool pause();
    /** The jobs waiting in the queue. */
    int waitingJobs();
    /** Waits until the queue has written a job into its file. */
    bool waitForOutput(int milliseconds);

private:
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_socket;
    QString m_problem;
};
