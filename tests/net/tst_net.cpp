#include "platform/core/errors.h"
#include "platform/net/tnetconnection.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"
#include "tests/support/scriptedserver.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using ntr::RpcArg;
using ntr::ServerError;
using ntr::TNetConnection;
using ntr::test::ScriptedServer;

using ntr::test::RecordingHost;

namespace {

const QString serverName = QStringLiteral("Ntr60000.rdmFichEtiq");
const QString method = QStringLiteral("GetTipoLaudo");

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
        connection.setThrowException(false);
        connection.beforeConnect = [this](TNetConnection &sender) {
            ++connects;
            sender.setHost(ntr::WebURL());
            sender.setPort(ntr::WebPort());
        };
        server.on(method, [](const QJsonArray &) {
            return ScriptedServer::reply(ScriptedServer::packet({}));
        });
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(host.context.webPort); }

    ScriptedServer server;
    RecordingHost host;
    TNetConnection connection;
    int connects = 0;
};

TEST_F(NetTest, EncodesEveryArgumentKindAndCopiesReferencesBack)
{
    server.on(QStringLiteral("GetExamReal"), [](const QJsonArray &) {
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
    const QJsonArray expected{
        QStringLiteral("0001"),
        awkward,
        QJsonObject{{QStringLiteral("$dt"), QStringLiteral("2026-03-05T14:30:00.007")}},
        QJsonObject{{QStringLiteral("$dt"), QStringLiteral("1899-12-30T00:00:00.000")}},
        QJsonObject{{QStringLiteral("$ref"), QStringLiteral("001")}},
    };
    EXPECT_EQ(calls[0].params, expected);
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
    EXPECT_EQ(calls[0].remotePort, calls[1].remotePort);
    EXPECT_NE(calls[1].remotePort, calls[2].remotePort);
    EXPECT_LT(calls[0].id, calls[1].id);
    EXPECT_LT(calls[1].id, calls[2].id);
}

TEST_F(NetTest, OpenRaisesBeforeConnectAndAFailedConnectIsRetriedAtTheNextCall)
{
    const int livePort = host.context.webPort;
    host.context.webPort = ScriptedServer::closedPort();
    try {
        connection.open();
        FAIL() << "open on a closed port succeeded";
    } catch (const ServerError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1 (%2): "
                                 "conexão recusada.")
                      .arg(address(), serverName));
    }
    EXPECT_FALSE(connection.connected());

    host.context.webPort = livePort;
    connection.call(method, {});
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(connection.port(), livePort);
}

TEST_F(NetTest, ATransportFailureClosesTheConnectionSoTheNextCallReconnects)
{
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

struct FailureCase
{
    const char *name;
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
         server.rawReply(method, R"({"jsonrpc":"2.0","id":1})");
     },
     QStringLiteral("resposta inválida (sem resultado nem erro).")},
    {"ReferenceToAnArgumentPassedByValue",
     [](ScriptedServer &server, RecordingHost &, TNetConnection &) {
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
