/*
 * Runs a real server process for tests inside a temporary directory. The first constructor works
 * in a fixed order: generate the database, issue the access key, then start the server, which
 * needs both. A step that fails leaves its reason in m_problem and m_port at 0, so callers check
 * available() before using the rest. The second constructor reuses the database and key files of
 * another object and only starts a server. The port is learned from the server's own output.
 */
#include "tests/support/appserverprocess.h"

#include <QFile>
#include <QRegularExpression>

namespace ntr::test {

int waitForListeningPort(QProcess &server, QString &seen)
{
    static const QRegularExpression listening(QStringLiteral("ouvindo em 127\\.0\\.0\\.1:(\\d+)"));
    // The 20 s limit applies to each wait for output, not to the whole start. A server that exits
    // early ends the loop too, and the result is 0.
    while (server.waitForReadyRead(20000)) {
        // Output is accumulated because one read may hold only the start of the line; the caller
        // also quotes it when the start fails.
        seen += QString::fromUtf8(server.readAllStandardOutput());
        const QRegularExpressionMatch match = listening.match(seen);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return 0;
}

// The paths in the initializer list are built from m_dir, so m_dir must stay declared before them
// in the class.
AppServerProcess::AppServerProcess(const QString &appServerPath,
                                   const QString &dbgenPath,
                                   const QStringList &dbgenArguments)
    : m_keyFile(m_dir.filePath(QStringLiteral("chave")))
    , m_keysFile(m_dir.filePath(QStringLiteral("chaves")))
    , m_databasePath(m_dir.filePath(QStringLiteral("ntr.db")))
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary directory");
        return;
    }
    QProcess dbgen;
    // Merging standard error into standard output lets readAll() below carry the program's error
    // text into m_problem.
    dbgen.setProcessChannelMode(QProcess::MergedChannels);
    dbgen.start(dbgenPath,
                QStringList{QStringLiteral("--db-name"), m_databasePath} + dbgenArguments);
    // Large data sets take time, hence ten minutes. The exit status is tested before the exit
    // code, which means nothing after a crash.
    if (!dbgen.waitForFinished(600000) || dbgen.exitStatus() != QProcess::NormalExit
        || dbgen.exitCode() != 0) {
        m_problem = QStringLiteral("ntr-dbgen failed: ") + QString::fromUtf8(dbgen.readAll());
        return;
    }

    QProcess issue;
    issue.setProcessChannelMode(QProcess::MergedChannels);
    issue.start(appServerPath,
                {QStringLiteral("--keys-file"), m_keysFile, QStringLiteral("--emitir-chave"),
                 QStringLiteral("NUTRI01"), m_keyFile});
    QFile keyFile(m_keyFile);
    // The key file is opened last, once the issuing process has ended with success and the file
    // can be complete.
    if (!issue.waitForFinished(30000) || issue.exitCode() != 0
        || !keyFile.open(QIODevice::ReadOnly)) {
        m_problem = QStringLiteral("cannot issue the key: ") + QString::fromUtf8(issue.readAll());
        return;
    }
    m_key = QString::fromLatin1(keyFile.readAll().trimmed());
    m_appServerPath = appServerPath;
    start(0);
}

// The copied paths lie in the temporary directory of sharedWith, which must therefore outlive this
// object. The log and audit trail go to this object's own directory. A problem in sharedWith is
// inherited and no server is started.
AppServerProcess::AppServerProcess(const QString &appServerPath, const AppServerProcess &sharedWith)
    : m_key(sharedWith.m_key)
    , m_keyFile(sharedWith.m_keyFile)
    , m_keysFile(sharedWith.m_keysFile)
    , m_databasePath(sharedWith.m_databasePath)
    , m_problem(sharedWith.m_problem)
    , m_appServerPath(appServerPath)
{
    if (m_problem.isEmpty())
        start(0);
}

void AppServerProcess::start(int port)
{
    // Append keeps the log written before a kill() when restart() opens the same file again.
    m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.err")), QIODevice::Append);
    // Port 0 lets the system choose a free port; restart() passes the earlier number instead.
    m_server.start(m_appServerPath,
                   {QStringLiteral("--port"), QString::number(port), QStringLiteral("--keys-file"),
                    m_keysFile, QStringLiteral("--threads"), QStringLiteral("2"),
                    QStringLiteral("--audit"), m_dir.filePath(QStringLiteral("auditoria.log")),
                    QStringLiteral("--db-name"), m_databasePath});
    QString seen;
    m_port = waitForListeningPort(m_server, seen);
    if (m_port > 0)
        return;
    m_problem = QStringLiteral("ntr-appserver did not start: ") + seen;
}

void AppServerProcess::kill()
{
    // m_port is left as it was, because restart() needs it. Waiting for the end matters: a
    // QProcess that is still running cannot be started again.
    m_server.kill();
    m_server.waitForFinished(10000);
}

bool AppServerProcess::restart()
{
    start(m_port);
    return available();
}

QString AppServerProcess::issueGatewayKey(const QString &name)
{
    // The name becomes part of the file name, so "web" gives "chave-web" and different names do
    // not overwrite each other.
    const QString keyFile = m_dir.filePath(QStringLiteral("chave-") + name);
    QProcess issue;
    issue.setProcessChannelMode(QProcess::MergedChannels);
    issue.start(m_appServerPath, {QStringLiteral("--keys-file"), m_keysFile,
                                  QStringLiteral("--emitir-chave-gateway"), name, keyFile});
    if (!issue.waitForFinished(30000) || issue.exitCode() != 0)
        return {};
    return keyFile;
}

QString AppServerProcess::auditTrail() const
{
    QFile file(m_dir.filePath(QStringLiteral("auditoria.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString AppServerProcess::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("server.err")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

AppServerProcess::~AppServerProcess()
{
    // The server gets 10 s to end in order before it is killed. This runs before the members are
    // destroyed, so the temporary directory still exists while the server shuts down.
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(10000))
        m_server.kill();
}

QByteArray AppServerProcess::hostSettings(const QString &reportsDirectory) const
{
    // The port fills %1 first; the three texts then go in together, so a percent sign inside one
    // path is not taken for a placeholder. The chave entry holds the path of the key file, not the
    // key.
    return QStringLiteral("[contexto]\noperador=NUTRI01\nfilial=0001\n"
                          "[servidor]\nhost=127.0.0.1\nporta=%1\nchave=%2\n"
                          "[banco]\ndriver=QSQLITE\nnome=%3\n"
                          "[relatorios]\ndiretorio=%4\n[regional]\nlocale=pt_BR\n")
        .arg(m_port)
        .arg(m_keyFile, m_databasePath, reportsDirectory)
        .toUtf8();
}

long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   20480 kB" loses its six-character label, is trimmed to "20480 kB"
    // and yields 20480.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace ntr::test
