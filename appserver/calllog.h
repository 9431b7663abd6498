#pragma once

#include <QFile>
#include <QString>

#include <mutex>

namespace ntr::appserver {

/**
 * The server's two journals: the log, one line per call (method, duration, outcome; never
 * patient data, never the key), and the audit file, one line per read of a patient's data
 * (time, operator, method, branch, patient). Safe to use from every worker thread.
 */
class CallLog
{
public:
    /** logPath empty: the log goes to standard error. Throws Error when a file cannot open. */
    CallLog(const QString &logPath, const QString &auditPath);

    void
    call(const QString &server, const QString &method, double milliseconds, const QString &outcome);
    void audit(const QString &operatorCode,
               const QString &method,
               const QString &branch,
               const QString &patient);
    /** A line about the server itself (start, stop). */
    void note(const QString &text);

private:
    void write(QFile &file, const QString &line);

    std::mutex m_mutex;
    QFile m_log;
    QFile m_audit;
};

} // namespace ntr::appserver
