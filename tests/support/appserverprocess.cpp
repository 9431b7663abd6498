#include "tests/support/appserverprocess.h"

#include <QFile>
#include <QRegularExpression>

namespace ntr::test {

int waitForListeningPort(QProcess &server, QString &seen)
{
    static const QRegularExpression listening(QStringLiteral("ouvindo em 127\\.0\\.0\\.1:(\\d+)"));
    while (server.waitForReadyRead(20000)) {
        seen += QString::fromUtf8(server.readAllStandardOutput());
        const QRegularExpressionMatch match = listening.match(seen);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return 0;
}

AppServerProcess::AppServerProcess(const QString &appServerPath,
                                   const QString &dbgenPath,
                                   const QStringList &dbgenArguments)
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary directory");
        return;
    }
    const QString database = databasePath();
    QProcess dbgen;
    dbgen.setProcessChannelMode(QProcess::MergedChannels);
    dbgen.start(dbgenPath, QStringList{QStringLiteral("--db-name"), database} + dbgenArguments);
    if (!dbgen.waitForFinished(600000) || dbgen.exitStatus() != QProcess::NormalExit
        || dbgen.exitCode() != 0) {
        m_problem = QStringLiteral("ntr-dbgen failed: ") + QString::fromUtf8(dbgen.readAll());
        return;
    }

    const QString keys = m_dir.filePath(QStringLiteral("chaves"));
    QProcess issue;
    issue.setProcessChannelMode(QProcess::MergedChannels);
    issue.start(appServerPath,
                {QStringLiteral("--keys-file"), keys, QStringLiteral("--emitir-chave"),
                 QStringLiteral("NUTRI01"), keyFilePath()});
    QFile keyFile(keyFilePath());
    if (!issue.waitForFinished(30000) || issue.exitCode() != 0
        || !keyFile.open(QIODevice::ReadOnly)) {
        m_problem = QStringLiteral("cannot issue the key: ") + QString::fromUtf8(issue.readAll());
        return;
    }
    m_key = QString::fromLatin1(keyFile.readAll().trimmed());

    m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.err")));
    m_server.start(appServerPath,
                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--keys-file"),
                    keys, QStringLiteral("--threads"), QStringLiteral("2"),
                    QStringLiteral("--audit"), m_dir.filePath(QStringLiteral("auditoria.log")),
                    QStringLiteral("--db-name"), database});
    QString seen;
    m_port = waitForListeningPort(m_server, seen);
    if (m_port > 0)
        return;
    m_problem = QStringLiteral("ntr-appserver did not start: ") + seen;
}

AppServerProcess::~AppServerProcess()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(10000))
        m_server.kill();
}

} // namespace ntr::test
