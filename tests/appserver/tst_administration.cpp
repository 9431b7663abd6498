/*
 * Runs the ntr-appserver program as a child process and judges it from outside: by exit status, by
 * the text it prints, by the files and database rows it leaves, and by the HTTP replies of a
 * running server. One-shot commands go through one helper that blocks until the program ends, and
 * two further helpers open SQLite files directly, so results are checked without the program's own
 * reading code. Tests that change keys, or that need a server under load, start a server of their
 * own, while the import and export tests share one server per backend and ask it for separate
 * databases. Tests of start-up behaviour launch the program themselves, wait for its first output
 * and end it before they look at its files.
 */
#include "serverfixture.h"

#include "database/schema.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What one run of the program left behind. A code of 0 or more is the program's own exit status.
struct Finished
{
    // Stays -1 when the run timed out, never started or ended by a crash, so it matches none of
    // the statuses 0, 1 and 2 the tests expect.
    int code = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects both output channels. It blocks the caller, so it suits
// commands that finish by themselves and a server that is expected to refuse to start.
Finished appServer(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(NTR_APPSERVER_PATH), arguments);
    Finished run;
    // Also false when the program could not be started at all, so "did not end" covers a wrong
    // NTR_APPSERVER_PATH as well as a run longer than 60 seconds.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Reaps the killed process before the QProcess is destroyed, which must not happen while
        // it still runs.
        process.waitForFinished();
        run.err = QStringLiteral("did not end");
        return run;
    }
    // exitCode() has a meaning only after a normal exit.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

/** One value of a statement on the SQLite file at path. */
QVariant valueIn(const QString &path, const QString &statement)
{
    // Declared outside the inner block because it must outlive the connection. The block ends the
    // lives of the QSqlDatabase and the QSqlQuery before removeDatabase(), which Qt requires to
    // release the connection properly.
    QVariant value;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_admin"));
        db.setDatabaseName(path);
        // Read-only, so looking at a path cannot create an empty SQLite file there or change the
        // database under test.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next())
                value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_admin"));
    // Invalid when the file did not open, the statement failed or it gave no row; toInt() turns an
    // invalid value into 0 and toString() into an empty text.
    return value;
}

// Runs one statement that changes the SQLite file at path, to put a database into a state the
// program is then run on. It returns void because the ASSERT macros need that; a failed one leaves
// this helper only, and the calling test goes on. It shares its connection name with valueIn(), so
// the two must not be nested.
void execIn(const QString &path, const QString &statement)
{
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_admin"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_admin"));
}

// A call without parameters, sent where only the HTTP status matters: 200 when the key is
// accepted, 401 when it is not.
const QByteArray tipoLaudo = R"({"jsonrpc":"2.0","id":1,"method":"GetTipoLaudo","params":[]})";
const QString rdm = QStringLiteral("Ntr60000.rdmFichEtiq");

// One refused command line.
struct BadLine
{
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores, as GoogleTest asks.
    const char *name;
    QStringList arguments;
};

// Empty: it only ties the parameter type to a suite name of its own.
class BadCommandLine : public ::testing::TestWithParam<BadLine>
{
};

// A command line the program cannot follow ends with status 2, so a script tells it from a
// failure of the work itself (1).
TEST_P(BadCommandLine, ExitsWithStatusTwo)
{
    // The message must also carry the program's name as its prefix, and on the error channel, so
    // that output piped elsewhere stays free of it.
    const Finished run = appServer(GetParam().arguments);
    EXPECT_EQ(run.code, 2) << qPrintable(run.err);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("ntr-appserver: "))) << qPrintable(run.err);
}

// The files "a" and "b" need not exist, since the line has to be refused for its form: looking for
// them first would end in a failure of the work, status 1. 70000 lies above 65535, the highest TCP
// port. --permitir lacks the branch after the operator, --demo lacks --criar-banco, and
// --listar-chaves lacks --arquivo-chaves.
INSTANTIATE_TEST_SUITE_P(
    Administration,
    BadCommandLine,
    ::testing::Values(
        BadLine{"UnknownOption", {QStringLiteral("--porta-errada"), QStringLiteral("1")}},
        BadLine{"PortOutOfRange", {QStringLiteral("--banco-porta"), QStringLiteral("70000")}},
        BadLine{"PortZero", {QStringLiteral("--db-port"), QStringLiteral("0")}},
        BadLine{"TwoActions",
                {QStringLiteral("--importar"), QStringLiteral("a"), QStringLiteral("--backup"),
                 QStringLiteral("b")}},
        BadLine{"MissingWord", {QStringLiteral("--permitir"), QStringLiteral("NUTRI01")}},
        BadLine{"WordTooMany",
                {QStringLiteral("--importar"), QStringLiteral("a"), QStringLiteral("b")}},
        BadLine{"DemoAlone", {QStringLiteral("--demo")}},
        BadLine{"KeysWithoutTheirFile", {QStringLiteral("--listar-chaves")}}),
    [](const ::testing::TestParamInfo<BadLine> &info) { return info.param.name; });

TEST(Administration, TellsItsVersionUnderBothNames)
{
    // NTR_VERSION is a string literal that the compiler joins to the program's name, so the output
    // has to be exactly that one line; trimmed() drops the line end.
    for (const QString &option : {QStringLiteral("--versao"), QStringLiteral("--version")}) {
        const Finished run = appServer({option});
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out.trimmed(), QStringLiteral("ntr-appserver " NTR_VERSION));
    }
}

// A new key for an operator works beside the old one until the old one is revoked by its id.
TEST(Administration, ANewKeyWorksBesideTheOldUntilTheOldIsRevokedByItsId)
{
    // A server of its own rather than the one from serverFor(), because revoking RECEP02's key
    // would spoil it for the tests that share that server.
    RunningServer server(Backend::SQLite);
    ASSERT_TRUE(server.available()) << qPrintable(server.whyUnavailable());
    const QStringList keys{QStringLiteral("--arquivo-chaves"), server.keysFile()};
    const Finished listed = appServer(keys + QStringList{QStringLiteral("--listar-chaves")});
    ASSERT_EQ(listed.code, 0) << qPrintable(listed.err);
    QString oldId;
    // The blanks around the code keep it from matching inside a longer word. The id is the text
    // before the line's first blank.
    for (const QString &line : listed.out.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral(" RECEP02 ")))
            oldId = line.section(QLatin1Char(' '), 0, 0);
    // Also stops the test when no line named RECEP02, as oldId would then have size 0.
    ASSERT_EQ(oldId.size(), 12) << qPrintable(listed.out);
    EXPECT_TRUE(listed.out.contains(QStringLiteral("gateway")));
    EXPECT_TRUE(listed.out.contains(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));

    const QString newKeyFile = server.path(QStringLiteral("recep-nova.chave"));
    ASSERT_EQ(appServer(keys
                        + QStringList{QStringLiteral("--emitir-chave"), QStringLiteral("RECEP02"),
                                      newKeyFile})
                  .code,
              0);
    QFile file(newKeyFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The line end must go: a header value cannot contain one.
    const std::string newBearer = "Bearer " + file.readAll().trimmed().toStdString();
    const std::string oldBearer = server.bearer(QStringLiteral("RECEP02"));
    // The key file was changed by another process while the server kept running; the pause gives
    // the server time to take up the change. The same holds after the revocation below.
    QThread::msleep(1000);
    // With the operator left empty no operator header is sent, so the key alone has to say who is
    // calling.
    EXPECT_EQ(server.post(rdm, tipoLaudo, QString(), oldBearer).status, 200);
    EXPECT_EQ(server.post(rdm, tipoLaudo, QString(), newBearer).status, 200);

    const Finished revoked
        = appServer(keys + QStringList{QStringLiteral("--revogar-chave"), oldId});
    ASSERT_EQ(revoked.code, 0) << qPrintable(revoked.err);
    // Exactly one, so the id took away the old key and not both keys of the operator.
    EXPECT_EQ(revoked.out.count(QStringLiteral("revogada")), 1) << qPrintable(revoked.out);
    QThread::msleep(1000);
    EXPECT_EQ(server.post(rdm, tipoLaudo, QString(), oldBearer).status, 401);
    EXPECT_EQ(server.post(rdm, tipoLaudo, QString(), newBearer).status, 200);
    // An id already revoked is a failure of the work, not a badly formed command line, hence 1 and
    // not 2.
    EXPECT_EQ(appServer(keys + QStringList{QStringLiteral("--revogar-chave"), oldId}).code, 1);
}

// The copy is taken while eight clients keep reading, and is a whole database of its own.
TEST(Administration, ABackupTakenWhileEightClientsReadIsWholeAndOpens)
{
    RunningServer server(Backend::SQLite);
    ASSERT_TRUE(server.available()) << qPrintable(server.whyUnavailable());
    std::atomic<bool> stop{false};
    // Atomic because the eight client threads add to these counters while the main thread reads
    // them.
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    // This and body are captured by reference, so they have to stay alive until the threads are
    // joined. Taking the key here once also spares the threads from reading the fixture's key map.
    const std::string bearer = server.bearer();
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"GetDados","params":)"
                            R"(["0001","000000000004","01/01/2024","31/12/2026"]})";
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] {
            // One client per thread gives eight separate connections.
            httplib::Client client("127.0.0.1", server.port());
            const httplib::Headers headers{{"Authorization", bearer}};
            while (!stop) {
                const auto result
                    = client.Post("/rpc/Ntr60000.rdmFichEtiq", headers, body.constData(),
                                  size_t(body.size()), "application/json");
                (result && result->status == 200 ? answered : failed)++;
            }
        });
    // Waits for 16 answers, two per client on average, so that the reading is well under way when
    // the backup starts.
    while (answered < 16)
        QThread::msleep(10);
    const QString copy = server.path(QStringLiteral("copia.db"));
    const Finished backup
        = appServer({QStringLiteral("--banco-nome"), server.path(QStringLiteral("demo.db")),
                     QStringLiteral("--backup"), copy});
    // Taken the moment the backup has ended. The count must have grown 200 ms later, which shows
    // that the server still answers after the copy.
    const int answeredDuring = answered;
    QThread::msleep(200);
    stop = true;
    // Joined before the first ASSERT below: a failed one returns from the test, and destroying a
    // thread that is still joinable ends the whole test program.
    for (std::thread &client : clients)
        client.join();
    ASSERT_EQ(backup.code, 0) << qPrintable(backup.err);
    EXPECT_EQ(failed, 0);
    EXPECT_GT(answered, answeredDuring);
    EXPECT_EQ(valueIn(copy, QStringLiteral("PRAGMA integrity_check")).toString(),
              QStringLiteral("ok"));
    // The clients only read, so the source's counts are the same now as when the copy was taken.
    for (const QString &table :
         {QStringLiteral("CONSPACI"), QStringLiteral("PACIENTE"), QStringLiteral("LAUDPACI")})
        EXPECT_EQ(valueIn(copy, QStringLiteral("SELECT COUNT(*) FROM ") + table),
                  valueIn(server.path(QStringLiteral("demo.db")),
                          QStringLiteral("SELECT COUNT(*) FROM ") + table))
            << table.toStdString();
    // Never over an existing file.
    EXPECT_EQ(appServer({QStringLiteral("--banco-nome"), server.path(QStringLiteral("demo.db")),
                         QStringLiteral("--backup"), copy})
                  .code,
              1);
}

// Operators and the branches they may use, without SQL.
TEST(Administration, OperatorsAndTheirBranchesFromTheCommandLine)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("clinica.db"));
    ASSERT_EQ(appServer({QStringLiteral("--criar-banco"), db, QStringLiteral("--demo")}).code, 0);
    // Options that choose the database, put before each action below.
    const QStringList on{QStringLiteral("--banco-nome"), db};
    Finished run
        = appServer(on
                    + QStringList{QStringLiteral("--operador"), QStringLiteral("NUTRI09"),
                                  QStringLiteral("Júlia Andrade"), QStringLiteral("CRN-3 7001")});
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
    EXPECT_EQ(valueIn(db, QStringLiteral("SELECT NRCRNNUTRICI FROM OPERADOR WHERE CDOPERADOR = "
                                         "'NUTRI09'")),
              QStringLiteral("CRN-3 7001"));
    // The same code again with another name: the existing operator is updated rather than refused
    // as a duplicate. The third word is left out here, so it is optional.
    run = appServer(on
                    + QStringList{QStringLiteral("--operador"), QStringLiteral("NUTRI09"),
                                  QStringLiteral("Júlia Andrade Reis")});
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
    EXPECT_EQ(valueIn(db, QStringLiteral("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = "
                                         "'NUTRI09'")),
              QStringLiteral("Júlia Andrade Reis"));
    // Counts the rows for this one operator and branch: 1 after the two grants, 0 after the
    // denial.
    const QString count = QStringLiteral(
        "SELECT COUNT(*) FROM OPERFILI WHERE CDOPERADOR = 'NUTRI09' AND CDFILIAL = '0002'");
    // Granting what is already granted succeeds as well and must not add a second row.
    for (int twice = 0; twice < 2; ++twice)
        ASSERT_EQ(appServer(on
                            + QStringList{QStringLiteral("--permitir"), QStringLiteral("NUTRI09"),
                                          QStringLiteral("0002")})
                      .code,
                  0);
    EXPECT_EQ(valueIn(db, count).toInt(), 1);
    ASSERT_EQ(appServer(on
                        + QStringList{QStringLiteral("--negar"), QStringLiteral("NUTRI09"),
                                      QStringLiteral("0002")})
                  .code,
              0);
    EXPECT_EQ(valueIn(db, count).toInt(), 0);
    run = appServer(on
                    + QStringList{QStringLiteral("--permitir"), QStringLiteral("NUTRI09"),
                                  QStringLiteral("0077")});
    // The words are complete, so this is not the status 2 of a bad command line: the branch is
    // found missing only when the database is asked.
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Filial 0077 não cadastrada")))
        << qPrintable(run.err);
    // A code no key could be issued under is refused before it is written.
    run = appServer(on
                    + QStringList{QStringLiteral("--operador"), QStringLiteral("ANA SOUZA"),
                                  QStringLiteral("Ana")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Código de operador inválido")))
        << qPrintable(run.err);
    run = appServer(on
                    + QStringList{QStringLiteral("--permitir"), QStringLiteral("NINGUEM"),
                                  QStringLiteral("0001")});
    EXPECT_TRUE(run.err.contains(QStringLiteral("Operador NINGUEM não cadastrado")))
        << qPrintable(run.err);
}

// The server brings a database of the first schema up to date when it starts, after a copy of
// it; a database newer than the program is refused.
TEST(Administration, TheServerUpgradesAnOlderDatabaseAfterACopyAndRefusesANewerOne)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("antigo.db"));
    ASSERT_EQ(appServer({QStringLiteral("--criar-banco"), db, QStringLiteral("--demo")}).code, 0);
    // The first schema had no version table. Dropping it from a new database is enough for the
    // server to take the file for version 1, as the copy's name and the log line checked below
    // show.
    execIn(db, QStringLiteral("DROP TABLE NTRVERSAO"));
    const QString keys = dir.filePath(QStringLiteral("chaves"));
    ASSERT_EQ(appServer({QStringLiteral("--arquivo-chaves"), keys, QStringLiteral("--emitir-chave"),
                         QStringLiteral("NUTRI01"), dir.filePath(QStringLiteral("n.chave"))})
                  .code,
              0);
    // Used twice: for the start that upgrades and for the one that is refused. --porta accepts 0,
    // unlike the database port in BadCommandLine, so no port has to be known as free.
    const QStringList serve{QStringLiteral("--banco-nome"),
                            db,
                            QStringLiteral("--arquivo-chaves"),
                            keys,
                            QStringLiteral("--porta"),
                            QStringLiteral("0"),
                            QStringLiteral("--log"),
                            dir.filePath(QStringLiteral("log"))};
    QProcess server;
    server.start(QStringLiteral(NTR_APPSERVER_PATH), serve);
    ASSERT_TRUE(server.waitForStarted());
    // The first text on standard output is taken as the sign that start-up, the upgrade included,
    // is over. Ending the server earlier could cut the upgrade short.
    ASSERT_TRUE(server.waitForReadyRead(20000)) << server.readAllStandardError().toStdString();
    server.terminate();
    // The database and the log are read only once the process has gone and can no longer write to
    // them.
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(valueIn(db, QStringLiteral("SELECT NRVERSAO FROM NTRVERSAO")).toInt(),
              ntr::database::currentSchemaVersion);
    // The copy carries the version it was taken at, 1, not the one upgraded to. The asterisk
    // stands for the part of the name that the test does not fix.
    const QStringList copies
        = QDir(dir.path()).entryList({QStringLiteral("antigo.db.versao1-*.bak")});
    ASSERT_EQ(copies.size(), 1);
    // The version table must be missing from the copy, which proves it was taken before the
    // upgrade touched the file.
    EXPECT_EQ(valueIn(dir.filePath(copies.first()),
                      QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'NTRVERSAO'"))
                  .toInt(),
              0);
    QFile log(dir.filePath(QStringLiteral("log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("banco atualizado da versão 1 para a %1")
                                  .arg(ntr::database::currentSchemaVersion)));

    // Asked for alone, with nothing left to do.
    const Finished upToDate
        = appServer({QStringLiteral("--banco-nome"), db, QStringLiteral("--atualizar-banco")});
    EXPECT_EQ(upToDate.code, 0);
    EXPECT_TRUE(upToDate.out.contains(
        QStringLiteral("já está na versão %1").arg(ntr::database::currentSchemaVersion)))
        << qPrintable(upToDate.out);

    // 7 has to stay above currentSchemaVersion; once the schema gets that far, raise it here and
    // in the message expected below.
    execIn(db, QStringLiteral("UPDATE NTRVERSAO SET NRVERSAO = 7"));
    // The same arguments that served before must now end by themselves. If the server did start,
    // appServer() would kill it after 60 seconds and the code would be -1.
    const Finished newer = appServer(serve);
    EXPECT_EQ(newer.code, 1);
    EXPECT_TRUE(newer.err.contains(QStringLiteral("versão 7 do esquema, mais nova")))
        << qPrintable(newer.err);
}

} // namespace

namespace {

// The driver's own words come inside a sentence that names the server and what to check.
TEST(Administration, AnUnreachableDatabaseIsNamedWithWhatToCheck)
{
    // Port 1 on the local machine is expected to have no listener, so the connection fails at once
    // and no PostgreSQL has to be installed.
    const Finished run = appServer(
        {QStringLiteral("--driver"), QStringLiteral("QPSQL"), QStringLiteral("--banco-host"),
         QStringLiteral("127.0.0.1"), QStringLiteral("--banco-porta"), QStringLiteral("1"),
         QStringLiteral("--banco-usuario"), QStringLiteral("ntr"), QStringLiteral("--banco-nome"),
         QStringLiteral("clinica"), QStringLiteral("--operador"), QStringLiteral("X"),
         QStringLiteral("Fulano")});
    EXPECT_EQ(run.code, 1);
    // Checked piece by piece, because the driver's own text between and after them varies.
    for (const QString &part :
         {QStringLiteral("no servidor 127.0.0.1, porta 1, como o usuário ntr"),
          QStringLiteral("Confira se o PostgreSQL está no ar"),
          QStringLiteral("O driver respondeu:")})
        EXPECT_TRUE(run.err.contains(part)) << qPrintable(run.err);
}

} // namespace

namespace {

/** Every row of every table of the database, as text: equal when the content is. */
QString contentOf(const RunningServer::Database &database)
{
    // The connection options tell the backend: without --banco-porta it is an SQLite file,
    // otherwise the list entry after the option is the cluster's port.
    const qsizetype port = database.connection.indexOf(QStringLiteral("--banco-porta"));
    QStringList lines;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(port < 0 ? QStringLiteral("QSQLITE")
                                                             : QStringLiteral("QPSQL"),
                                                    QStringLiteral("tst_admin_content"));
        db.setDatabaseName(database.name);
        if (port >= 0) {
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(database.connection.at(port + 1).toInt());
            db.setUserName(QStringLiteral("postgres"));
        }
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        // Takes the table list from the program's schema code, so a table added there is compared
        // without a change here.
        for (const QString &table : ntr::database::schemaTables()) {
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM ") + table))
                << query.lastError().text().toStdString();
            while (query.next()) {
                QStringList values;
                for (int i = 0; i < query.record().count(); ++i)
                    values.append(query.value(i).toString());
                // The table's name in front keeps equal rows of two tables apart. A patient
                // becomes "PACIENTE:0001|000000000101|Helena Cristina Moraes|..." here.
                lines.append(table + QLatin1Char(':') + values.join(QLatin1Char('|')));
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_admin_content"));
    // The SELECT asks for no order and a database may return rows in any, so sorting makes two
    // equal contents equal texts.
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

// Runs each of its tests once per backend. The tests share the backend's server, so each asks
// newDatabase() for a different name.
class ClinicFolder : public ::testing::TestWithParam<Backend>
{
};

// The example folder goes into an empty database of either kind, and a second import of it
// changes nothing.
TEST_P(ClinicFolder, TheExampleImportsIntoAnEmptyDatabaseAndAgainChangesNothing)
{
    RunningServer &server = serverFor(GetParam());
    // Skips only when the PostgreSQL programs are not installed; a server that failed for another
    // reason falls through to the ASSERT and fails the test.
    if (!server.available() && server.skippable())
        GTEST_SKIP() << qPrintable(server.whyUnavailable());
    ASSERT_TRUE(server.available()) << qPrintable(server.whyUnavailable());
    const RunningServer::Database database = server.newDatabase(QStringLiteral("clinica_exemplo"));
    ASSERT_FALSE(database.name.isEmpty());
    const QStringList on
        = database.connection + QStringList{QStringLiteral("--banco-nome"), database.name};
    // --criar-banco takes the name as its own word, so --banco-nome, which is part of "on", is
    // left out.
    Finished run = appServer(database.connection
                             + QStringList{QStringLiteral("--criar-banco"), database.name});
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
    // Without --demo the new database has tables but no rows. The query on each table inside
    // contentOf() also shows that the table exists.
    const QString empty = contentOf(database);
    EXPECT_TRUE(empty.isEmpty()) << qPrintable(empty);
    run = appServer(
        on + QStringList{QStringLiteral("--importar"), QStringLiteral(NTR_EXAMPLE_IMPORT_DIR)});
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.out.contains(QStringLiteral("CONSPACI.csv: 4 linha(s)")))
        << qPrintable(run.out);
    const QString once = contentOf(database);
    EXPECT_TRUE(once.contains(
        QStringLiteral("PACIENTE:0001|000000000101|Helena Cristina Moraes|F|1975-03-14")))
        << qPrintable(once.left(2000));
    run = appServer(
        on + QStringList{QStringLiteral("--importar"), QStringLiteral(NTR_EXAMPLE_IMPORT_DIR)});
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
    // Compares the content rather than counts, so a row that was doubled, lost or altered by the
    // second import would show.
    EXPECT_EQ(contentOf(database), once);
}

// An export of the demo database, every table and every awkward value of it (long texts,
// blanks at the end, line breaks, many decimals), imported into an empty database gives the
// same content and exports to the same files.
TEST_P(ClinicFolder, AnExportImportedIntoAnEmptyDatabaseGivesTheSameContent)
{
    RunningServer &server = serverFor(GetParam());
    if (!server.available() && server.skippable())
        GTEST_SKIP() << qPrintable(server.whyUnavailable());
    ASSERT_TRUE(server.available()) << qPrintable(server.whyUnavailable());
    const RunningServer::Database copy = server.newDatabase(QStringLiteral("clinica_copia"));
    ASSERT_FALSE(copy.name.isEmpty());
    // The running server's own database: the file demo.db, or the database "postgres" in the same
    // cluster as the copy, which is why the copy's connection options reach it too.
    const RunningServer::Database demo{GetParam() == Backend::SQLite
                                           ? server.path(QStringLiteral("demo.db"))
                                           : QStringLiteral("postgres"),
                                       copy.connection};
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("primeira"));
    const QString second = dir.filePath(QStringLiteral("segunda"));
    const auto on = [](const RunningServer::Database &database, const QStringList &action) {
        return database.connection + QStringList{QStringLiteral("--banco-nome"), database.name}
               + action;
    };
    Finished run = appServer(on(demo, {QStringLiteral("--exportar"), first}));
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
    ASSERT_EQ(
        appServer(copy.connection + QStringList{QStringLiteral("--criar-banco"), copy.name}).code,
        0);
    run = appServer(on(copy, {QStringLiteral("--importar"), first}));
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
    // Checked before the second export, so a fault of the import is told apart from one of the
    // export.
    EXPECT_EQ(contentOf(copy), contentOf(demo));
    run = appServer(on(copy, {QStringLiteral("--exportar"), second}));
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
    // Goes through the first export's names; one that the second export lacks fails to open and
    // stops the test.
    for (const QString &name : QDir(first).entryList(QDir::Files)) {
        QFile a(first + QLatin1Char('/') + name);
        QFile b(second + QLatin1Char('/') + name);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << qPrintable(name);
        // Compares bytes. EXPECT_TRUE around the comparison keeps whole files out of the failure
        // message.
        EXPECT_TRUE(a.readAll() == b.readAll()) << qPrintable(name);
    }
    // Never over a folder that already holds an export.
    EXPECT_EQ(appServer(on(copy, {QStringLiteral("--exportar"), second})).code, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         ClinicFolder,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             // Readable names in place of the numbers GoogleTest would give, so
                             // that one backend can be picked with a filter.
                             return info.param == Backend::SQLite ? std::string("SQLite")
                                                                  : std::string("PostgreSQL");
                         });

} // namespace

namespace {

// The log folder is set-group-ID adm: the log and the audit the server makes there belong to
// that group and its members read them, others do not.
TEST(Administration, LogsMadeInTheLogFolderAreReadableByItsGroupOnly)
{
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("log"));
    ASSERT_TRUE(QDir().mkpath(logs));
    const QByteArray folder = QFile::encodeName(logs);
    // A group other than the server's own, as adm is the service's: only the folder gives it.
    const group *adm = ::getgrnam("adm");
    // Skips when adm is missing, when it is already this process's group, since new files would
    // then get it even without the folder's help, or when chown is refused, as it is for an
    // ordinary user outside the group. The uid of -1 leaves the owner as it is.
    if (!adm || adm->gr_gid == ::getegid()
        || ::chown(folder.constData(), uid_t(-1), adm->gr_gid) != 0)
        GTEST_SKIP() << "no group adm this user can give the folder";
    // Copied out because getgrnam() returns storage that a later lookup may overwrite.
    const gid_t admGroup = adm->gr_gid;
    // The leading 2 is the set-group-ID bit, by which files made in the folder take its group. 750
    // gives the owner everything, the group reading and entering, and others nothing. It is set
    // explicitly because the mode mkpath() gives depends on the umask.
    ASSERT_EQ(::chmod(folder.constData(), 02750), 0);
    const QString db = dir.filePath(QStringLiteral("demo.db"));
    ASSERT_EQ(appServer({QStringLiteral("--criar-banco"), db}).code, 0);
    const QString keys = dir.filePath(QStringLiteral("chaves"));
    ASSERT_EQ(appServer({QStringLiteral("--arquivo-chaves"), keys, QStringLiteral("--emitir-chave"),
                         QStringLiteral("NUTRI01"), dir.filePath(QStringLiteral("n.chave"))})
                  .code,
              0);
    // A child inherits the umask at the moment it is started, so it is set just before start() and
    // put back straight after; it belongs to the whole test process and would otherwise affect
    // files made by later tests. A file requested with 0666 under 027 ends up as 0640.
    const mode_t umaskBefore = ::umask(027); // the service's UMask
    QProcess server;
    server.start(QStringLiteral(NTR_APPSERVER_PATH),
                 {QStringLiteral("--banco-nome"), db, QStringLiteral("--arquivo-chaves"), keys,
                  QStringLiteral("--porta"), QStringLiteral("0"), QStringLiteral("--log"),
                  logs + QStringLiteral("/ntr-appserver.log"), QStringLiteral("--auditoria"),
                  logs + QStringLiteral("/auditoria.log")});
    ::umask(umaskBefore);
    ASSERT_TRUE(server.waitForStarted());
    // The first output shows that start-up is over, so both files should exist before the server
    // is told to end.
    ASSERT_TRUE(server.waitForReadyRead(20000));
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
    for (const char *name : {"ntr-appserver.log", "auditoria.log"}) {
        // The word struct is needed because stat is also the name of the function called below.
        struct stat file
        {
        };
        const QByteArray path = folder + '/' + name;
        ASSERT_EQ(::stat(path.constData(), &file), 0) << name;
        EXPECT_EQ(file.st_gid, admGroup) << name;
        // The mask drops the file type bits that st_mode also holds. 0640 lets the owner read and
        // write and the group read, and shuts others out.
        EXPECT_EQ(file.st_mode & 0777, mode_t(0640)) << name;
    }
}

} // namespace
