// The client's HTTPS against the real ntr-appserver: certificates made here by a throwaway CA
// with openssl, one server per certificate; every fault named with the server's address.
#include "platform/core/errors.h"
#include "platform/net/tnetconnection.h"
#include "tests/appserver/rawhttp.h"
#include "tests/support/appserverprocess.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const QString serverName = QStringLiteral("Ntr60000.rdmFichEtiq");

// Runs a command and reports whether it ended within 60 seconds with exit code 0. Standard error
// is merged into the text, so the line printed on failure holds whatever the program said; output,
// when given, is filled on failure too.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The result is kept because the exit code alone proves nothing for a process that did not
    // start or is still running.
    const bool finished = process.waitForFinished(60000);
    const QString text = QString::fromUtf8(process.readAll());
    if (output)
        *output = text;
    if (!finished || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s: %s\n", qPrintable(program),
                     qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(text));
        return false;
    }
    return true;
}

/** A CA of its own, a server key and certificates of every kind, and the demo database. */
class Certificates
{
public:
    // Each step needs files from earlier ones, and the && chain stops at the first that fails,
    // leaving m_ready false. One server key and request serve all four certificates: valido is the
    // good one, outro-nome carries another name, expirado has a validity of -1 days and so has
    // already ended, and desconhecido is signed by the second authority. The key file is narrowed
    // to its owner because the server refuses one that others may read.
    Certificates()
    {
        m_ready = makeCa(QStringLiteral("ca")) && makeCa(QStringLiteral("outra-ca"))
                  && openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out",
                              "srv.csr", "-subj", "/CN=ntr-appserver"})
                  && sign("valido", "ca", "IP:127.0.0.1", "30")
                  && sign("outro-nome", "ca", "DNS:outro.exemplo.br", "30")
                  && sign("expirado", "ca", "IP:127.0.0.1", "-1")
                  && sign("desconhecido", "outra-ca", "IP:127.0.0.1", "30")
                  && QFile::setPermissions(path("srv.key"),
                                           QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                  && run(QStringLiteral(NTR_APPSERVER_PATH),
                         {QStringLiteral("--init-db"), path("demo.db"), QStringLiteral("--demo")})
                  && run(QStringLiteral(NTR_APPSERVER_PATH),
                         {QStringLiteral("--keys-file"), path("chaves"),
                          QStringLiteral("--emitir-chave"), QStringLiteral("NUTRI01"),
                          path("nutri01.chave")});
        // The access key is read only if everything before worked, and trimmed so that a line end
        // in the file does not become part of it.
        QFile key(path("nutri01.chave"));
        if (m_ready && key.open(QIODevice::ReadOnly))
            m_key = QString::fromLatin1(key.readAll().trimmed());
    }

    bool ready() const { return m_ready && !m_key.isEmpty(); }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    const QString &key() const { return m_key; }

private:
    // Works inside the temporary directory, so the arguments are bare file names; the function
    // run() sets no directory, and its callers pass full paths.
    bool openssl(std::initializer_list<const char *> arguments)
    {
        QStringList list;
        for (const char *argument : arguments)
            list.append(QString::fromLatin1(argument));
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), list);
        const bool ok = process.waitForFinished(60000) && process.exitCode() == 0;
        if (!ok)
            std::fprintf(stderr, "openssl: %s\n", process.readAll().constData());
        return ok;
    }
    // The subject is built from the name, "ca" giving "/CN=ca de teste", so the two authorities
    // differ in name as well as in key.
    bool makeCa(const QString &name)
    {
        // These arrays are locals because openssl() receives only pointers into them, which must
        // stay valid until it returns.
        const QByteArray key = (name + QStringLiteral(".key")).toLatin1();
        const QByteArray pem = (name + QStringLiteral(".pem")).toLatin1();
        const QByteArray subject = "/CN=" + name.toLatin1() + " de teste";
        return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.constData(),
                        "-out", pem.constData(), "-days", "30", "-subj", subject.constData()});
    }
    bool sign(const char *name, const char *ca, const char *altName, const char *days)
    {
        const QByteArray extensions = QByteArray(name) + ".ext";
        QFile file(m_dir.filePath(QString::fromLatin1(extensions)));
        file.open(QIODevice::WriteOnly);
        file.write("subjectAltName=" + QByteArray(altName) + "\n");
        file.close();
        const QByteArray caPem = QByteArray(ca) + ".pem";
        const QByteArray caKey = QByteArray(ca) + ".key";
        const QByteArray out = QByteArray(name) + ".pem";
        return openssl({"x509", "-req", "-in", "srv.csr", "-CA", caPem.constData(), "-CAkey",
                        caKey.constData(), "-CAcreateserial", "-days", days, "-extfile",
                        extensions.constData(), "-out", out.constData()});
    }

    QTemporaryDir m_dir;
    bool m_ready = false;
    QString m_key;
};

// Built on first use and shared by all tests of the process, since making keys is slow; the
// directory goes when the process ends.
Certificates &certificates()
{
    static Certificates all;
    return all;
}

/** ntr-appserver serving HTTPS with one certificate, until the object goes. */
class TlsServer
{
public:
    /**
     * extra: further options, such as --config with settings of the test's own; database: the
     * SQLite file served, the demo's when empty.
     */
    explicit TlsServer(const QString &certificate,
                       const QStringList &extra = {},
                       const QString &database = {})
    {
        const Certificates &c = certificates();
        m_process.start(QStringLiteral(NTR_APPSERVER_PATH),
                        QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                    QStringLiteral("--keys-file"), c.path("chaves"),
                                    QStringLiteral("--db-name"),
                                    database.isEmpty() ? c.path("demo.db") : database,
                                    QStringLiteral("--audit"), c.path("auditoria.log"),
                                    QStringLiteral("--certificate"), certificate,
                                    QStringLiteral("--private-key"), c.path("srv.key")}
                            + extra);
        QString seen;
        m_port = ntr::test::waitForListeningPort(m_process, seen);
    }
    ~TlsServer()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    int port() const { return m_port; }
    /** Waits until the server's log names method; false when it does not within 60 s. */
    bool waitForLogged(const QString &method)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_log.contains(method) && waited.elapsed() < 60000) {
            m_process.waitForReadyRead(50);
            m_log += QString::fromUtf8(m_process.readAllStandardError());
        }
        return m_log.contains(method);
    }
    /** Stops the server as its service would (SIGTERM) and waits for its end. */
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    QString m_log;
    int m_port = 0;
};

class TlsTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test starts with half-made
    // certificates.
    void SetUp() override { ASSERT_TRUE(certificates().ready()); }

    /** Calls GetTipoLaudo over a fresh connection; returns the error text, empty on success. */
    QString callOver(int port, bool tls, const QString &ca)
    {
        ntr::TNetConnection connection;
        connectTo(connection, port, tls, ca);
        return callOn(connection);
    }

    void connectTo(ntr::TNetConnection &connection, int port, bool tls, const QString &ca)
    {
        host.context.webPort = port;
        host.context.accessKey = certificates().key();
        host.context.serverTls = tls;
        host.context.serverCaFile = ca;
        connection.setServerName(serverName);
        connection.beforeConnect = [](ntr::TNetConnection &sender) {
            sender.setHost(ntr::WebURL());
            sender.setPort(ntr::WebPort());
        };
    }

    /** Calls GetTipoLaudo on connection; the error text, empty on success. */
    static QString callOn(ntr::TNetConnection &connection)
    {
        try {
            const ntr::ServerResult result = connection.call(QStringLiteral("GetTipoLaudo"), {});
            return result.failed ? result.errorMessage : QString();
        } catch (const ntr::ServerError &e) {
            return e.message();
        }
    }

    ntr::test::RecordingHost host;
};

// A CA file that is missing and one that is there but cannot be read are told apart.
TEST_F(TlsTest, ACaFileMissingOrUnreadableIsNamedAsSuch)
{
    TlsServer server(certificates().path("valido.pem"));
    ASSERT_GT(server.port(), 0);
    const QString missing = certificates().path("ca-ausente.pem");
    EXPECT_TRUE(
        callOver(server.port(), true, missing).contains(QStringLiteral("não foi encontrado")));
    // A folder in the file's place: there, but no file to read, whoever runs the test.
    const QString folder = certificates().path("ca-pasta.pem");
    QDir().mkpath(folder);
    const QString error = callOver(server.port(), true, folder);
    EXPECT_TRUE(error.contains(QStringLiteral("não pôde ser lido"))) << qPrintable(error);
    EXPECT_TRUE(error.contains(folder)) << qPrintable(error);
}

TEST_F(TlsTest, TheServerIsTrustedOnlyWithAValidCertificateForItsName)
{
    struct Case
    {
        const char *certificate;
        bool withCa;       ///< false: the system's store, which does not know the throwaway CA
        const char *fault; ///< null: the call succeeds
    };
    // Each row after the first differs from it in one respect, the authority given to the client
    // or the certificate, so a fault can be put down to that alone.
    const Case cases[] = {
        {"valido.pem", true, nullptr},
        {"valido.pem", false, "não é confiável"},
        {"desconhecido.pem", true, "não é confiável"},
        {"outro-nome.pem", true, "não é do nome 127.0.0.1"},
        {"expirado.pem", true, "expirou"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + (c.withCa ? " with the CA" : " without"));
        // The server lives for one round of the loop and is stopped before the next starts, as
        // they share the database and the audit file.
        TlsServer server(certificates().path(c.certificate));
        ASSERT_GT(server.port(), 0);
        const QString error
            = callOver(server.port(), true, c.withCa ? certificates().path("ca.pem") : QString());
        if (!c.fault) {
            EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
            continue;
        }
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.fault))) << qPrintable(error);
        EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1:%1").arg(server.port())))
            << qPrintable(error);
    }
}

// The server closes a kept-alive connection after its keep-alive wait; the next call must not
// die writing to it (SIGPIPE) but go out again on a new connection.
TEST_F(TlsTest, ACallAfterTheServerClosedTheIdleConnectionIsAnswered)
{
    const QString ini = certificates().path("keepalive1.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[servidor]\nkeepAlive=1\n");
    file.close();
    TlsServer server(certificates().path("valido.pem"), {QStringLiteral("--config"), ini});
    ASSERT_GT(server.port(), 0);
    ntr::TNetConnection connection;
    connectTo(connection, server.port(), true, certificates().path("ca.pem"));
    ASSERT_EQ(callOn(connection), QString());
    QThread::sleep(2);
    EXPECT_EQ(callOn(connection), QString());
}

// A connection that never begins its TLS handshake holds its place only until the headers'
// deadline, counted from the accept.
TEST_F(TlsTest, AConnectionThatNeverSendsItsHelloIsCutAtTheHeadersDeadline)
{
    const QString ini = certificates().path("prazo1.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[servidor]\nprazoCabecalhos=1\n");
    file.close();
    TlsServer server(certificates().path("valido.pem"), {QStringLiteral("--config"), ini});
    ASSERT_GT(server.port(), 0);
    QElapsedTimer since;
    since.start();
    RawConnection silent(server.port());
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(silent.closedByServer(3000)) << "still open after 3 s";
    EXPECT_GE(since.elapsed(), 900);
    EXPECT_LT(since.elapsed(), 1600);
    EXPECT_EQ(callOver(server.port(), true, certificates().path("ca.pem")), QString());
}

// Fifty addresses each holding twelve connections that never begin their handshake: a
// workstation elsewhere still has its calls answered at once, each on a connection of its own.
TEST_F(TlsTest, AWorkstationIsServedWhileFiftyAddressesHoldSilentConnections)
{
    TlsServer server(certificates().path("valido.pem"));
    ASSERT_GT(server.port(), 0);
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int address = 0; address < 50; ++address) {
        const QByteArray source = "127.0.1." + QByteArray::number(address + 1);
        for (int i = 0; i < 12; ++i)
            silent.push_back(std::make_unique<RawConnection>(server.port(), 0, source.constData()));
    }
    int servedInTime = 0;
    for (int call = 0; call < 100; ++call) {
        QElapsedTimer timer;
        timer.start();
        if (callOver(server.port(), true, certificates().path("ca.pem")).isEmpty()
            && timer.elapsed() < 200)
            ++servedInTime;
    }
    EXPECT_GE(servedInTime, 99);
}

// A report whose server goes away while the records are assembled: the batch ends with the
// connection's message and exit 1, and no partial file is left where the sheet was to go.
TEST_F(TlsTest, AServerStoppedMidReportEndsTheBatchWithTheConnectionMessageAndNoFile)
{
    const Certificates &c = certificates();
    const QString database = c.path("muitas-consultas.db");
    if (!QFile::exists(database)) {
        ASSERT_TRUE(run(QStringLiteral(NTR_DBGEN_PATH),
                        {QStringLiteral("--db-name"), database, QStringLiteral("--patients"),
                         QStringLiteral("1"), QStringLiteral("--consultations"),
                         QStringLiteral("500"), QStringLiteral("--seed"), QStringLiteral("7")}));
    }
    TlsServer server(c.path("valido.pem"), {}, database);
    ASSERT_GT(server.port(), 0);
    const QString ini = c.path("ntr-host-tls.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[contexto]\noperador=NUTRI01\nfilial=0001\n"
                              "[servidor]\nhost=127.0.0.1\nporta=%1\nchave=%2\ntls=true\nca=%3\n"
                              "[banco]\ndriver=QSQLITE\nnome=%4\n"
                              "[relatorios]\ndiretorio=%5\n[regional]\nlocale=pt_BR\n")
                   .arg(server.port())
                   .arg(c.path("nutri01.chave"), c.path("ca.pem"), database,
                        QStringLiteral(NTR_REPORTS_DIR))
                   .toUtf8());
    file.close();
    const QString pdf = c.path("interrompido.pdf");
    QProcess batch;
    batch.start(QStringLiteral(NTR_HOST_PATH),
                {QStringLiteral("--batch"), QStringLiteral("--config"), ini,
                 QStringLiteral("--filial"), QStringLiteral("0001"), QStringLiteral("--paciente"),
                 QStringLiteral("000000000001"), QStringLiteral("--de"),
                 QStringLiteral("01/01/2024"), QStringLiteral("--ate"),
                 QStringLiteral("31/12/2026"), QStringLiteral("--salvar-como"), pdf});
    ASSERT_TRUE(batch.waitForStarted());
    ASSERT_TRUE(server.waitForLogged(QStringLiteral("GetExamReal")));
    ASSERT_EQ(batch.state(), QProcess::Running) << "the batch ended before the server stopped";
    server.stop();

    ASSERT_TRUE(batch.waitForFinished(120000));
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit) << "killed by a signal";
    EXPECT_EQ(batch.exitCode(), 1) << qPrintable(err);
    EXPECT_TRUE(err.contains(QStringLiteral("Não foi possível conectar ao servidor de aplicação "
                                            "em 127.0.0.1:%1")
                                 .arg(server.port())))
        << qPrintable(err);
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(TlsTest, PlainAndEncryptedNeverMix)
{
    TlsServer server(certificates().path("valido.pem"));
    ASSERT_GT(server.port(), 0);
    // Plain HTTP to an HTTPS server fails, and the server goes on serving HTTPS.
    EXPECT_FALSE(callOver(server.port(), false, QString()).isEmpty());
    EXPECT_TRUE(callOver(server.port(), true, certificates().path("ca.pem")).isEmpty());
}

TEST_F(TlsTest, APrivateKeyOthersMayReadIsRefused)
{
    // The test loosens a copy, since srv.key is shared and the other servers need it to stay
    // private.
    const QString loose = certificates().path("aberta.key");
    // QFile::copy does not overwrite, and the directory outlives a single test, so a repeated run
    // would find the earlier copy in the way.
    QFile::remove(loose);
    ASSERT_TRUE(QFile::copy(certificates().path("srv.key"), loose));
    // Set after copying, because the copy takes over the permissions of its source. The result is
    // mode 644.
    QFile::setPermissions(loose, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                     | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QProcess process;
    // The arguments match those of TlsServer with the good certificate, so the mode of the key is
    // the only thing that can make the start fail.
    process.start(QStringLiteral(NTR_APPSERVER_PATH),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--keys-file"),
                   certificates().path("chaves"), QStringLiteral("--db-name"),
                   certificates().path("demo.db"), QStringLiteral("--audit"),
                   certificates().path("auditoria.log"), QStringLiteral("--certificate"),
                   certificates().path("valido.pem"), QStringLiteral("--private-key"), loose});
    // The server has to end by itself; one that accepted the key would go on serving and this wait
    // would run out.
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(
        QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("chmod 600")));
}

/** openssl s_client against the server with the arguments given, input sent; its exit. */
struct Handshake
{
    bool finished = false; ///< ended by itself within the time given
    int exitCode = -1;
    QByteArray output;
};

Handshake sClient(int port, const QStringList &arguments, const QByteArray &input, int ms)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"),
                  QStringList{QStringLiteral("s_client"), QStringLiteral("-connect"),
                              QStringLiteral("127.0.0.1:%1").arg(port)}
                      + arguments);
    process.write(input);
    if (input.isEmpty())
        process.closeWriteChannel();
    Handshake result;
    result.finished = process.waitForFinished(ms);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}

// TLS 1.2 with a static RSA key exchange or a CBC cipher would let a recorded session be read
// once the server's key leaks, or falls to padding attacks: only ECDHE with AEAD is offered.
TEST_F(TlsTest, OnlyForwardSecretAeadSuitesAreOffered)
{
    TlsServer server(certificates().path("valido.pem"));
    ASSERT_GT(server.port(), 0);
    struct Case
    {
        const char *protocol;
        const char *suite; ///< OpenSSL's name; null: the protocol's defaults
        bool accepted;
    };
    const Case cases[] = {
        {"-tls1_2", "ECDHE-RSA-AES128-GCM-SHA256", true},
        {"-tls1_2", "ECDHE-RSA-AES256-GCM-SHA384", true},
        {"-tls1_2", "ECDHE-RSA-CHACHA20-POLY1305", true},
        {"-tls1_3", nullptr, true},
        {"-tls1_2", "AES128-GCM-SHA256", false},
        {"-tls1_2", "AES128-SHA", false},
        {"-tls1_2", "ECDHE-RSA-AES128-SHA", false},
        {"-tls1_2", "ECDHE-RSA-AES128-SHA256", false},
        {"-tls1_2", "DHE-RSA-AES128-SHA", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + (c.suite ? c.suite : ""));
        QStringList arguments = {QString::fromLatin1(c.protocol)};
        if (c.suite)
            arguments += {QStringLiteral("-cipher"), QString::fromLatin1(c.suite)};
        const Handshake handshake = sClient(server.port(), arguments, {}, 10000);
        ASSERT_TRUE(handshake.finished);
        EXPECT_EQ(handshake.exitCode == 0, c.accepted) << handshake.output.toStdString();
    }
}

TEST_F(TlsTest, AnAnswerSayingCloseEndsTheConnection)
{
    TlsServer server(certificates().path("valido.pem"));
    ASSERT_GT(server.port(), 0);
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"GetTipoLaudo","params":[]})";
    const QByteArray request = "POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\nHost: x\r\n"
                               "Authorization: Bearer "
                               + certificates().key().toLatin1()
                               + "\r\nConnection: close\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // -ign_eof: s_client ends only when the server closes; the keep-alive wait is 10 s.
    const Handshake exchange = sClient(
        server.port(), {QStringLiteral("-quiet"), QStringLiteral("-ign_eof")}, request, 5000);
    EXPECT_TRUE(exchange.output.contains("HTTP/1.1 200")) << exchange.output.toStdString();
    EXPECT_TRUE(exchange.finished) << "the connection stayed open after Connection: close";
}

} // namespace
