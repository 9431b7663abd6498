#include "platform/core/errors.h"
#include "platform/httpd/backoff.h"
#include "platform/httpd/clientaddress.h"
#include "platform/httpd/httpserver.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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

/** A plain loopback connection that sends what it is given and reads what comes. */
class Client
{
public:
    explicit Client(int port, const char *source = "127.0.0.1")
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    ~Client() { ::close(m_fd); }

    void send(const QByteArray &bytes)
    {
        [[maybe_unused]] const ssize_t n
            = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }
    /** Everything until the server closes, or ms pass. */
    QByteArray readToEnd(int ms)
    {
        QByteArray received;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            received.append(chunk, n);
        }
        return received;
    }

private:
    int m_fd;
};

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
    Client client(server->port());
    client.send("POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: 0\r\n\r\n"
                "POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nConnection: close\r\n"
                "Content-Length: 2\r\n\r\nab");
    QElapsedTimer timer;
    timer.start();
    const QByteArray received = client.readToEnd(5000);
    EXPECT_TRUE(received.contains("\r\n\r\n127.0.0.1|HTTP/1.1 200")) << received.toStdString();
    EXPECT_TRUE(received.endsWith("127.0.0.1|ab")) << received.toStdString();
    EXPECT_LT(timer.elapsed(), 4000) << "the connection stayed open after Connection: close";
}

TEST(Server, TheRefusalComesFromTheHeadBeforeAnyBody)
{
    const auto server = echoServer();
    Client client(server->port());
    client.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 100000000\r\n\r\n");
    EXPECT_TRUE(client.readToEnd(3000).startsWith("HTTP/1.1 401")) << "no answer to the head";
}

TEST(Server, ThePerAddressLimitSparesOtherAddressesAndTrustedProxies)
{
    ServerOptions options;
    options.limits.maxConnectionsPerAddress = 2;
    options.trustedProxies = TrustedProxies({QStringLiteral("127.0.0.4")});
    const auto server = echoServer(options);
    Client first(server->port(), "127.0.0.2");
    Client second(server->port(), "127.0.0.2");
    Client third(server->port(), "127.0.0.2");
    const QByteArray call = "POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nConnection: "
                            "close\r\nX-Forwarded-For: 192.168.0.7\r\nContent-Length: 1\r\n\r\nz";
    third.send(call);
    EXPECT_EQ(third.readToEnd(2000), QByteArray()) << "a third connection of 127.0.0.2";
    Client other(server->port(), "127.0.0.3");
    other.send(call);
    EXPECT_TRUE(other.readToEnd(3000).endsWith("\r\n\r\n127.0.0.3|z"));
    std::vector<std::unique_ptr<Client>> proxied;
    for (int i = 0; i < 3; ++i)
        proxied.push_back(std::make_unique<Client>(server->port(), "127.0.0.4"));
    proxied.back()->send(call);
    EXPECT_TRUE(proxied.back()->readToEnd(3000).endsWith("\r\n\r\n192.168.0.7|z"));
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
