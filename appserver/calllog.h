#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ntr::appserver {

/**
 * The server's two journals: the log, one line per call (method, duration, outcome; never
 * patient data, never the key), and the audit file, one line per read of a patient's data
 * (time, operator, method, branch, patient). Safe to use from every worker thread.
 *
 * Lines are buffered and reach the files within flushInterval, from a thread of the log's
 * own, so no call waits for a write to disk; the destructor writes whatever is left, which
 * a clean stop (SIGTERM, SIGINT) reaches.
 */
class CallLog
{
public:
    static constexpr std::chrono::milliseconds flushInterval{200};

    /** logPath empty: the log goes to standard error. Throws Error when a file cannot open. */
    CallLog(const QString &logPath, const QString &auditPath);
    ~CallLog();
    CallLog(const CallLog &) = delete;
    CallLog &operator=(const CallLog &) = delete;

    void
    call(const QString &server, const QString &method, double milliseconds, const QString &outcome);
    void audit(const QString &operatorCode,
               const QString &method,
               const QString &branch,
               const QString &patient);
    /** A line about the server itself (start, stop). */
    void note(const QString &text);

    /** Writes the buffered lines now. */
    void flush();

private:
    void write(QFile &file, const QString &line);
    void flushLocked();
    void flushPeriodically();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_pending = false;
    QFile m_log;
    QFile m_audit;
    std::thread m_flusher;
};

} // namespace ntr::appserver
