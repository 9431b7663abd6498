// ntr-appserver under a hostile or careless network and operator: keys that belong to one
// operator, heads judged before bodies, connections that idle or crawl, signals, log rotation,
// a full disk, a database that goes away, and JSON-RPC ids kept as sent.
#include "rawhttp.h"
#include "serverfixture.h"

#include "appserver/calllog.h"
#include "tests/support/appserverprocess.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Runs the application server as a separate process and checks it from outside: HTTP replies, raw
// socket bytes, audit and log files, memory use and exit codes. Tests that leave the server as
// they found it take it by reference from serverFor, while those that revoke keys, stop the
// process, rename its journals or change its limits start their own through ownServer or
// serverWith. Two journal tests drive CallLog inside the test process instead, because they alter
// that process's umask or file size limit. Journals are read back from disk, with
// linesOnceContaining where a log line may arrive later than the reply it belongs to.
const QString rdm = QStringLiteral("Ntr60000.rdmFichEtiq");

// Positional parameters of GetPaciente: the branch, then a fixed patient number, so that between
// two calls only the branch can change the outcome.
QJsonArray patientArgs(const char *branch)
{
    return {QString::fromLatin1(branch), QStringLiteral("000000000001")};
}

// A reply without an error yields an empty string, because a missing JSON key reads as undefined
// and converts to empty text. Callers comparing with a message therefore fail normally instead of
// crashing.
QString errorMessage(const Reply &reply)
{
    return reply.body[QStringLiteral("error")][QStringLiteral("message")].toString();
}

// Reads the file afresh at each call. Empty parts are dropped, so the newline ending the last line
// adds no entry and size() is the number of lines written. A file that cannot be opened gives an
// empty list.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

/** The lines of path once one contains text, waiting up to 3 s for the log's flush. */
QStringList linesOnceContaining(const QString &path, const QString &text)
{
    for (int i = 0; i < 30; ++i) {
        const QStringList lines = linesOf(path);
        if (lines.join(QLatin1Char('\n')).contains(text))
            return lines;
        QThread::msleep(100);
    }
    // The wait is over without the text: the lines found are returned as they are, so a list that
    // is not empty does not prove that the text arrived.
    return linesOf(path);
}

// The caller owns the server, and nothing done to it reaches the other tests. A fatal ASSERT
// cannot be used in a function that returns a value, so a failed start is only recorded here and
// each caller must assert available() again before going on.
std::unique_ptr<RunningServer> ownServer(const QStringList &arguments = {})
{
    auto server = std::make_unique<RunningServer>(Backend::SQLite, arguments);
    EXPECT_TRUE(server->available()) << qPrintable(server->whyUnavailable());
    return server;
}

/** Runs ntr-appserver with arguments to its end; returns exit code and standard error. */
std::pair<int, QString> runAppServer(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(NTR_APPSERVER_PATH), arguments);
    // Bounds a run that starts serving instead of ending. The second wait reaps the killed process
    // before QProcess is destroyed, and -1 equals none of the exit codes the callers expect (0, 1
    // or 2).
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("did not end")};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// Sends the same GetPaciente call with different keys, headers and branches, then reads the audit
// trail once for all of them. A key or header that is refused shows as HTTP 401, whereas a
// forbidden branch is HTTP 200 with a JSON-RPC error, so the table needs both a status and a
// message.
TEST(OperatorKeys, TheKeyNamesTheOperatorAndHisBranches)
{
    RunningServer &server = serverFor(Backend::SQLite);
    ASSERT_TRUE(server.available()) << qPrintable(server.whyUnavailable());
    struct Case
    {
        const char *why;
        // Operator whose key goes into the Authorization header. It need not be the one named in
        // X-Operador.
        QString keyOf;
        QString header; ///< X-Operador; empty: not sent
        const char *branch;
        int status;
        const char *error; ///< JSON-RPC error message; null: a result
    };
    // With NUTRI01's key the header may only repeat NUTRI01; naming RECEP02 is a 401. With WEB01's
    // key the header is required and chooses the operator whose branches count: NUTRI01 on 0002
    // gets a result, RECEP02 on 0002 gets the branch error, although key and branch are the same
    // in both rows.
    const Case cases[] = {
        {"own key, no header", QStringLiteral("NUTRI01"), QString(), "0001", 200, nullptr},
        {"own key, own code", QStringLiteral("NUTRI01"), QStringLiteral("NUTRI01"), "0002", 200,
         nullptr},
        {"NUTRI01's key acting as RECEP02", QStringLiteral("NUTRI01"), QStringLiteral("RECEP02"),
         "0001", 401, nullptr},
        {"a branch the key's operator may not use", QStringLiteral("NUTRI03"), QString(), "0001",
         200, "Operador sem permissão de acesso à filial."},
        {"RECEP02 on a branch of NUTRI01's", QStringLiteral("RECEP02"), QStringLiteral("RECEP02"),
         "0002", 200, "Operador sem permissão de acesso à filial."},
        {"key of an operator no longer registered", QStringLiteral("FANTASMA"), QString(), "0001",
         401, nullptr},
        {"no key at all", QStringLiteral("NINGUEM"), QStringLiteral("NUTRI01"), "0001", 401,
         nullptr},
        {"the gateway acting for NUTRI01", QStringLiteral("WEB01"), QStringLiteral("NUTRI01"),
         "0002", 200, nullptr},
        {"the gateway held to its operator's branches", QStringLiteral("WEB01"),
         QStringLiteral("RECEP02"), "0002", 200, "Operador sem permissão de acesso à filial."},
        {"the gateway without an operator", QStringLiteral("WEB01"), QString(), "0001", 401,
         nullptr},
        {"the gateway for an operator not registered", QStringLiteral("WEB01"),
         QStringLiteral("FANTASMA"), "0001", 401, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const QByteArray body
            = QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                        {QStringLiteral("id"), 3},
                                        {QStringLiteral("method"), QStringLiteral("GetPaciente")},
                                        {QStringLiteral("params"), patientArgs(c.branch)}})
                  .toJson(QJsonDocument::Compact);
        const Reply reply = server.post(rdm, body, c.header, server.bearer(c.keyOf));
        EXPECT_EQ(reply.status, c.status);
        // A 401 is judged by its status alone; the message and result checks below apply to calls
        // that got as far as a JSON-RPC answer.
        if (c.status != 200)
            continue;
        if (c.error)
            EXPECT_EQ(errorMessage(reply), QString::fromUtf8(c.error));
        else
            EXPECT_TRUE(reply.body.contains(QStringLiteral("result")));
    }

    // Every refusal is in the audit trail with the operator of the key and the address.
    const QStringList audit = linesOf(server.auditPath());
    // Each text starts at the operator column and runs on through address, method, branch, patient
    // and outcome. Calls refused for their key or header carry "-" for method, branch and patient,
    // while those of the unregistered FANTASMA still name the call. "NUTRI01 via WEB01" records
    // both the operator acted for and the key used.
    for (const char *expected :
         {"NUTRI03\t127.0.0.1\tGetPaciente\t0001\t000000000001\terro",
          "FANTASMA\t127.0.0.1\tGetPaciente\t0001\t000000000001\tHTTP 401",
          "NUTRI01\t127.0.0.1\t-\t-\t-\tHTTP 401: X-Operador RECEP02",
          "-\t127.0.0.1\t-\t-\t-\tHTTP 401: chave recusada",
          "NUTRI01\t127.0.0.1\tGetPaciente\t0002\t000000000001\tok",
          "NUTRI01 via WEB01\t127.0.0.1\tGetPaciente\t0002\t000000000001\tok",
          "RECEP02 via WEB01\t127.0.0.1\tGetPaciente\t0002\t000000000001\terro",
          "WEB01\t127.0.0.1\t-\t-\t-\tHTTP 401: X-Operador",
          "FANTASMA via WEB01\t127.0.0.1\tGetPaciente\t0001\t000000000001\tHTTP 401"})
        EXPECT_TRUE(audit.join(QLatin1Char('\n')).contains(QString::fromUtf8(expected)))
            << expected;
    // Six tabs make seven columns: one leading column and the six matched above. A field holding a
    // raw tab would shift the count.
    for (const QString &line : audit) {
        EXPECT_EQ(line.count(QLatin1Char('\t')), 6) << qPrintable(line);
        // substr(7) drops the seven characters of "Bearer ", leaving the bare key, so a key
        // written without its prefix would be found too.
        EXPECT_FALSE(line.contains(QString::fromStdString(server.bearer().substr(7))));
        EXPECT_FALSE(line.contains(QStringLiteral("Maria"))); // no clinical or personal data
    }
}

// Two further runs of the program change the keys file while the server is up. The test sends the
// server no signal, so it has to notice the change by itself.
TEST(OperatorKeys, RevokedOrIssuedWhileRunningTakesEffectWithinASecond)
{
    const auto server = ownServer();
    ASSERT_TRUE(server->available());
    // Shows that the key works beforehand; otherwise the 401 further down could have some cause
    // other than the revocation.
    ASSERT_EQ(server->call(QStringLiteral("GetTipoLaudo"), {}, QStringLiteral("RECEP02")).status,
              200);
    const auto [code, error]
        = runAppServer({QStringLiteral("--keys-file"), server->keysFile(),
                        QStringLiteral("--revogar-chave"), QStringLiteral("RECEP02")});
    ASSERT_EQ(code, 0) << qPrintable(error);
    const QString newKey = server->path(QStringLiteral("nova.chave"));
    ASSERT_EQ(runAppServer({QStringLiteral("--keys-file"), server->keysFile(),
                            QStringLiteral("--emitir-chave"), QStringLiteral("NUTRI03"), newKey})
                  .first,
              0);
    QFile file(newKey);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The new key is stored in plain text, so neither the group nor other users may read its file.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const std::string newBearer = "Bearer " + file.readAll().trimmed().toStdString();
    const QByteArray tipoLaudo = R"({"jsonrpc":"2.0","id":1,"method":"GetTipoLaudo","params":[]})";

    // The longest delay the server is allowed before a change in the keys file must show.
    QThread::msleep(1000);
    EXPECT_EQ(
        server->post(rdm, tipoLaudo, QString(), server->bearer(QStringLiteral("RECEP02"))).status,
        401);
    EXPECT_EQ(server->post(rdm, tipoLaudo, QString(), newBearer).status, 200);
    // The key NUTRI03 already had still works: issuing another adds to it and does not replace it.
    EXPECT_EQ(
        server->post(rdm, tipoLaudo, QString(), server->bearer(QStringLiteral("NUTRI03"))).status,
        200);
}

// Edited while others could write it, the file was refused; the chmod that makes it acceptable
// changes nothing but its change time, and must be enough.
TEST(OperatorKeys, AKeyRemovedIsRefusedOnceThePermissionsAreFixed)
{
    const auto server = ownServer();
    ASSERT_TRUE(server->available());
    const QString recep = QStringLiteral("RECEP02");
    ASSERT_EQ(server->call(QStringLiteral("GetTipoLaudo"), {}, recep).status, 200);
    QFile keys(server->keysFile());
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
    QByteArray kept;
    // Copies all lines but RECEP02's. For a file that ends in a newline, split gives an empty last
    // piece, which comes back as a blank line, so the server must accept blank lines in the keys
    // file.
    for (const QByteArray &line : keys.readAll().split('\n'))
        if (!line.startsWith("RECEP02:"))
            kept += line + '\n';
    keys.close();
    // The permissions are loosened before the content changes. In the other order the server could
    // read the shortened file while it was still acceptable, and RECEP02 would be refused too
    // early.
    ASSERT_TRUE(keys.setPermissions(keys.permissions() | QFileDevice::WriteGroup));
    ASSERT_TRUE(keys.open(QIODevice::WriteOnly | QIODevice::Truncate));
    keys.write(kept);
    keys.close();
    QThread::msleep(1200); // seen and refused: the keys read before stay
    EXPECT_EQ(server->call(QStringLiteral("GetTipoLaudo"), {}, recep).status, 200);
    ASSERT_TRUE(keys.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QThread::msleep(1200);
    EXPECT_EQ(server->call(QStringLiteral("GetTipoLaudo"), {}, recep).status, 401);
    // The default key still works, so the 401 above comes from the missing line and not from the
    // server having dropped all its keys.
    EXPECT_EQ(server->call(QStringLiteral("GetTipoLaudo"), {}).status, 200);
}

// Sends each body over a raw connection and looks at the reply as bytes. A JSON object would not
// do here, since parsing turns 1.50 into 1.5 and hides exactly the change being looked for.
TEST(JsonRpc, IdsComeBackExactlyAndNotificationsGetNoAnswer)
{
    RunningServer &server = serverFor(Backend::SQLite);
    ASSERT_TRUE(server.available());
    struct Case
    {
        QByteArray body;
        int status;
        QByteArray idInReply; ///< as it must stand in the reply
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":12345678901234567890123,"method":"GetTipoLaudo","params":[]})",
         200, R"("id":12345678901234567890123)"},
        {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"Nenhum","params":[]})", 200,
         R"("id":9007199254740993)"},
        {R"({"jsonrpc":"2.0","id":1.50,"method":"GetTipoLaudo","params":[]})", 200, R"("id":1.50)"},
        {R"({"id" : "a\"b\u00e9", "jsonrpc":"2.0","method":"GetTipoLaudo"})", 200,
         R"("id":"a\"b\u00e9")"},
        {R"({"jsonrpc":"2.0","id":null,"method":"GetTipoLaudo","params":[]})", 200, R"("id":null)"},
        {R"([1,2,3])", 200, R"("id":null)"},
        {R"("GetTipoLaudo")", 200, R"("id":null)"},
        {R"({"jsonrpc":"2.0","id":{"x":1},"method":"GetTipoLaudo"})", 200, R"("id":null)"},
        // Ids Qt's parser takes but JSON does not: the request is no JSON, and no such id
        // may make the answer invalid.
        {R"({"jsonrpc":"2.0","id":"a\xb","method":"GetTipoLaudo"})", 200, R"("id":null)"},
        {"{\"jsonrpc\":\"2.0\",\"id\":\"a\tb\",\"method\":\"GetTipoLaudo\"}", 200, R"("id":null)"},
        {R"({"jsonrpc":"2.0","id":.5,"method":"GetTipoLaudo"})", 200, R"("id":null)"},
        {"\xEF\xBB\xBF"
         R"({"jsonrpc":"2.0","id":4,"method":"GetTipoLaudo"})",
         200, R"("id":null)"},
        {R"({"jsonrpc":"2.0","method":"GetTipoLaudo"})", 204, ""},
        {R"({"jsonrpc":"2.0","method":"GetPaciente","params":["0001","000000000001"]})", 204, ""},
    };
    // All rows share one connection, so each also shows that the previous answer ended where it
    // should. Stray bytes after a 204 would be read as the start of the next response.
    RawConnection connection(server.port());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ASSERT_TRUE(connection.send(postRequest(
            rdm.toLatin1(), c.body, {QByteArray("Authorization: ") + server.bearer().c_str()})));
        const QByteArray response = connection.response(5000);
        EXPECT_EQ(statusOf(response), c.status) << response.toStdString();
        if (c.status == 204)
            EXPECT_TRUE(bodyOf(response).isEmpty());
        else {
            EXPECT_TRUE(bodyOf(response).contains(c.idInReply)) << response.toStdString();
            // Finding the id is not enough: the whole reply must parse, which an id copied without
            // being checked could prevent.
            QJsonParseError error;
            QJsonDocument::fromJson(bodyOf(response), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << response.toStdString();
        }
    }
}

// Puts line breaks, tabs and percent signs into the method name, the parameters and the URL path,
// the three places where text of the client's choosing reaches the journals.
TEST(CallLog, NoFieldFromARequestBreaksOrForgesALine)
{
    RunningServer &server = serverFor(Backend::SQLite);
    ASSERT_TRUE(server.available());
    // The newline would begin a line that looks genuine and the tab would begin a column. U+2028
    // is a line separator to some readers. %4 and %5 matter if a line is built with chained
    // QString::arg calls, where a later call would replace markers inside text inserted earlier.
    const QString forged = QStringLiteral("X\n2026-01-01T00:00:00.000Z\tFORJADA.%4\t%5\r\u2028");
    server.call(forged, {});
    server.call(QStringLiteral("GetPaciente"), {QStringLiteral("0\t01"), QStringLiteral("1\n2")});
    // The path comes percent-decoded: a "%0a" in it must not end the line either.
    RawConnection raw(server.port());
    // %0a decodes to a newline, %09 to a tab and %25 to a percent sign, so the server sees
    // "%caminho" at the end, the text awaited below.
    raw.send(postRequest("X%0a2026-01-01T00:00:00.000Z%09FORJADA.%25caminho", "{}",
                         {QByteArray("Authorization: ") + server.bearer().c_str()}));
    EXPECT_EQ(statusOf(raw.response(5000)), 404);
    // Waits for the text of the last request sent, so that the lines of the two calls before it
    // can be expected in the log as well.
    const QStringList log = linesOnceContaining(server.logPath(), QStringLiteral("%caminho"));
    ASSERT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("FORJADA")));
    for (const QString &line : log) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("2026-01-01"))) << qPrintable(line);
        EXPECT_FALSE(line.startsWith(QStringLiteral("FORJADA"))) << qPrintable(line);
    }
    // In these literals a double backslash is one backslash in the file: the tab must appear as
    // the two characters \t, and %4 and %5 must stand unchanged.
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("FORJADA.%4\\t%5\\r\\u2028")));
    EXPECT_TRUE(log.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("X\\n2026-01-01T00:00:00.000Z\\tFORJADA.%caminho")));
    // The tab within the branch and the newline within the patient number are escaped, so each
    // value stays inside its own column of a single line.
    EXPECT_TRUE(linesOf(server.auditPath())
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("GetPaciente\t0\\t01\t1\\n2\t")));
}

// The parameter is the number of the signal sent to the server.
class StopSignal : public ::testing::TestWithParam<int>
{
};

// Makes three calls and stops the server straight after the last reply, when lines may still be
// waiting to be written. The files are read after the process has ended, so no polling is needed:
// what is missing then was lost.
TEST_P(StopSignal, WritesEveryLineAndExitsZero)
{
    const auto server = ownServer();
    ASSERT_TRUE(server->available());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(server->call(QStringLiteral("GetPaciente"), patientArgs("0001")).status, 200);
    EXPECT_EQ(server->stopWith(GetParam()), 0);
    EXPECT_EQ(linesOf(server->auditPath()).filter(QStringLiteral("\tGetPaciente\t")).size(), 3);
    const QStringList log = linesOf(server->logPath());
    EXPECT_EQ(log.filter(QStringLiteral("GetPaciente")).size(), 3);
    ASSERT_FALSE(log.isEmpty());
    // The closing note must be the last line: anything logged after it would mean that calls were
    // still being finished once the log was declared closed.
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("\tencerrado")));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT));

// Renaming a file does not affect a descriptor already open on it, so without the signal the
// server would go on writing to the ".1" files. One call before and one after the rotation show
// which file each line went to.
TEST(Journals, ReopenOnSighupAfterRotation)
{
    const auto server = ownServer();
    ASSERT_TRUE(server->available());
    ASSERT_EQ(server->call(QStringLiteral("GetPaciente"), patientArgs("0001")).status, 200);
    const QString rotated = server->auditPath() + QStringLiteral(".1");
    ASSERT_TRUE(QFile::rename(server->auditPath(), rotated));
    ASSERT_TRUE(QFile::rename(server->logPath(), server->logPath() + QStringLiteral(".1")));
    ::kill(pid_t(server->pid()), SIGHUP);
    // The signal is handled while the test goes on. The pause lets the server open the new files
    // before the next call, whose line would otherwise land in the rotated audit.
    QThread::msleep(300);
    // SIGHUP ends a process that does not handle it, so being alive is part of what is checked.
    ASSERT_TRUE(server->processRunning());
    ASSERT_EQ(server->call(QStringLiteral("GetPaciente"), patientArgs("0002")).status, 200);
    EXPECT_EQ(linesOf(rotated).size(), 1);
    const QStringList audit = linesOf(server->auditPath());
    ASSERT_EQ(audit.size(), 1);
    EXPECT_TRUE(audit.first().contains(QStringLiteral("\t0002\t")));
    EXPECT_FALSE(linesOnceContaining(server->logPath(), QStringLiteral("GetPaciente")).isEmpty());
}

// Both journals say who read which patient: never readable by every user of the machine,
// whatever the umask the server was started with.
TEST(Journals, AreReadableByTheirOwnerAndGroupOnly)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("servidor.log"));
    const QString auditPath = dir.filePath(QStringLiteral("auditoria.log"));
    // An audit file an older version left readable by all.
    QFile old(auditPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    ASSERT_TRUE(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                   | QFile::ReadOther));
    // Under umask 022 a file created with the usual mode 0666 ends up 0644, readable by all, so
    // CallLog must set the narrower mode itself. The umask belongs to the whole process and is put
    // back before the checks.
    const mode_t saved = ::umask(022);
    {
        ntr::appserver::CallLog log(logPath, auditPath);
        log.note(QStringLiteral("partida"));
    }
    ::umask(saved);
    // Mode 0640 as Qt reports it. On Unix the User flags describe the access of the user running
    // the test, who owns the files, and they are returned along with the Owner flags, so an exact
    // comparison must list both.
    const QFile::Permissions groupRead = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                         | QFile::WriteUser | QFile::ReadGroup;
    EXPECT_EQ(QFileInfo(logPath).permissions(), groupRead);
    EXPECT_EQ(QFileInfo(auditPath).permissions(), groupRead);
}

TEST(Journals, AFailedAuditWriteRefusesThePatientRead)
{
    // /dev/full can be opened like a file but fails each write with "no space left on device",
    // which gives a full disk without filling one. The server therefore starts normally and fails
    // only when it writes an audit line.
    const auto server = ownServer({QStringLiteral("--audit"), QStringLiteral("/dev/full")});
    ASSERT_TRUE(server->available());
    const Reply read = server->call(QStringLiteral("GetPaciente"), patientArgs("0001"));
    // The patient's data must be withheld when the read cannot be recorded, and the error must
    // name the audit as the cause.
    EXPECT_FALSE(read.body.contains(QStringLiteral("result")));
    EXPECT_TRUE(errorMessage(read).contains(QStringLiteral("auditoria")));
    // A call that reads no patient needs no audit line.
    EXPECT_TRUE(
        server->call(QStringLiteral("GetTipoLaudo"), {}).body.contains(QStringLiteral("result")));
}

TEST(Journals, AnAuditLineIsWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("auditoria.log"));
    ntr::appserver::CallLog log(dir.filePath(QStringLiteral("servidor.log")), path);
    const ntr::appserver::AuditEntry entry{
        QStringLiteral("NUTRI01"), QStringLiteral("127.0.0.1"),    QStringLiteral("GetPaciente"),
        QStringLiteral("0001"),    QStringLiteral("000000000001"), QStringLiteral("ok")};
    ASSERT_TRUE(log.audit(entry));
    // Length of one complete line, used both to place the limit and to recognise that a broken
    // second line was removed.
    const qint64 oneLine = QFileInfo(path).size();
    // The disk fills in the middle of the second line: the file may grow by 10 bytes only.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    // A write that crosses RLIMIT_FSIZE is cut short at the limit, so 10 bytes of the second line
    // reach the file before the failure. Only the soft limit is lowered, because an unprivileged
    // process can raise that again up to the hard one.
    tight.rlim_cur = rlim_t(oneLine + 10);
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves
    // the write to fail with an error, so this has to come before the limit is set.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The result is kept and judged after the limit is lifted, since the limit covers all files
    // this process writes, including any the test output goes to.
    const bool written = log.audit(entry);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    // The size is back to one line, so the 10 bytes already written were taken out again. Left in
    // place, they would run into the start of the next entry.
    EXPECT_EQ(QFileInfo(path).size(), oneLine);
    // A failed write must not put the log out of use: once there is room, the next entry is
    // accepted and forms the second line.
    ASSERT_TRUE(log.audit(entry));
    const QStringList lines = linesOf(path);
    ASSERT_EQ(lines.size(), 2);
    for (const QString &line : lines)
        EXPECT_EQ(line.count(QLatin1Char('\t')), 6) << qPrintable(line);
}

// Starts further processes that must each end with an explanation on standard error. Each is given
// the files of a running server with one thing wrong, so that the message can be tied to that
// single cause.
TEST(Startup, RefusesWhatItCannotServeSafely)
{
    RunningServer &running = serverFor(Backend::SQLite);
    ASSERT_TRUE(running.available());
    const QString db = running.path(QStringLiteral("demo.db"));
    const QString keys = running.keysFile();
    QFile badKeys(running.path(QStringLiteral("chaves-curtas")));
    badKeys.open(QIODevice::WriteOnly);
    badKeys.write("NUTRI01:x\n");
    badKeys.close();
    // Owner-only permissions, so that the refusal can only concern the malformed line and not who
    // may read the file.
    badKeys.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString linked = running.path(QStringLiteral("chaves-link"));
    QFile::link(keys, linked);
    const QString open = running.path(QStringLiteral("aberta"));
    QDir().mkpath(open);
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                    | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString keysInOpen = open + QStringLiteral("/chaves");
    QFile::copy(keys, keysInOpen);
    // The copy itself has acceptable permissions; what is wrong is the folder, where another user
    // could replace the file.
    QFile::setPermissions(keysInOpen, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    struct Case
    {
        const char *why;
        QStringList arguments;
        const char *message;
    };
    // A separate audit file keeps these runs from writing into the running server's trail,
    // although they use the same database.
    const QStringList base = {QStringLiteral("--db-name"), db, QStringLiteral("--audit"),
                              running.path(QStringLiteral("outra-auditoria.log"))};
    // Port 0 in the third row lets the system choose a free port, so that row cannot fail because
    // a port is taken. The first row does the reverse and names the port the running server holds.
    const Case cases[] = {
        {"port already in use",
         base
             + QStringList{QStringLiteral("--keys-file"), keys, QStringLiteral("--port"),
                           QString::number(running.port())},
         "já está em uso"},
        {"absurd thread count",
         base
             + QStringList{QStringLiteral("--keys-file"), keys, QStringLiteral("--threads"),
                           QStringLiteral("100000")},
         "threads: 100000"},
        {"plain HTTP on every interface",
         base
             + QStringList{QStringLiteral("--keys-file"), keys, QStringLiteral("--address"),
                           QStringLiteral("0.0.0.0"), QStringLiteral("--port"),
                           QStringLiteral("0")},
         "sem TLS"},
        {"a key line that is no hash",
         base + QStringList{QStringLiteral("--keys-file"), badKeys.fileName()}, "malformada"},
        {"a keys file that is a symbolic link",
         base + QStringList{QStringLiteral("--keys-file"), linked}, "link simbólico"},
        {"a keys file in a folder others may write",
         base + QStringList{QStringLiteral("--keys-file"), keysInOpen}, "outros usuários"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const auto [code, error] = runAppServer(c.arguments);
        // A value the command line itself gets wrong is a bad command line.
        EXPECT_EQ(code, c.arguments.contains(QStringLiteral("--threads")) ? 2 : 1);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << qPrintable(error);
    }
    // The server whose database, keys and port were used above must still answer after the refused
    // starts.
    EXPECT_EQ(running.call(QStringLiteral("GetTipoLaudo"), {}).status, 200);
}

// Sends heads whose bodies are missing, huge or malformed, and expects a status without the server
// waiting for the rest. It runs on its own server because the memory measurement at the end would
// be blurred by what other tests leave behind.
TEST(Limits, TheHeadIsJudgedBeforeAnyBodyIsRead)
{
    const auto server = ownServer();
    ASSERT_TRUE(server->available());
    const QByteArray key = QByteArray("Authorization: ") + server->bearer().c_str();
    // Request line and Host without the blank line that ends a head. Each row adds its own fields,
    // and a row that sends the key has to supply the line break after it.
    const QByteArray path = "POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\nHost: x\r\n";
    struct Case
    {
        const char *why;
        QByteArray head; ///< sent without the body it announces
        int status;
    };
    // 1610612736 is 1.5 × 2^30. Without a key that length gives 401 and with one 413, so the key
    // is judged before the size. Several 400 rows hold values that a lenient number parser would
    // accept: "+2", "0x2", and "2", NUL, "0", which one reader could take as 2 and another as 20.
    // Two readings of one length would put the end of the request in two places. The NUL is added
    // as a QByteArray because a string literal would end at it.
    const Case cases[] = {
        {"chunked body without a key", path + "Transfer-Encoding: chunked\r\n\r\n", 401},
        {"1.5 GiB without a key", path + "Content-Length: 1610612736\r\n\r\n", 401},
        {"1.5 GiB with a key", path + key + "\r\nContent-Length: 1610612736\r\n\r\n", 413},
        {"length and chunked at once",
         path + key + "\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"headers without end", path + QByteArray(64 * 1024, 'a'), 431},
        {"unknown server name, its body thrown away",
         "POST /rpc/Outro HTTP/1.1\r\n" + key + "\r\nContent-Length: 9\r\n\r\n{\"a\": 10}", 404},
        {"an empty body with a key: a parse error at once",
         path + key + "\r\nContent-Length: 0\r\n\r\n", 200},
        {"no length and no body with a key", path + key + "\r\n\r\n", 200},
        {"a signed length", path + key + "\r\nContent-Length: +2\r\n\r\n{}", 400},
        {"a chunk size in C notation",
         path + key + "\r\nTransfer-Encoding: chunked\r\n\r\n0x2\r\n{}\r\n0\r\n\r\n", 400},
        {"a NUL inside a chunk size",
         path + key + "\r\nTransfer-Encoding: chunked\r\n\r\n2" + QByteArray(1, '\0')
             + "0\r\n{}\r\n0\r\n\r\n",
         400},
        {"two Host headers", path + key + "\r\nHost: y\r\nContent-Length: 2\r\n\r\n{}", 400},
        {"two lengths that differ",
         path + key + "\r\nContent-Length: 2\r\nContent-Length: 30\r\n\r\n{}", 400},
        {"a blank before the colon", path + key + "\r\nContent-Length : 2\r\n\r\n{}", 400},
        {"a blank after the coding",
         path + key + "\r\nTransfer-Encoding: Chunked \r\n\r\n2\r\n{}\r\n0\r\n\r\n", 400},
        {"trailers past the header limit",
         path + key + "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-T: "
             + QByteArray(64 * 1024, 'a') + "\r\n\r\n",
         431},
    };
    // Taken before the malformed heads as well, so memory they left in use would count against the
    // limit below.
    const long before = ntr::test::residentKiB(server->pid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        RawConnection connection(server->port());
        connection.send(c.head);
        EXPECT_EQ(statusOf(connection.response(5000)), c.status);
    }
    // The body of a refused call is thrown away as it comes, never kept.
    RawConnection flood(server->port());
    flood.send(path + "Transfer-Encoding: chunked\r\n\r\n");
    // The chunk size is hexadecimal: 100000 is 1048576, the 0x100000 bytes that follow, or 1 MiB
    // for each chunk.
    const QByteArray chunk = "100000\r\n" + QByteArray(0x100000, 'x') + "\r\n";
    // Up to 64 MiB in all; the loop ends early if the server closes the connection and send fails.
    for (int i = 0; i < 64 && flood.send(chunk); ++i) {
    }
    // Both figures are in KiB, so the process may grow by less than 8 MiB. Storing the body would
    // go beyond that after a few chunks.
    EXPECT_LT(ntr::test::residentKiB(server->pid()) - before, 8 * 1024);
    EXPECT_EQ(server->call(QStringLiteral("GetTipoLaudo"), {}).status, 200);
}

TEST(Limits, AChunkedBodyPastTheCapIsCutAsItArrives)
{
    RunningServer &server = serverFor(Backend::SQLite);
    ASSERT_TRUE(server.available());
    RawConnection connection(server.port());
    // The chunk announces 0x200000 bytes, 2 MiB, but only 1100 KiB are sent. It never completes,
    // so a server that checked the size at the end of each chunk would go on waiting; it has to
    // count the bytes as they come.
    connection.send("POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\nHost: x\r\nAuthorization: "
                    + QByteArray(server.bearer().c_str())
                    + "\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n"
                    + QByteArray(1100 * 1024, 'x'));
    EXPECT_TRUE(connection.closedByServer(3000));
    EXPECT_EQ(server.call(QStringLiteral("GetTipoLaudo"), {}).status, 200);
}

// Holds 64 connections open, half of them silent and half stopped in the middle of a header, and
// then makes an ordinary call. If a connection occupied a worker while waiting, four of them would
// be enough to block it.
TEST(Limits, IdleAndSlowConnectionsHoldNoWorker)
{
    RunningServer &server = serverFor(Backend::SQLite); // four workers
    ASSERT_TRUE(server.available());
    std::vector<std::unique_ptr<RawConnection>> idle;
    std::vector<std::unique_ptr<RawConnection>> slow;
    // From eight addresses, each well within its own limit.
    for (int i = 0; i < 32; ++i) {
        const QByteArray source = "127.0.0." + QByteArray::number(10 + i % 8);
        idle.push_back(std::make_unique<RawConnection>(server.port(), 0, source.constData()));
        slow.push_back(std::make_unique<RawConnection>(server.port(), 0, source.constData()));
        slow.back()->send("POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\nHost: x\r\nX-Le");
    }
    // Time for the server to accept the connections and read the partial heads, so that they are
    // really being held when the call arrives.
    QThread::msleep(200);
    const Reply reply = server.call(QStringLiteral("GetPaciente"), patientArgs("0001"));
    EXPECT_TRUE(reply.body.contains(QStringLiteral("result")));
    // Answered while every idle and slow connection is still open.
    for (const auto &connection : idle)
        EXPECT_FALSE(connection->closedByServer(0));
    for (const auto &connection : slow)
        EXPECT_FALSE(connection->closedByServer(0));
}

// Sends 4000 requests on one connection and compares the whole stream of answers byte by byte with
// answers fetched one at a time.
TEST(Limits, PipelinedCallsComeBackWholeAndInOrderToASlowReader)
{
    RunningServer &server = serverFor(Backend::SQLite);
    ASSERT_TRUE(server.available());
    const QList<QByteArray> headers = {QByteArray("Authorization: ") + server.bearer().c_str()};
    const QByteArray calls[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"GetDadosRel",)"
        R"("params":["0001","000000000001",{"$dt":"2025-06-18T14:00:00.000"}]})",
        R"({"jsonrpc":"2.0","id":2,"method":"GetTipoLaudo","params":[]})",
    };
    // The reference answers, each from a fresh connection. The comparison relies on the same call
    // giving the same bytes each time, headers included.
    QByteArray alone[2];
    for (int i = 0; i < 2; ++i) {
        RawConnection connection(server.port());
        connection.send(postRequest(rdm.toLatin1(), calls[i], headers));
        alone[i] = connection.response(5000);
        ASSERT_EQ(statusOf(alone[i]), 200);
    }
    // Sent without waiting by a client that takes its answers a few kilobytes at a time:
    // megabytes more than the sockets hold, so the server waits for the client between answers
    // and reads the next request only then.
    QByteArray requests;
    QByteArray answers;
    // Odd and even calls differ, so an answer out of place shows up as differing bytes and not
    // only as a wrong total.
    for (int i = 0; i < 4000; ++i) {
        requests += postRequest(rdm.toLatin1(), calls[i % 2], headers);
        answers += alone[i % 2];
    }
    RawConnection pipelined(server.port(), 4096);
    // Sending needs its own thread. Once the sockets are full the server stops reading until its
    // answers are taken, so a client that sent everything before reading would block for good.
    std::future<bool> sent
        = std::async(std::launch::async, [&] { return pipelined.send(requests); });
    // Read only after a while, so that the server has filled the sockets and waits for this
    // client by then; the answers must come whole and in order whatever the timing.
    QThread::msleep(500);
    const QByteArray received = pipelined.receive(answers.size(), 30000);
    EXPECT_TRUE(sent.get());
    // Must be fatal: mismatch below walks as far as received goes and would read past the end of
    // answers if that were the shorter one.
    ASSERT_EQ(received.size(), answers.size());
    const auto [differs, _] = std::mismatch(received.begin(), received.end(), answers.begin());
    EXPECT_EQ(differs, received.end()) << "first difference at byte " << differs - received.begin();
}

TEST(Limits, ConnectionsAndRequestTimeAreBoundedBySettings)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("limites.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Small limits that the test can reach quickly: four connections, one second each for the
    // headers and for the request, and a body of 2048 bytes.
    file.write("[servidor]\nmaxConexoes=4\nprazoCabecalhos=1\nprazoRequisicao=1\nmaxCorpo=2048\n");
    file.close();
    const auto server = ownServer({QStringLiteral("--config"), ini});
    ASSERT_TRUE(server->available());

    // A request whose headers have not arrived within their deadline is answered 408 and
    // closed.
    std::vector<std::unique_ptr<RawConnection>> held;
    // Four unfinished heads take all four places. The fifth connection has to come within the
    // one-second deadline, before the 408 answers free them again.
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(server->port()));
        held.back()->send("POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\n");
    }
    RawConnection beyond(server->port());
    EXPECT_TRUE(beyond.closedByServer(2000)) << "a fifth connection is refused";
    EXPECT_EQ(statusOf(held.front()->response(3000)), 408);
    EXPECT_TRUE(held.front()->closedByServer(2000));
    held.clear();

    // The 4096 filler bytes alone exceed the 2048 allowed, in a request that is otherwise valid
    // JSON.
    const QByteArray big
        = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetTipoLaudo\",\"params\":[\""
          + QByteArray(4096, 'x') + "\"]}";
    // The server frees the places of the connections just closed as it learns of it.
    int status = 0;
    // Status 0 means that no answer came, as for a connection still refused for lack of a place,
    // and is tried again up to 20 times. Any real status ends the loop, so a wrong one is not
    // hidden by retrying.
    for (int attempt = 0; attempt < 20 && status == 0; ++attempt) {
        RawConnection connection(server->port());
        connection.send(postRequest(rdm.toLatin1(), big,
                                    {QByteArray("Authorization: ") + server->bearer().c_str()}));
        status = statusOf(connection.response(3000));
        if (status == 0)
            QThread::msleep(100);
    }
    EXPECT_EQ(status, 413);
    EXPECT_EQ(server->call(QStringLiteral("GetTipoLaudo"), {}).status, 200);
}

/** A server of its own with the INI lines given under [servidor]. */
std::unique_ptr<RunningServer> serverWith(const QTemporaryDir &dir, const QByteArray &lines)
{
    // The file name is fixed, so each server needs a directory of its own; a second call with the
    // same one would overwrite the first server's settings.
    const QString ini = dir.filePath(QStringLiteral("servidor.ini"));
    QFile file(ini);
    file.open(QIODevice::WriteOnly);
    file.write("[servidor]\n" + lines);
    file.close();
    return ownServer({QStringLiteral("--config"), ini});
}

TEST(Limits, OneAddressCannotTakeEveryConnection)
{
    QTemporaryDir dir;
    const auto server = serverWith(dir, "maxConexoesPorEndereco=4\nmaxConexoes=64\n");
    ASSERT_TRUE(server->available());
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(server->port(), 0, "127.0.0.2"));
        // Odd connections stop in the middle of a header and even ones send nothing; both kinds
        // must count towards the address's limit.
        if (i % 2)
            held.back()->send("POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\nHost: x\r\nX-Le");
    }
    RawConnection beyond(server->port(), 0, "127.0.0.2");
    EXPECT_TRUE(beyond.closedByServer(2000)) << "a fifth connection of 127.0.0.2 is refused";
    const QString refusal
        = QStringLiteral("conexões recusadas de 127.0.0.2: 1 (limite de 4 conexões por endereço)");
    EXPECT_TRUE(
        linesOnceContaining(server->logPath(), refusal).join(QLatin1Char('\n')).contains(refusal));
    RawConnection other(server->port(), 0, "127.0.0.3");
    other.send(postRequest(rdm.toLatin1(),
                           R"({"jsonrpc":"2.0","id":1,"method":"GetTipoLaudo","params":[]})",
                           {QByteArray("Authorization: ") + server->bearer().c_str()}));
    EXPECT_EQ(statusOf(other.response(5000)), 200);
    for (const auto &connection : held)
        EXPECT_FALSE(connection->closedByServer(0));
}

// Keeps a request unfinished by sending one more trailer line again and again. A deadline that
// started anew with each byte received would never expire.
TEST(Limits, TheRequestDeadlineFiresWhateverTheClientKeepsSending)
{
    QTemporaryDir dir;
    const auto server = serverWith(dir, "prazoRequisicao=1\n");
    ASSERT_TRUE(server->available());
    // The head and the two-byte body are complete and the final chunk has begun, so only the empty
    // line closing the trailers is missing. The deadline for headers no longer applies at this
    // point; the one for the whole request must.
    RawConnection trickle(server->port());
    // Trailer lines, one every 50 ms, each well within every size limit.
    trickle.send("POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\nHost: x\r\nAuthorization: "
                 + QByteArray(server->bearer().c_str())
                 + "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n");
    QByteArray answer;
    // Each round waits up to 50 ms for an answer, so 100 rounds make the 5 s named in the failure
    // text. The loop ends as soon as anything comes back.
    for (int i = 0; i < 100 && answer.isEmpty(); ++i) {
        trickle.send("X-Mais: " + QByteArray::number(i) + "\r\n");
        answer = trickle.response(50);
    }
    EXPECT_EQ(statusOf(answer), 408) << "no answer after 5 s of a 1 s deadline";
    EXPECT_TRUE(trickle.closedByServer(1000));
    EXPECT_EQ(server->call(QStringLiteral("GetTipoLaudo"), {}).status, 200);
}

// Uses its own server because the penalty applies to the client's address, and other tests calling
// from the same one would be refused as well.
TEST(Limits, RepeatedBadKeysFromOneAddressMustWait)
{
    const auto server = ownServer();
    ASSERT_TRUE(server->available());
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"GetTipoLaudo","params":[]})";
    // All five are still answered 401; the waiting begins with the sixth request, which gets 429
    // although its key is right.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(server->post(rdm, body, QString(), "Bearer " + std::string(64, 'a')).status, 401);
    // Even the right key waits now: a guesser learns nothing meanwhile.
    EXPECT_EQ(server->post(rdm, body, QString(), server->bearer()).status, 429);
    QThread::msleep(1100);
    EXPECT_EQ(server->post(rdm, body, QString(), server->bearer()).status, 200);
    // One more bad key after the wait gets 401 and not 429, so the address is not held back again
    // at the first mistake.
    EXPECT_EQ(server->post(rdm, body, QString(), "Bearer " + std::string(64, 'a')).status, 401);
}

// Stops the database under a running server, checks the message clients get meanwhile, and starts
// it again. The server process itself is not restarted, so it has to replace its lost connections
// by itself.
TEST(Database, ServesAgainAfterPostgresRestartsWithoutDriverText)
{
    RunningServer server(Backend::PostgreSQL);
    // Skips only when the fixture says the database cannot be had on this machine; any other
    // failure to start fails at the assertion below.
    if (!server.available() && server.skippable())
        GTEST_SKIP() << qPrintable(server.whyUnavailable());
    ASSERT_TRUE(server.available()) << qPrintable(server.whyUnavailable());
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(server.call(QStringLiteral("GetPaciente"), patientArgs("0001"))
                        .body.contains(QStringLiteral("result")));
    ASSERT_TRUE(server.stopPostgres());
    // GetTipoLaudo reads no patient, so the error comes from the query and not from the audit.
    const QString message = errorMessage(server.call(QStringLiteral("GetTipoLaudo"), {}));
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("O servidor de aplicação não conseguiu consultar o banco de dados")))
        << qPrintable(message);
    // Words typical of the database driver's own English messages, compared without regard to
    // case. The Portuguese "servidor" in the expected text does not contain "server", so it raises
    // no false alarm.
    for (const char *driverWord : {"QPSQL", "server", "connection", "FATAL", "socket"})
        EXPECT_FALSE(message.contains(QLatin1String(driverWord), Qt::CaseInsensitive))
            << qPrintable(message);
    ASSERT_TRUE(server.startPostgresAgain());
    // A single success could come from a newly opened connection. Repeating the call makes it
    // likelier that connections opened before the stop are used again and have to be replaced.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(server.call(QStringLiteral("GetPaciente"), patientArgs("0001"))
                        .body.contains(QStringLiteral("result")))
            << "call " << i;
}

} // namespace
