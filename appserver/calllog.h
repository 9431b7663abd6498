#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ntr::appserver {

/** One line of the audit trail: who asked for which patient's data, from where, and what came of
 * it. */
struct AuditEntry
{
    QString operatorCode; ///< from the access key; "-" when the key was refused
    QString address;      ///< the client's address
    QString method;
    QString branch;
    QString patient; ///< "*" for a search over a branch
    QString outcome; ///< "ok", "HTTP 401", the refusal's message
};

/**
 * The server's two journals: the log, one line per call (method, duration, outcome; never
 * patient data, never the key), and the audit trail, one line per read of a patient's data or
 * refused call (see AuditEntry). Every field is escaped, so no value from a request can break
 * a line or forge another. Safe to use from every thread.
 *
 * Log lines are buffered and reach the file within flushInterval from a thread of the log's
 * own; the destructor writes whatever is left. Audit lines are written through at once, so a
 * read whose line could not be written is known before its data leaves the server.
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
    /** Whether the line reached the audit file; a line that did not leaves no part there. */
    bool audit(const AuditEntry &entry);
    /** A line about the server itself (start, stop, a problem of its own). */
    void note(const QString &text);

    /** Writes the buffered lines now. */
    void flush();
    /** Closes and opens both files again by name (after log rotation); false when one failed. */
    bool reopen();

private:
    void writeLog(const QString &line);
    void flushLocked();
    void flushPeriodically();
    bool openFiles();

    QString m_logPath;
    QString m_auditPath;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_pending = false;
    QFile m_log;
    QFile m_audit;
    std::thread m_flusher;
};

} // namespace ntr::appserver
