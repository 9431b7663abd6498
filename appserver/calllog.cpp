#include "appserver/calllog.h"

#include "platform/core/errors.h"
#include "platform/httpd/logfield.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ntr::appserver {

namespace {

using httpd::logField;

/**
 * The time in UTC (no time-zone lookup per line, and it reads the same on every machine) in
 * ISO 8601 with milliseconds; the text of the second is made once a second on each thread.
 */
QString now()
{
    thread_local qint64 second = -1;
    thread_local QString secondText;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms / 1000 != second) {
        second = ms / 1000;
        secondText = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC)
                         .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."));
    }
    // The digits are made one by one to keep leading zeros: 5042 ms is second 5 and 42 ms, written
    // as 042.
    const int milliseconds = int(ms % 1000);
    return secondText + QChar(u'0' + milliseconds / 100) + QChar(u'0' + milliseconds / 10 % 10)
           + QChar(u'0' + milliseconds % 10) + QLatin1Char('Z');
}

/**
 * Opens path to append to it. Both journals name who read which patient: a new file is made
 * 0640 whatever the umask, for its owner and the group the README names as the logs' readers
 * (the folder's, adm when installed), and one that others may read, left so by an older
 * version, loses their right.
 */
bool openForAppending(QFile &file, const QString &path, QIODevice::OpenMode extra)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP);
    if (fd < 0)
        return false;
    struct stat status
    {
    };
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & S_IRWXO) != 0)
        ::fchmod(fd, status.st_mode & 07770);
    if (file.open(fd, QIODevice::WriteOnly | QIODevice::Append | extra,
                  QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

QString joined(std::initializer_list<QString> fields)
{
    QString line;
    for (const QString &value : fields) {
        // The separator depends on the line not being empty, so the first field must have text;
        // the callers put now() there.
        if (!line.isEmpty())
            line += QLatin1Char('\t');
        line += value;
    }
    return line + QLatin1Char('\n');
}

} // namespace

CallLog::CallLog(const QString &logPath, const QString &auditPath)
    : m_logPath(logPath)
    , m_auditPath(auditPath)
{
    if (!openFiles())
        throw Error(
            QStringLiteral("Não foi possível abrir o arquivo de log %1 ou de auditoria %2.")
                .arg(logPath.isEmpty() ? QStringLiteral("(saída de erros)") : logPath, auditPath));
    // Started last, once nothing more can throw: destroying a std::thread that is still joinable
    // ends the program.
    m_flusher = std::thread([this] { flushPeriodically(); });
}

CallLog::~CallLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The thread uses the mutex and the files, so it must be over before the members are
    // destroyed.
    m_flusher.join();
    flush();
}

bool CallLog::openFiles()
{
    m_log.close();
    m_audit.close();
    const bool log = m_logPath.isEmpty()
                         ? m_log.open(stderr, QIODevice::WriteOnly | QIODevice::Text)
                         : openForAppending(m_log, m_logPath, QIODevice::Text);
    // Unbuffered: each audit line is one write(2), whose failure is seen at once. The default
    // audit folder (~/.local/share/ntr) may not exist yet.
    QDir().mkpath(QFileInfo(m_auditPath).absolutePath());
    const bool audit = openForAppending(m_audit, m_auditPath, QIODevice::Unbuffered);
    return log && audit;
}

bool CallLog::reopen()
{
    std::lock_guard lock(m_mutex);
    // Pending lines go to the file that is still open, before its name is opened again.
    flushLocked();
    return openFiles();
}

void CallLog::writeLog(const QString &line)
{
    // Converted before the lock is taken, so other threads wait only for the write.
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(m_mutex);
    m_log.write(bytes);
    m_pending = true;
}

void CallLog::flush()
{
    std::lock_guard lock(m_mutex);
    flushLocked();
}

void CallLog::flushLocked()
{
    if (!m_pending)
        return;
    m_log.flush();
    m_pending = false;
}

void CallLog::flushPeriodically()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The mutex is released during the wait, so writers can go on. Waking early does no harm;
        // it just flushes sooner.
        m_wake.wait_for(lock, flushInterval);
        flushLocked();
    }
}

void CallLog::call(const QString &server,
                   const QString &method,
                   double milliseconds,
                   const QString &outcome)
{
    // Milliseconds with three decimals, from whole microseconds: cheaper than formatting a
    // double.
    const qint64 microseconds = qRound64(milliseconds * 1000);
    const QString duration = QString::number(microseconds / 1000) + QLatin1Char('.')
                             + QString::number(microseconds % 1000).rightJustified(3, u'0')
                             + QStringLiteral(" ms");
    writeLog(joined({now(), logField(server) + QLatin1Char('.') + logField(method), duration,
                     logField(outcome)}));
}

bool CallLog::audit(const AuditEntry &entry)
{
    const QByteArray bytes = joined({now(), logField(entry.operatorCode), logField(entry.address),
                                     logField(entry.method), logField(entry.branch),
                                     logField(entry.patient), logField(entry.outcome)})
                                 .toUtf8();
    std::lock_guard lock(m_mutex);
    if (!m_audit.isOpen())
        return false;
    // A line cut by a full disk would leave the next line glued to its stump: what a failed
    // write left is taken back, so the file holds whole lines only.
    const off_t end = ::lseek(m_audit.handle(), 0, SEEK_END);
    if (m_audit.write(bytes) == bytes.size())
        return true;
    if (end >= 0 && ::ftruncate(m_audit.handle(), end) != 0)
        m_audit.close(); // neither whole nor taken back: no further line may follow it
    return false;
}

void CallLog::note(const QString &text)
{
    writeLog(joined({now(), logField(text)}));
}

} // namespace ntr::appserver
