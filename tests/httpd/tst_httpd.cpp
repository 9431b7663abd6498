#include "platform/core/errors.h"
#include "platform/httpd/backoff.h"
#include "platform/httpd/clientaddress.h"
#include "platform/httpd/httpserver.h"
#include "tests/appserver/rawhttp.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

using namespace ntr::httpd;

TEST(TrustedProxies, OnlyATrustedPeerSaysWhoseRequestItCarries)
{
    const TrustedProxies proxies(
        {QStringLiteral("127.0.0.1"), QStringLiteral("10.1.0.0/16"), QStringLiteral(" ")});
    struct Case
    {
        const char *why;
        const char *peer;
        QList<QByteArray> forwardedFor;
        const char *client;
    };
    const Case cases[] = {
        {"no proxy: the header is the client's own word",
         "192.168.0.9",
         {"10.9.9.9"},
         "192.168.0.9"},
        {"the proxy's last hop", "127.0.0.1", {"192.168.0.7"}, "192.168.0.7"},
        {"what the client wrote itself stands left",
         "127.0.0.1",
         {"6.6.6.6, 192.168.0.7"},
         "192.168.0.7"},
        {"a header of its own, then the proxy's",
         "127.0.0.1",
         {"6.6.6.6", "192.168.0.7"},
         "192.168.0.7"},
        {"a chain of trusted proxies is walked through",
         "127.0.0.1",
         {"192.168.0.7, 10.1.2.3"},
         "192.168.0.7"},
        {"no header: the proxy itself", "127.0.0.1", {}, "127.0.0.1"},
        {"junk ends the walk at the last trusted hop",
         "127.0.0.1",
         {"192.168.0.7, lixo"},
         "127.0.0.1"},
        {"IPv4 mapped into IPv6 is the IPv4 address",
         "::ffff:127.0.0.1",
         {"::ffff:192.168.0.7"},
         "192.168.0.7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(proxies.clientOf(QHostAddress(QString::fromLatin1(c.peer)), c.forwardedFor)
                      .toStdString(),
                  c.client);
    }
    EXPECT_THROW(TrustedProxies({QStringLiteral("haproxy.local")}), ntr::Error);
}

TEST(Backoff, AddressesWaitingStayWaitingHoweverManyOthersCome)
{
    const auto start = Backoff::Clock::now();
    Backoff backoff(2, std::chrono::seconds(60), 100);
    for (int i = 0; i < 2; ++i)
        backoff.noteFailure(QStringLiteral("10.0.0.1"), start);
    EXPECT_TRUE(backoff.waiting(QStringLiteral("10.0.0.1"), start));
    for (int i = 0; i < 10000; ++i)
        backoff.noteFailure(QStringLiteral("fd00::%1").arg(i, 0, 16), start);
    EXPECT_TRUE(backoff.waiting(QStringLiteral("10.0.0.1"), start));
    // One second after the allowance is used up, twice as long after the next refusal.
    EXPECT_FALSE(backoff.waiting(QStringLiteral("10.0.0.1"), start + std::chrono::seconds(1)));
    backoff.noteFailure(QStringLiteral("10.0.0.1"), start + std::chrono::seconds(1));
    EXPECT_TRUE(
        backoff.waiting(QStringLiteral("10.0.0.1"), start + std::chrono::milliseconds(2500)));
    backoff.forgive(QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(backoff.waiting(QStringLiteral("10.0.0.1"), start));
}

/** Everything the server sends until it closes, or ms pass. */
QByteArray untilClosed(RawConnection &connection, int ms)
{
    return connection.receive(1 << 20, ms);
}

/** A server that answers with the body it got and the client's address. */
std::unique_ptr<Server> echoServer(ServerOptions options = {})
{
    return std::make_unique<Server>(
        std::move(options),
        [](Request &request) -> std::optional<Response> {
            if (request.header("authorization") != "sim")
                return Response::text(401, QStringLiteral("não"));
            return std::nullopt;
        },
        [](const Request &request, const QByteArray &body) {
            return Response{200, "text/plain", request.client().toUtf8() + '|' + body, {}, false};
        });
}

TEST(Server, AnEmptyBodyIsAnsweredAtOnceAndAnswersSayingCloseEndTheConnection)
{
    const auto server = echoServer();
    RawConnection client(server->port());
    client.send("POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: 0\r\n\r\n"
                "POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nConnection: close\r\n"
                "Content-Length: 2\r\n\r\nab");
    QElapsedTimer timer;
    timer.start();
    const QByteArray received = untilClosed(client, 5000);
    EXPECT_TRUE(received.contains("\r\n\r\n127.0.0.1|HTTP/1.1 200")) << received.toStdString();
    EXPECT_TRUE(received.endsWith("127.0.0.1|ab")) << received.toStdString();
    EXPECT_LT(timer.elapsed(), 4000) << "the connection stayed open after Connection: close";
}

// The keep-alive wait is 10 s: a client that ended its stream frees its place well before.
TEST(Server, AClientThatEndsItsStreamIsAnsweredAndClosed)
{
    const auto server = echoServer();
    RawConnection client(server->port());
    client.send("POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: 1\r\n\r\nz");
    client.endSending();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(untilClosed(client, 8000).endsWith("127.0.0.1|z"));
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(Server, TheRefusalComesFromTheHeadBeforeAnyBody)
{
    const auto server = echoServer();
    RawConnection client(server->port());
    client.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 100000000\r\n\r\n");
    EXPECT_TRUE(untilClosed(client, 3000).startsWith("HTTP/1.1 401")) << "no answer to the head";
}

// Answered from the head, a refusal ends the connection, and the client's next call pays a new
// one (over TLS a handshake); with a small body read and thrown away first, it need not.
TEST(Server, ARefusalKeepsTheConnectionWhenItsBodyIsSmall)
{
    struct Case
    {
        const char *why;
        QByteArray refused; ///< a request without the key, sent whole
        bool kept;
    };
    const Case cases[] = {
        {"no body", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", true},
        {"a small body", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc", true},
        {"a chunked body",
         "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         false},
        {"a body of 100,000 bytes",
         "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'a'),
         false},
    };
    const auto server = echoServer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        RawConnection client(server->port());
        client.send(c.refused);
        const QByteArray refusal = client.response(3000);
        EXPECT_EQ(statusOf(refusal), 401) << refusal.toStdString();
        EXPECT_EQ(refusal.contains("Connection: close"), !c.kept) << refusal.toStdString();
        if (!c.kept) {
            EXPECT_TRUE(client.closedByServer(3000));
            continue;
        }
        client.send("POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: "
                    "1\r\n\r\nz");
        EXPECT_TRUE(client.response(3000).endsWith("\r\n\r\n127.0.0.1|z"));
    }
}

TEST(Server, ThePerAddressLimitSparesOtherAddressesAndTrustedProxies)
{
    ServerOptions options;
    options.limits.maxConnectionsPerAddress = 2;
    options.trustedProxies = TrustedProxies({QStringLiteral("127.0.0.4")});
    const auto server = echoServer(options);
    RawConnection first(server->port(), 0, "127.0.0.2");
    RawConnection second(server->port(), 0, "127.0.0.2");
    RawConnection third(server->port(), 0, "127.0.0.2");
    const QByteArray call = "POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nConnection: "
                            "close\r\nX-Forwarded-For: 192.168.0.7\r\nContent-Length: 1\r\n\r\nz";
    third.send(call);
    EXPECT_EQ(untilClosed(third, 2000), QByteArray()) << "a third connection of 127.0.0.2";
    RawConnection other(server->port(), 0, "127.0.0.3");
    other.send(call);
    EXPECT_TRUE(untilClosed(other, 3000).endsWith("\r\n\r\n127.0.0.3|z"));
    std::vector<std::unique_ptr<RawConnection>> proxied;
    for (int i = 0; i < 3; ++i)
        proxied.push_back(std::make_unique<RawConnection>(server->port(), 0, "127.0.0.4"));
    proxied.back()->send(call);
    EXPECT_TRUE(untilClosed(*proxied.back(), 3000).endsWith("\r\n\r\n192.168.0.7|z"));
}

TEST(Server, MoreConnectionsThanTheProcessMayOpenAreRefusedAtStart)
{
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = tight.rlim_max = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    ServerOptions options;
    options.limits.maxConnections = 512;
    try {
        echoServer(options);
        ADD_FAILURE() << "started with 512 connections and 128 descriptors";
    } catch (const ntr::Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("maxConexoes"))) << e.what();
    }
    options.limits.maxConnections = 32;
    EXPECT_NO_THROW(echoServer(options));
    // Only the soft limit can be raised again by an unprivileged process.
    if (::setrlimit(RLIMIT_NOFILE, &saved) != 0) {
        tight.rlim_cur = tight.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
}

} // namespace
