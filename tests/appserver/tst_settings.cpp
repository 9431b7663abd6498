/*
 * Checks what parseCommandLine makes of a command line and of the configuration file it names. The
 * tests write small ini files into a temporary folder, pass their paths with --config, and compare
 * the resulting settings with the expected ones or expect ntr::Error. One test follows the places
 * of the audit and log files, the other the host, port and lag of the read replica. The first also
 * points XDG_DATA_HOME into its temporary folder and puts it back at the end, because the
 * environment belongs to the whole process.
 */
#include "appserver/settings.h"
#include "platform/host/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ntr::appserver::parseCommandLine;

// Started by hand from any folder, the server never writes its audit file into that folder.
TEST(ServerSettings, TheAuditFileLiesBesideTheConfigurationOrInTheUsersDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Kept for the end of the test. A null array means that the variable was not set at all, which
    // differs from set but empty.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("dados")).toUtf8());
    const QString plain = dir.filePath(QStringLiteral("servidor.ini"));
    const QString relative = dir.filePath(QStringLiteral("relativo.ini"));
    for (const auto &[path, body] :
         {std::pair{plain, QByteArray("[servidor]\nporta=0\n")},
          std::pair{
              relative,
              QByteArray("[log]\narquivo=logs/servidor.log\nauditoria=logs/auditoria.log\n")}}) {
        // The file object ends with each turn of the loop, which closes the file and flushes its
        // text before parseCommandLine reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    // Relative paths are resolved against the folder of the ini file: logs/auditoria.log is
    // expected inside dir. In the last case the path given with --audit is used as it stands, in
    // place of the default beside the ini file.
    const struct
    {
        const char *name;
        QStringList arguments;
        QString audit;
        QString log;
    } cases[] = {
        {"no configuration",
         {},
         dir.filePath(QStringLiteral("dados/ntr/ntr-appserver-auditoria.log")),
         QString()},
        {"configuration",
         {QStringLiteral("--config"), plain},
         dir.filePath(QStringLiteral("ntr-appserver-auditoria.log")),
         QString()},
        {"relative paths in the configuration",
         {QStringLiteral("--config"), relative},
         dir.filePath(QStringLiteral("logs/auditoria.log")),
         dir.filePath(QStringLiteral("logs/servidor.log"))},
        {"option",
         {QStringLiteral("--config"), plain, QStringLiteral("--audit"),
          QStringLiteral("/var/log/a.log")},
         QStringLiteral("/var/log/a.log"),
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The program's name takes the first place, as in argv, and the real arguments follow it.
        const auto command
            = parseCommandLine(QStringList{QStringLiteral("ntr-appserver")} + c.arguments);
        EXPECT_EQ(command.settings.auditFile.toStdString(), c.audit.toStdString());
        EXPECT_EQ(command.settings.logFile.toStdString(), c.log.toStdString());
    }
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}

// The replica is a PostgreSQL setting: on SQLite it would be silently ignored, so it is refused.
TEST(ServerSettings, TheReadReplicaIsReadForPostgreSqlAndRefusedForSqlite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *name;
        QByteArray ini;
        bool accepted;
        QString readHost;
        int readPort;
        // The lag is 30 when its key is absent, even without a replica, and the read port is then
        // 0. The refused cases carry zeros that are not compared.
        int maxLag;
    } cases[] = {
        {"no replica", "[banco]\ndriver=QPSQL\nnome=ntr\n", true, QString(), 0, 30},
        {"replica on the primary's port",
         "[banco]\ndriver=QPSQL\nnome=ntr\nhost=p\nhostLeitura=r\n", true, QStringLiteral("r"), 0,
         30},
        {"replica with its port and lag",
         "[banco]\ndriver=QPSQL\nnome=ntr\nhostLeitura=r\nportaLeitura=5433\natrasoMaximo=5\n",
         true, QStringLiteral("r"), 5433, 5},
        {"replica on SQLite", "[banco]\ndriver=QSQLITE\nnome=a.db\nhostLeitura=r\n", false,
         QString(), 0, 0},
        {"negative lag", "[banco]\ndriver=QPSQL\nnome=ntr\nhostLeitura=r\natrasoMaximo=-1\n", false,
         QString(), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("servidor.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.ini);
        // The object lives on to the end of the turn while the parser opens the same path, so text
        // still in its buffer would be missing from what is read.
        file.close();
        const QStringList arguments{QStringLiteral("ntr-appserver"), QStringLiteral("--config"),
                                    path};
        if (!c.accepted) {
            EXPECT_THROW(parseCommandLine(arguments), ntr::Error);
            continue;
        }
        const auto settings = parseCommandLine(arguments).settings;
        EXPECT_EQ(settings.readHost.toStdString(), c.readHost.toStdString());
        EXPECT_EQ(settings.readPort, c.readPort);
        EXPECT_EQ(settings.maxLagSeconds, c.maxLag);
    }
}

} // namespace
