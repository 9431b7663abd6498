/*
 * Drives TNetConnection against servers running in the same process on loopback. ScriptedServer
 * answers each method as told and records the calls, while HangUpServer works on bare sockets and
 * drops connections at a chosen call. The fixture puts address, key and time-out into the host's
 * context, and its beforeConnect handler copies the address from there, so a changed address takes
 * effect at the next connect. Tests then read the number of connects, the calls that arrived and
 * the exact error text, which together show when a call was sent again, moved to another server or
 * given up.
 */
#include "platform/core/errors.h"
#include "platform/net/tnetconnection.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"
#include "tests/support/scriptedserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using ntr::RpcArg;
using ntr::ServerError;
using ntr::TNetConnection;
using ntr::test::ScriptedServer;

using ntr::test::RecordingHost;

namespace {

const QString serverName = QStringLiteral("Ntr60000.rdmFichEtiq");
const QString method = QStringLiteral("GetTipoLaudo");

/**
 * A server that hangs up on a kept-alive connection as the next call arrives on it: it answers
 * the first answersPerConnection calls of each connection, then closes the connection without
 * answering, as a server does whose keep-alive time ran out just as the call was sent.
 */
class HangUpServer
{
public:
    explicit HangUpServer(int answersPerConnection)
        : m_answersPerConnection(answersPerConnection)
        , m_listener(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // The port stays 0, so bind takes a free one, which getsockname then reads back into
        // address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(m_listener, 8);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, when the socket is listening and m_port is set.
        m_thread = std::thread([this] { serve(); });
    }
    ~HangUpServer()
    {
        // Set before m_connection is read, the reverse of the order in serve: whichever side comes
        // second sees what the other wrote, so a connection accepted during the stop is shut down
        // too. Each shutdown wakes a blocked accept or read, without which join would wait for
        // ever.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::shutdown(m_connection, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    HangUpServer(const HangUpServer &) = delete;
    HangUpServer &operator=(const HangUpServer &) = delete;

    int port() const { return m_port; }
    int callsReceived() const { return m_calls; }

private:
    void serve()
    {
        for (;;) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            // Fails once the destructor has shut the listener down, which ends the thread.
            if (connection < 0)
                return;
            m_connection = connection;
            if (m_stopping)
                ::shutdown(connection, SHUT_RDWR);
            for (int answered = 0;; ++answered) {
                const QByteArray body = readRequest(connection);
                if (body.isNull())
                    break;
                // Counted before the decision to hang up, so dropped calls are in callsReceived
                // too. With 1 answer per connection, the first call is answered and the second is
                // read, counted and dropped.
                ++m_calls;
                if (answered == m_answersPerConnection)
                    break;
                // The client refuses an answer whose id isn't that of its call, so the id is
                // echoed.
                const qint64 id
                    = QJsonDocument::fromJson(body).object().value(u"id"_qs).toInteger();
                const QByteArray reply = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id)
                                         + R"(,"result":{"data":{"fields":[],"rows":[]}}})";
                const QByteArray response
                    = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(reply.size()) + "\r\n\r\n" + reply;
                if (::write(connection, response.constData(), size_t(response.size())) < 0)
                    break;
            }
            // Cleared before the close, since the system may give the number to another socket
            // right after it.
            m_connection = -1;
            ::close(connection);
        }
    }

    /** The body of the next request on connection; null when the client closed it. */
    static QByteArray readRequest(int connection)
    {
        QByteArray received;
        char buffer[4096];
        qsizetype headerEnd = -1;
        qsizetype length = 0;
        // A request may arrive in pieces: read until the blank line is in, then until the body is
        // whole. With the headers ending at offset 60 and a length of 20, that takes 60 + 4 + 20 =
        // 84 bytes.
        for (;;) {
            if (headerEnd < 0 && (headerEnd = received.indexOf("\r\n\r\n")) >= 0) {
                // Header names may come in any case. No Content-Length counts as an empty body.
                const QByteArray headers = received.left(headerEnd).toLower();
                const qsizetype at = headers.indexOf("content-length:");
                length = at < 0 ? 0 : headers.mid(at + 15).split('\r').first().trimmed().toInt();
            }
            if (headerEnd >= 0 && received.size() >= headerEnd + 4 + length)
                return received.mid(headerEnd + 4, length);
            const ssize_t count = ::read(connection, buffer, sizeof buffer);
            // The end of the stream, an error and the destructor's shutdown all end up here.
            if (count <= 0)
                return {};
            received.append(buffer, count);
        }
    }

    const int m_answersPerConnection;
    const int m_listener;
    int m_port = 0;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_connection{-1}; ///< the one being served, shut down at the end
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

class NetTest : public ::testing::Test
{
protected:
    NetTest()
    {
        host.context.webURL = server.host();
        host.context.webPort = server.port();
        host.context.accessKey = server.accessKey();
        // Short enough for a server that sleeps past it.
        host.context.readTimeoutSeconds = 1;
        host.context.operador = QStringLiteral("NUTRI01");
        connection.setServerName(serverName);
        // Errors the server reports now come back as a failed result; transport failures still
        // throw.
        connection.setThrowException(false);
        // Runs when a connection is set up, not at each call, so connects tells a reused
        // connection from a new one.
        connection.beforeConnect = [this](TNetConnection &sender) {
            ++connects;
            sender.setHost(ntr::WebURL());
            sender.setPort(ntr::WebPort());
        };
        server.on(method, [](const QJsonArray &) {
            return ScriptedServer::reply(ScriptedServer::packet({}));
        });
    }

    // Reads the port when called, so expected messages follow a port the test has changed.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(host.context.webPort); }

    // Members are destroyed in reverse order, so the connection goes before the host and the
    // server it uses.
    ScriptedServer server;
    RecordingHost host;
    TNetConnection connection;
    int connects = 0;
};

TEST_F(NetTest, EncodesEveryArgumentKindAndCopiesReferencesBack)
{
    server.on(QStringLiteral("GetExamReal"), [](const QJsonArray &) {
        // 4 is the position of the reference argument, counted from 0: exames is the fifth.
        return ScriptedServer::reply(ScriptedServer::packet({}), {{4, QStringLiteral("001,003")}});
    });
    QString exames = QStringLiteral("001");
    const QString awkward = QStringLiteral("Conceição d'Ávila; -- \"x\"");
    const ntr::ServerResult result
        = connection.call(QStringLiteral("GetExamReal"),
                          {RpcArg::text(QStringLiteral("0001")), RpcArg::text(awkward),
                           RpcArg::dateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 30, 0, 7))),
                           RpcArg::dateTime(QDateTime()), RpcArg::textRef(exames)});

    const QList<ntr::test::RecordedCall> calls = server.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].server, serverName);
    EXPECT_EQ(calls[0].method, QStringLiteral("GetExamReal"));
    EXPECT_EQ(calls[0].operador, QStringLiteral("NUTRI01"));
    // An empty QDateTime is sent as 1899-12-30 and not as null, 7 ms is written as .007, and the
    // quotes and accents of awkward arrive unchanged.
    const QJsonArray expected{
        QStringLiteral("0001"),
        awkward,
        QJsonObject{{QStringLiteral("$dt"), QStringLiteral("2026-03-05T14:30:00.007")}},
        QJsonObject{{QStringLiteral("$dt"), QStringLiteral("1899-12-30T00:00:00.000")}},
        QJsonObject{{QStringLiteral("$ref"), QStringLiteral("001")}},
    };
    EXPECT_EQ(calls[0].params, expected);
    // The new value reaches the caller's own variable as well as the refs of the result.
    EXPECT_EQ(exames, QStringLiteral("001,003"));
    EXPECT_EQ(result.refs.value(4), QStringLiteral("001,003"));
    EXPECT_EQ(result.serverAddress, address());
    EXPECT_FALSE(result.failed);
}

TEST_F(NetTest, KeepsOneConnectionAliveAndReconnectsAfterClose)
{
    EXPECT_FALSE(connection.connected());
    connection.call(method, {});
    connection.call(method, {});
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(connects, 1);

    connection.close();
    EXPECT_FALSE(connection.connected());
    connection.call(method, {});
    EXPECT_EQ(connects, 2);

    const QList<ntr::test::RecordedCall> calls = server.calls();
    ASSERT_EQ(calls.size(), 3);
    // An equal remote port means the same TCP connection; the call after close comes from another
    // one.
    EXPECT_EQ(calls[0].remotePort, calls[1].remotePort);
    EXPECT_NE(calls[1].remotePort, calls[2].remotePort);
    EXPECT_LT(calls[0].id, calls[1].id);
    EXPECT_LT(calls[1].id, calls[2].id);
}

// The server is first reached by the first call, which names it when it cannot be reached;
// the next call raises before-connect again and so takes a corrected port.
TEST_F(NetTest, OpenRaisesBeforeConnectAndAFailedConnectIsRetriedAtTheNextCall)
{
    const int livePort = host.context.webPort;
    host.context.webPort = ScriptedServer::closedPort();
    connection.open();
    EXPECT_EQ(connects, 1);
    try {
        connection.call(method, {});
        FAIL() << "a call to a closed port succeeded";
    } catch (const ServerError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1 (%2): "
                                 "conexão recusada.")
                      .arg(address(), method));
    }
    EXPECT_FALSE(connection.connected());

    host.context.webPort = livePort;
    connection.call(method, {});
    // One raise by open and one by this call: the call that failed used the raise of open and
    // added none.
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(connection.port(), livePort);
    EXPECT_EQ(server.calls().size(), 1);
}

TEST_F(NetTest, ATransportFailureClosesTheConnectionSoTheNextCallReconnects)
{
    // 1.5 s is longer than the read time-out of 1 s, so the call fails before the answer is sent.
    server.delay(method, 1500ms);
    EXPECT_THROW(connection.call(method, {}), ServerError);
    EXPECT_FALSE(connection.connected());

    server.delay(method, 0ms);
    connection.call(method, {});
    EXPECT_EQ(connects, 2);
}

TEST_F(NetTest, ServerErrorWithThrowExceptionOffComesBackAsAFailedResult)
{
    server.fail(method, QStringLiteral("Banco de dados indisponível."));
    const ntr::ServerResult result = connection.call(method, {});
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.errorCode, -32000);
    EXPECT_EQ(result.errorMessage, QStringLiteral("Banco de dados indisponível."));
    EXPECT_EQ(result.method, method);
}

TEST_F(NetTest, ACallWhoseKeptAliveConnectionTheServerClosedIsSentOnceMoreOnANewOne)
{
    // Call 1 is answered on connection 1. Call 2 is dropped there and sent again on connection 2,
    // call 3 is dropped there and sent again on connection 3: 1 + 2 + 2 = 5 calls received over 3
    // connects.
    HangUpServer hangUp(1);
    host.context.webPort = hangUp.port();
    connection.call(method, {});
    connection.call(method, {});
    connection.call(method, {});
    EXPECT_EQ(hangUp.callsReceived(), 5); // each connection: one answered, one hung up on
    EXPECT_EQ(connects, 3);
}

TEST_F(NetTest, ACallIsSentOnlyOnceMoreWhenTheServerKeepsHangingUp)
{
    // Even a new connection's first call is dropped: it is sent, sent once more, and then the
    // failure is thrown, which makes 2 calls.
    HangUpServer hangUp(0);
    host.context.webPort = hangUp.port();
    try {
        connection.call(method, {});
        FAIL() << "the call succeeded";
    } catch (const ServerError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Falha na chamada ao servidor de aplicação em %1 (%2): o servidor "
                                 "não respondeu no tempo limite ou encerrou a conexão.")
                      .arg(address(), method));
    }
    EXPECT_EQ(hangUp.callsReceived(), 2);
    EXPECT_FALSE(connection.connected());
}

TEST_F(NetTest, AReadTimeOutIsNotSentAgain)
{
    server.delay(method, 1500ms);
    EXPECT_THROW(connection.call(method, {}), ServerError);
    // Unlike a dropped connection, a time-out leaves the server perhaps still at work on the call,
    // and a second sending could run it twice.
    EXPECT_EQ(server.calls().size(), 1);
}

/** The host lists two servers; which one is down or hangs up varies by case. */
struct FailoverCase
{
    const char *name;
    int firstServerAnswers; ///< calls the first server answers per connection; -1: it is down
    int callsToSecond;      ///< of the two calls made, those the second server answers
};

class NetFailoverTest : public NetTest, public ::testing::WithParamInterface<FailoverCase>
{
};

TEST_P(NetFailoverTest, ACallThatCannotConnectOrIsDroppedGoesToTheNextServer)
{
    // Stays empty when the first server is to be down; otherwise it has to live until both calls
    // are done.
    std::optional<HangUpServer> first;
    const int firstPort = GetParam().firstServerAnswers < 0
                              ? ScriptedServer::closedPort()
                              : first.emplace(GetParam().firstServerAnswers).port();
    // The blanks around the entries must be ignored. The second entry has no port and so takes
    // webPort, where server listens.
    host.context.webURL = QStringLiteral(" 127.0.0.1:%1 , 127.0.0.1 ").arg(firstPort);
    ntr::ServerResult result;
    for (int call = 0; call < 2; ++call)
        result = connection.call(method, {});
    EXPECT_EQ(server.calls().size(), GetParam().callsToSecond);
    EXPECT_EQ(result.serverAddress, address());
    // Passing over a dead server happens within one connect and raises beforeConnect once; a
    // dropped call connects again, which makes 2.
    EXPECT_EQ(connects, 1 + (GetParam().firstServerAnswers >= 0 ? 1 : 0));
}

// In the second case call 1 stays with the first server and call 2 is dropped there and moves on,
// so the second server gets 1. In the third, call 1 already moves, and call 2 stays with the
// server it found, which gives 2.
const FailoverCase failoverCases[] = {
    {"FirstServerDown", -1, 2},
    {"FirstServerHangsUpOnTheSecondCall", 1, 1},
    {"FirstServerHangsUpOnTheFirstCall", 0, 2},
};

INSTANTIATE_TEST_SUITE_P(TwoServers,
                         NetFailoverTest,
                         ::testing::ValuesIn(failoverCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NetTest, AServerEntryThatIsNoAddressIsRefusedNamingIt)
{
    // In turn: a port that is no number, a bracket left open, no host, and a port above 65535.
    for (const QString &entry : {QStringLiteral("servidor2:porta"), QStringLiteral("[::1"),
                                 QStringLiteral(":8600"), QStringLiteral("servidor2:70000")}) {
        SCOPED_TRACE(entry.toStdString());
        // The first entry is a live server, yet one bad entry in the list refuses the call.
        host.context.webURL = QStringLiteral("127.0.0.1:%1,%2").arg(server.port()).arg(entry);
        try {
            connection.call(method, {});
            ADD_FAILURE() << "the call succeeded";
        } catch (const ServerError &error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("Endereço do servidor de aplicação inválido: \"%1\" (use "
                                     "servidor ou servidor:porta, separados por vírgula).")
                          .arg(entry));
        }
    }
}

struct FailureCase
{
    const char *name;
    // Runs after the fixture is set up and before the call, so it may override the fixture's
    // settings.
    std::function<void(ScriptedServer &, RecordingHost &, TNetConnection &)> arrange;
    QString fault; ///< the part of the message after "(<method>): "
    bool connectFault = false;
};

class NetFailureTest : public NetTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(NetFailureTest, ThrowsAMessageNamingAddressAndMethod)
{
    GetParam().arrange(server, host, connection);
    const QString prefix = GetParam().connectFault
                               ? QStringLiteral("Não foi possível conectar ao servidor de "
                                                "aplicação em %1 (%2): ")
                               : QStringLiteral("Falha na chamada ao servidor de aplicação em "
                                                "%1 (%2): ");
    try {
        connection.call(method, {});
        FAIL() << "the call succeeded";
    } catch (const ServerError &error) {
        EXPECT_EQ(error.message(), prefix.arg(address(), method) + GetParam().fault);
    }
}

const FailureCase failureCases[] = {
    {"ConnectionRefused",
     [](ScriptedServer &, RecordingHost &host, TNetConnection &) {
         host.context.webPort = ScriptedServer::closedPort();
     },
     QStringLiteral("conexão recusada."), true},
    {"ReadTimeOut",
     [](ScriptedServer &server, RecordingHost &, TNetConnection &) {
         server.delay(method, 1500ms);
     },
     QStringLiteral("o servidor não respondeu no tempo limite ou encerrou a conexão.")},
    {"WrongAccessKey",
     [](ScriptedServer &, RecordingHost &host, TNetConnection &) {
         host.context.accessKey = QStringLiteral("chave-errada");
     },
     QStringLiteral("acesso negado: chave de acesso inválida.")},
    {"UnknownServerName",
     [](ScriptedServer &, RecordingHost &, TNetConnection &connection) {
         connection.setServerName(QStringLiteral("Ntr99999.rdmOutro"));
     },
     QStringLiteral("o servidor não tem o módulo \"Ntr99999.rdmOutro\".")},
    {"UnknownMethodEvenWithThrowExceptionOff",
     [](ScriptedServer &server, RecordingHost &, TNetConnection &) {
         server.fail(method, QStringLiteral("Method not found"), -32601);
     },
     QStringLiteral("método desconhecido no servidor.")},
    {"ServerErrorWithThrowExceptionOn",
     [](ScriptedServer &server, RecordingHost &, TNetConnection &connection) {
         connection.setThrowException(true);
         // Sent without a full stop; the message expected below has one, so the client adds it.
         server.fail(method, QStringLiteral("Banco de dados indisponível"));
     },
     QStringLiteral("Banco de dados indisponível.")},
    {"NotJson",
     [](ScriptedServer &server, RecordingHost &, TNetConnection &) {
         server.rawReply(method, "<html>erro</html>");
     },
     QStringLiteral("resposta inválida (não é um objeto JSON).")},
    {"IdMismatch",
     [](ScriptedServer &server, RecordingHost &, TNetConnection &) {
         server.rawReply(method, R"({"jsonrpc":"2.0","id":999,"result":{"data":{}}})");
     },
     QStringLiteral("resposta inválida (identificador de chamada trocado).")},
    {"NeitherResultNorError",
     [](ScriptedServer &server, RecordingHost &, TNetConnection &) {
         // The id is that of a new connection's first call, so that the missing result is what
         // gets reported and not a wrong id.
         server.rawReply(method, R"({"jsonrpc":"2.0","id":1})");
     },
     QStringLiteral("resposta inválida (sem resultado nem erro).")},
    {"ReferenceToAnArgumentPassedByValue",
     [](ScriptedServer &server, RecordingHost &, TNetConnection &) {
         // The call has no arguments, so a value for position 0 has nowhere to be copied to.
         server.on(method, [](const QJsonArray &) {
             return ScriptedServer::reply(ScriptedServer::packet({}), {{0, QStringLiteral("x")}});
         });
     },
     QStringLiteral("resposta inválida (argumento por referência 0).")},
};

INSTANTIATE_TEST_SUITE_P(Failures,
                         NetFailureTest,
                         ::testing::ValuesIn(failureCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
