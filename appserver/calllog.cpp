#include "appserver/calllog.h"

#include "platform/host/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace ntr::appserver {

namespace {

/** UTC: needs no time-zone lookup per line, and reads the same on every machine. */
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

/** Values from a request are written as one tab-free, line-free field. */
QString field(const QString &value)
{
    QString clean = value.left(100);
    for (QChar &c : clean)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return clean;
}

void openAppend(QFile &file, const QString &path, const QString &what)
{
    // The default folder (~/.local/share/ntr) may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw Error(QStringLiteral("Não foi possível abrir o arquivo de %1 %2.").arg(what, path));
}

} // namespace

CallLog::CallLog(const QString &logPath, const QString &auditPath)
{
    if (logPath.isEmpty()) {
        if (!m_log.open(stderr, QIODevice::WriteOnly | QIODevice::Text))
            throw Error(QStringLiteral("Não foi possível escrever o log na saída de erros."));
    } else {
        openAppend(m_log, logPath, QStringLiteral("log"));
    }
    openAppend(m_audit, auditPath, QStringLiteral("auditoria"));
    m_flusher = std::thread([this] { flushPeriodically(); });
}

CallLog::~CallLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_flusher.join();
    flush();
}

void CallLog::write(QFile &file, const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::lock_guard lock(m_mutex);
    file.write(bytes);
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
    m_audit.flush();
    m_pending = false;
}

void CallLog::flushPeriodically()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, flushInterval);
        flushLocked();
    }
}

void CallLog::call(const QString &server,
                   const QString &method,
                   double milliseconds,
                   const QString &outcome)
{
    write(m_log, QStringLiteral("%1\t%2.%3\t%4 ms\t%5")
                     .arg(now(), field(server), field(method))
                     .arg(milliseconds, 0, 'f', 3)
                     .arg(outcome));
}

void CallLog::audit(const QString &operatorCode,
                    const QString &method,
                    const QString &branch,
                    const QString &patient)
{
    write(m_audit, QStringLiteral("%1\t%2\t%3\t%4\t%5")
                       .arg(now(), field(operatorCode), method, field(branch), field(patient)));
}

void CallLog::note(const QString &text)
{
    write(m_log, now() + QLatin1Char('\t') + text);
}

} // namespace ntr::appserver
