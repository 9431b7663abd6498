/*
 * Checks how parseCommandLine turns an INI file and command-line arguments into server settings.
 * The first test walks serverSettingTable(), gets a good and a bad sample for each entry from
 * samplesFor, and feeds them through an INI file written by parsedIni and, where the entry has an
 * option, as an argument too. The other tests pin single rules: how the proxy list is split, where
 * the audit and log paths land, and which replica settings are accepted. Each test writes its
 * files into its own temporary directory; the audit test also changes the process environment and
 * puts it back at its end.
 */
#include "appserver/settings.h"
#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ntr::appserver::parseCommandLine;
using ntr::appserver::serverSettingTable;
using ntr::appserver::SettingSpec;

/** A value the setting takes, and one it refuses (none for free text). */
std::pair<QString, QString> samplesFor(const SettingSpec &spec)
{
    // The limits come from the entry itself: a maximum of 100 gives "100" and "101", so the
    // refused sample is the first number past the range. The lower bound is not tried here.
    if (std::holds_alternative<SettingSpec::NumberField>(spec.field))
        return {QString::number(spec.maximum), QString::number(spec.maximum + 1)};
    if (std::holds_alternative<SettingSpec::BooleanField>(spec.field))
        return {QStringLiteral("true"), QStringLiteral("talvez")};
    // The empty second sample tells the caller there is nothing to refuse, and it skips those
    // checks. The good one has no space after the comma because it is compared, character for
    // character, with what valueText gives back.
    if (std::holds_alternative<SettingSpec::ListField>(spec.field))
        return {QStringLiteral("10.0.0.1,10.0.0.2"), QString()};
    // The one text with a fixed set of values.
    if (QLatin1String(spec.key) == QLatin1String("banco/driver"))
        return {QStringLiteral("QPSQL"), QStringLiteral("QODBC")};
    return {QStringLiteral("valor-de-teste"), QString()};
}

/** ini parsed from a file of its own: QSettings keeps what it read of a path. */
ntr::appserver::CommandLine parsedIni(const QTemporaryDir &dir, const QByteArray &ini)
{
    // The counter is static, so it runs on across all the tests of the process: servidor-1.ini,
    // servidor-2.ini and so on, with no number used twice.
    static int written = 0;
    const QString path = dir.filePath(QStringLiteral("servidor-%1.ini").arg(++written));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(ini);
    // QFile buffers its writes, so the file has to be closed before the parser opens the same path
    // by name, or it could read an empty or partial file.
    file.close();
    return parseCommandLine({QStringLiteral("ntr-appserver"), QStringLiteral("--config"), path});
}

// Each setting is read from the INI file under its key and from the command line under its
// option, checked against its range, and listed by --help: all from the one table.
TEST(ServerSettings, EverySettingOfTheTableIsReadCheckedAndListed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString help
        = parseCommandLine({QStringLiteral("ntr-appserver"), QStringLiteral("--help")}).helpText;
    // These two sets catch duplicates: a second entry with the same key or the same option finds
    // it already inserted.
    QSet<QString> keys;
    QSet<QString> options;
    for (const SettingSpec &spec : serverSettingTable()) {
        const QString key = QString::fromLatin1(spec.key);
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(keys.contains(key));
        keys.insert(key);
        EXPECT_TRUE(help.contains(QLatin1Char('[') + key + QLatin1Char(']')));

        const auto [good, bad] = samplesFor(spec);
        // The key is split at its first slash: "banco/driver" gives the section "banco" and the
        // name "driver". A further slash would stay in the name.
        const QString section = key.section(QLatin1Char('/'), 0, 0);
        const QString name = key.section(QLatin1Char('/'), 1);
        // On PostgreSQL, so that the replica's settings are taken too.
        auto iniWith = [&](const QString &value) {
            // For a key of banco the section header comes twice, and the test needs both read as
            // one section with the later line deciding. The refused driver sample gives
            // driver=QPSQL and then driver=QODBC, and the second must be the one that counts.
            QByteArray text = "[banco]\ndriver=QPSQL\n";
            text += "[" + section.toUtf8() + "]\n" + name.toUtf8() + "=" + value.toUtf8() + "\n";
            return text;
        };
        // A relative path in the INI file is taken from that file's folder, so "valor-de-teste" is
        // expected as a path inside dir. Given as an option below, the same text is expected back
        // unchanged.
        const QString expected = spec.besideConfig ? dir.filePath(good) : good;
        EXPECT_EQ(spec.valueText(parsedIni(dir, iniWith(good)).settings).toStdString(),
                  expected.toStdString());
        if (!bad.isEmpty()) {
            // EXPECT_THROW would not let the message be examined, and the message must name the
            // key or the refused value. ADD_FAILURE does not return, so the remaining entries are
            // still checked.
            try {
                parsedIni(dir, iniWith(bad));
                ADD_FAILURE() << "accepted " << bad.toStdString();
            } catch (const ntr::Error &e) {
                EXPECT_TRUE(e.message().contains(key) || e.message().contains(bad)) << e.what();
            }
        }
        if (!spec.option)
            continue;
        const QString option = QStringLiteral("--") + QLatin1String(spec.option);
        EXPECT_FALSE(options.contains(option));
        options.insert(option);
        EXPECT_TRUE(help.contains(option));
        const QStringList base = {QStringLiteral("ntr-appserver"), QStringLiteral("--driver"),
                                  QStringLiteral("QPSQL")};
        EXPECT_EQ(spec.valueText(parseCommandLine(base + QStringList{option, good}).settings)
                      .toStdString(),
                  good.toStdString());
        if (!bad.isEmpty()) {
            // A bad option has to raise CommandLineError in particular, while a bad INI value is
            // only required to raise some ntr::Error.
            EXPECT_THROW(parseCommandLine(base + QStringList{option, bad}),
                         ntr::appserver::CommandLineError);
        }
        // The English name scripts were written with still works.
        if (spec.alias) {
            const QString alias = QStringLiteral("--") + QLatin1String(spec.alias);
            EXPECT_TRUE(help.contains(alias));
            EXPECT_EQ(spec.valueText(parseCommandLine(base + QStringList{alias, good}).settings)
                          .toStdString(),
                      good.toStdString());
        }
    }
    // The loop only checks entries that exist, so a table that had lost these two would still pass
    // it.
    for (const char *added : {"servidor/maxConexoesPorEndereco", "servidor/proxiesConfiaveis"})
        EXPECT_TRUE(keys.contains(QLatin1String(added))) << added;
}

TEST(ServerSettings, TrustedProxiesAreReadAsAListHoweverTheyAreSpaced)
{
    QTemporaryDir dir;
    // QSettings splits an unquoted value at its commas and returns a list, but hands over a quoted
    // one as a single string, so both shapes have to end as the same two entries. The third line
    // adds empty items, which must be dropped.
    for (const QByteArray &line : {QByteArray("proxiesConfiaveis=127.0.0.1, 10.0.0.0/24"),
                                   QByteArray("proxiesConfiaveis=\"127.0.0.1,10.0.0.0/24\""),
                                   QByteArray("proxiesConfiaveis=127.0.0.1,,10.0.0.0/24,")}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(parsedIni(dir, "[servidor]\n" + line + "\n").settings.trustedProxies,
                  QStringList({QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.0/24")}));
    }
}

// Started by hand from any folder, the server never writes its audit file into that folder.
TEST(ServerSettings, TheAuditFileLiesBesideTheConfigurationOrInTheUsersDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A null array means the variable was not set, which differs from set but empty; the end of
    // the test relies on this to choose between unsetting and restoring.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // With no configuration the audit path falls back to the user's data folder, so this keeps the
    // first case inside the temporary directory.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("dados")).toUtf8());
    const QString plain = dir.filePath(QStringLiteral("servidor.ini"));
    const QString relative = dir.filePath(QStringLiteral("relativo.ini"));
    for (const auto &[path, body] :
         {std::pair{plain, QByteArray("[servidor]\nporta=0\n")},
          std::pair{
              relative,
              QByteArray("[log]\narquivo=logs/servidor.log\nauditoria=logs/auditoria.log\n")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    // The two paths differ when nothing names them: the audit file still gets a default place,
    // while the log path stays empty.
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
        const auto command
            = parseCommandLine(QStringList{QStringLiteral("ntr-appserver")} + c.arguments);
        EXPECT_EQ(command.settings.auditFile.toStdString(), c.audit.toStdString());
        EXPECT_EQ(command.settings.logFile.toStdString(), c.log.toStdString());
    }
    // The loop above uses EXPECT, which does not return, so a case that fails still reaches this
    // point and later tests find the environment as it was.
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
    // A read port of 0 means none was given, even with a replica host set, and 30 is the lag when
    // atrasoMaximo is absent. The refused rows never reach the comparisons, so their last three
    // values are fillers.
    const struct
    {
        const char *name;
        QByteArray ini;
        bool accepted;
        QString readHost;
        int readPort;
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
