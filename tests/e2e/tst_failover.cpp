// Two real application servers over one database, the host listing both: one is killed while
// ntr-host --batch assembles the records, and the sheet is written all the same.
#include "platform/data/clientdataset.h"
#include "tests/support/appserverprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;
using ntr::test::AppServerProcess;

// Exports a generated patient's records while the server in use is killed, then checks that none
// is missing. The first server creates the database and the second opens the same one; the INI
// file lists both ports in that order. The test polls the first server's log for the moment to
// kill, and both logs show afterwards who served what. This count both sizes the database and is
// the number of records expected.
constexpr int consultations = 500;

TEST(Failover, KillingTheServerInUseDuringTheAssemblyStillWritesEveryRecord)
{
    AppServerProcess first(QStringLiteral(NTR_APPSERVER_PATH), QStringLiteral(NTR_DBGEN_PATH),
                           {u"--patients"_s, u"1"_s, u"--consultations"_s,
                            QString::number(consultations), u"--seed"_s, u"7"_s});
    ASSERT_TRUE(first.available()) << first.problem().toStdString();
    // Built from first, whose database it shares, so first must already be available.
    AppServerProcess second(QStringLiteral(NTR_APPSERVER_PATH), first);
    ASSERT_TRUE(second.available()) << second.problem().toStdString();

    QTemporaryDir dir;
    QFile ini(dir.filePath(u"ntr-host.ini"_s));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The two single arg() calls fill %1 and %2 with the ports. The last fills %3 to %5 in one
    // pass, so a percent sign in a path is not replaced again.
    ini.write(QStringLiteral("[contexto]\noperador=NUTRI01\nfilial=0001\n"
                             "[servidor]\nhost=127.0.0.1:%1,127.0.0.1:%2\nchave=%3\n"
                             "[banco]\ndriver=QSQLITE\nnome=%4\n"
                             "[relatorios]\ndiretorio=%5\n")
                  .arg(first.port())
                  .arg(second.port())
                  .arg(first.keyFilePath(), first.databasePath(), QStringLiteral(NTR_REPORTS_DIR))
                  .toUtf8());
    // Flushes the settings to disk before the host reads them.
    ini.close();

    const QString json = dir.filePath(u"registros.json"_s);
    QProcess batch;
    batch.start(QStringLiteral(NTR_HOST_PATH),
                {u"--batch"_s, u"--config"_s, ini.fileName(), u"--filial"_s, u"0001"_s,
                 u"--paciente"_s, u"000000000001"_s, u"--de"_s, u"01/01/2024"_s, u"--ate"_s,
                 u"31/12/2026"_s, u"--salvar-como"_s, json});
    ASSERT_TRUE(batch.waitForStarted());

    // The first server of the list serves until the assembly's per-consultation calls show in
    // its log; then it dies under the batch.
    QElapsedTimer waited;
    waited.start();
    while (!first.log().contains(u"GetExamReal"_s) && batch.state() == QProcess::Running
           && waited.elapsed() < 60000)
        batch.waitForFinished(5);
    // A batch that is already over would make the kill prove nothing.
    ASSERT_EQ(batch.state(), QProcess::Running) << "the batch ended before the kill";
    first.kill();

    ASSERT_TRUE(batch.waitForFinished(120000));
    EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();

    ntr::ClientDataSet records;
    records.loadFromFile(json);
    EXPECT_EQ(records.recordCount(), consultations);
    // Fewer than 500 calls here and at least one on the second server show that the work changed
    // hands midway.
    const qsizetype firstServed = first.log().count(u"GetDadosRel"_s);
    const qsizetype secondServed = second.log().count(u"GetDadosRel"_s);
    EXPECT_LT(firstServed, consultations) << "the first server was killed after the assembly";
    EXPECT_GT(secondServed, 0);
}

} // namespace
