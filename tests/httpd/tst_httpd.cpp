/*
 * Exercises the HTTP server over real loopback sockets, and the trusted proxy list, the backoff
 * and the refusal log on their own with addresses and times handed in. Most server tests use
 * echoServer: its first callback sees the request head and may refuse, its second gets the body
 * and echoes it behind the client's address, so one answer shows both who the server thinks called
 * and what it read. HeldAnswers instead returns a Deferred, which the test answers later. Options
 * go in when a server is built, so a test fills them first. Elapsed time tells a prompt close from
 * one forced by a time-out.
 */
#include "platform/core/errors.h"
#include "platform/httpd/backoff.h"
#include "platform/httpd/clientaddress.h"
#include "platform/httpd/httpserver.h"
#include "platform/httpd/refusallog.h"
#include "tests/appserver/rawhttp.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

using namespace ntr::httpd;
using namespace Qt::StringLiterals;

TEST(TrustedProxies, OnlyATrustedPeerSaysWhoseRequestItCarries)
{
    // The blank entry must be skipped and not refused, as a host name is at the end of the test.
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
    // Only addresses and networks are taken: a name throws at construction, before any request is
    // judged.
    EXPECT_THROW(TrustedProxies({QStringLiteral("haproxy.local")}), ntr::Error);
}

TEST(Backoff, AddressesWaitingStayWaitingHoweverManyOthersCome)
{
    const auto start = Backoff::Clock::now();
    Backoff backoff(2, std::chrono::seconds(60), 100);
    for (int i = 0; i < 2; ++i)
        backoff.noteFailure(QStringLiteral("10.0.0.1"), start);
    EXPECT_TRUE(backoff.waiting(QStringLiteral("10.0.0.1"), start));
    // Ten thousand other addresses, fd00::0 to fd00::270f, fail once each; none of them may push
    // out the record of 10.0.0.1.
    for (int i = 0; i < 10000; ++i)
        backoff.noteFailure(QStringLiteral("fd00::%1").arg(i, 0, 16), start);
    EXPECT_TRUE(backoff.waiting(QStringLiteral("10.0.0.1"), start));
    // One second after the allowance is used up, twice as long after the next refusal.
    EXPECT_FALSE(backoff.waiting(QStringLiteral("10.0.0.1"), start + std::chrono::seconds(1)));
    // This refusal starts a wait of 2 s at second 1, so it runs until second 3. Asked at 2.5 s, a
    // wait that had stayed at 1 s would be over.
    backoff.noteFailure(QStringLiteral("10.0.0.1"), start + std::chrono::seconds(1));
    EXPECT_TRUE(
        backoff.waiting(QStringLiteral("10.0.0.1"), start + std::chrono::milliseconds(2500)));
    backoff.forgive(QStringLiteral("10.0.0.1"));
    // Asked for start again, where the answer was true before, so the false can only come from
    // forgive.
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
            // Checked before the path, so /nada without the header is a 401 that doesn't wait for
            // the body.
            if (request.header("authorization") != "sim")
                return Response::text(401, QStringLiteral("não"));
            if (request.path() == "/nada") {
                Response missing = Response::text(404, QStringLiteral("nada"));
                // Lets the server read a small body first and keep the connection; without it a
                // refusal goes out from the head and closes.
                missing.afterBody = true;
                return missing;
            }
            return std::nullopt;
        },
        [](const Request &request, const QByteArray &body) {
            // The bar parts address and body, so an answer to an empty body ends in the bar.
            return Response{200, "text/plain", request.client().toUtf8() + '|' + body, {}, false};
        });
}

TEST(Server, AnEmptyBodyIsAnsweredAtOnceAndAnswersSayingCloseEndTheConnection)
{
    const auto server = echoServer();
    RawConnection client(server->port());
    // Both calls go out in one send: after the head of the first, zero body bytes are due, and the
    // next byte already belongs to the second.
    client.send("POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: 0\r\n\r\n"
                "POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nConnection: close\r\n"
                "Content-Length: 2\r\n\r\nab");
    QElapsedTimer timer;
    timer.start();
    const QByteArray received = untilClosed(client, 5000);
    // The first answer's body is only the address and the bar, so the second status line must
    // follow at once.
    EXPECT_TRUE(received.contains("\r\n\r\n127.0.0.1|HTTP/1.1 200")) << received.toStdString();
    EXPECT_TRUE(received.endsWith("127.0.0.1|ab")) << received.toStdString();
    // A connection left open would keep the read going for its full 5 s.
    EXPECT_LT(timer.elapsed(), 4000) << "the connection stayed open after Connection: close";
}

// The keep-alive wait is 10 s: a client that ended its stream frees its place well before.
TEST(Server, AClientThatEndsItsStreamIsAnsweredAndClosed)
{
    const auto server = echoServer();
    RawConnection client(server->port());
    client.send("POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: 1\r\n\r\nz");
    // Ends only the sending side: the answer still has to come back over the same connection.
    client.endSending();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(untilClosed(client, 8000).endsWith("127.0.0.1|z"));
    // Below both the 8 s the read may last and the 10 s keep-alive wait, so passing means the
    // server noticed the end of the stream.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(Server, TheRefusalComesFromTheHeadBeforeAnyBody)
{
    const auto server = echoServer();
    RawConnection client(server->port());
    // Announces 100 MB and sends none of it, so a server that waited for the body would stay
    // silent for the whole 3 s.
    client.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 100000000\r\n\r\n");
    EXPECT_TRUE(untilClosed(client, 3000).startsWith("HTTP/1.1 401")) << "no answer to the head";
}

/** The server's own lines, gathered from every thread. */
struct Notes
{
    std::mutex mutex;
    QStringList lines;
    // The function keeps a pointer to this object, so the Notes must outlive the server it is
    // given to; declaring it first does that.
    std::function<void(const QString &)> sink()
    {
        return [this](const QString &line) {
            std::lock_guard lock(mutex);
            lines.append(line);
        };
    }
    // Gives a copy and leaves the lines in place, so a second call returns them again.
    QStringList taken()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// A refusal meant to come after the body, when that is small and of a known length, leaves
// the connection for the next call; any other refusal comes at once and ends the connection.
TEST(Server, ARefusalAfterASmallBodyKeepsTheConnection)
{
    const auto server = echoServer();
    const QByteArray good
        = "POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: 1\r\n\r\nz";
    RawConnection kept(server->port());
    // The refused body must be read off exactly: were ab left over, the next request line would
    // read abPOST and the good call would fail.
    kept.send("POST /nada HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: 2\r\n"
              "\r\nab"
              + good);
    const QByteArray both = kept.receive(1 << 20, 1000);
    EXPECT_TRUE(both.startsWith("HTTP/1.1 404")) << both.toStdString();
    EXPECT_FALSE(both.contains("Connection: close")) << both.toStdString();
    EXPECT_TRUE(both.endsWith("127.0.0.1|z")) << both.toStdString();

    struct Case
    {
        const char *why;
        QByteArray head;
        QByteArray status;
    };
    // In both cases the body never arrives. The first is refused with afterBody set, but a chunked
    // body has no length known beforehand; the second lacks Authorization and is refused without
    // afterBody.
    const Case cases[] = {
        {"a body of unknown length",
         "POST /nada HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nTransfer-Encoding: "
         "chunked\r\n\r\n",
         "HTTP/1.1 404"},
        {"a refusal from the head", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n",
         "HTTP/1.1 401"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        RawConnection cut(server->port());
        cut.send(c.head);
        const QByteArray refused = untilClosed(cut, 3000);
        EXPECT_TRUE(refused.startsWith(c.status)) << refused.toStdString();
        EXPECT_TRUE(refused.contains("Connection: close")) << refused.toStdString();
    }
}

TEST(Server, ThePerAddressLimitSparesOtherAddressesAndTrustedProxies)
{
    Notes notes;
    ServerOptions options;
    options.limits.maxConnectionsPerAddress = 2;
    options.trustedProxies = TrustedProxies({QStringLiteral("127.0.0.4")});
    options.note = notes.sink();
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
    // Three connections, one over the limit, and the call goes on the last, which would have been
    // refused.
    for (int i = 0; i < 3; ++i)
        proxied.push_back(std::make_unique<RawConnection>(server->port(), 0, "127.0.0.4"));
    proxied.back()->send(call);
    EXPECT_TRUE(untilClosed(*proxied.back(), 3000).endsWith("\r\n\r\n192.168.0.7|z"));
    RawConnection fourth(server->port(), 0, "127.0.0.2");
    EXPECT_TRUE(fourth.closedByServer(2000));
    // Two refusals of one address within the minute: one line, said at the first.
    EXPECT_EQ(
        notes.taken(),
        QStringList{u"conexões recusadas de 127.0.0.2: 1 (limite de 2 conexões por endereço)"_s});
}

TEST(RefusalLog, SaysTheFirstRefusalAtOnceAndSumsTheRestOncePerMinute)
{
    QStringList lines;
    RefusalLog log([&](const QString &line) { lines.append(line); });
    const auto start = RefusalLog::Clock::now();
    const QString perAddress = u"limite de 32 conexões por endereço"_s;
    log.refused(u"10.0.0.1"_s, perAddress, start);
    log.refused(u"10.0.0.2"_s, perAddress, start);
    for (int i = 1; i <= 40; ++i)
        log.refused(u"10.0.0.1"_s, perAddress, start + std::chrono::seconds(i));
    // Only the first refusals of the two addresses have been said; the 40 that followed wait for
    // the minute to be full.
    log.flush(start + std::chrono::seconds(59));
    EXPECT_EQ(lines.size(), 2) << qPrintable(lines.join(u'\n'));
    log.flush(start + std::chrono::seconds(60));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.last(), u"conexões recusadas de 10.0.0.1: 40 no último minuto "
                            u"(limite de 32 conexões por endereço)"_s);
    // A minute without refusals: the address is forgotten, and its next refusal said at once.
    log.flush(start + std::chrono::seconds(121));
    log.refused(u"10.0.0.1"_s, perAddress, start + std::chrono::seconds(122));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.last(),
              u"conexões recusadas de 10.0.0.1: 1 (limite de 32 conexões por endereço)"_s);
}

// Headers that trickle in, a byte at a time, never buy more time than the deadline counted
// from the accept: a request line sent late does not start the clock again.
TEST(Server, HeadersNotInWithinTheirDeadlineFromTheAcceptAreCut)
{
    ServerOptions options;
    options.limits.headerDeadlineSeconds = 1;
    const auto server = echoServer(options);
    struct Case
    {
        const char *name;
        int lineAfterMs;   ///< -1: nothing is ever sent
        QByteArray answer; ///< what comes before the end
    };
    const Case cases[] = {{"silent", -1, {}}, {"late line, trickled headers", 700, "HTTP/1.1 408"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer since;
        since.start();
        RawConnection client(server->port());
        if (c.lineAfterMs >= 0) {
            QThread::msleep(c.lineAfterMs);
            client.send("POST /x HTTP/1.1\r\n");
            // The X bytes never form a finished header. The loop ends early once the server has
            // closed and send fails; otherwise it would go on for 2 s.
            for (int i = 0; i < 20 && client.send("X"); ++i)
                QThread::msleep(100);
        }
        const QByteArray received = untilClosed(client, 3000);
        const qint64 elapsed = since.elapsed();
        // An empty answer is a prefix of everything, so the silent case is judged by time alone.
        EXPECT_TRUE(received.startsWith(c.answer)) << received.toStdString();
        EXPECT_GE(elapsed, 900);
        // A clock started again by the request line at 700 ms would cut at 1700 ms; counted from
        // the accept, the cut comes near 1000 ms.
        EXPECT_LT(elapsed, 1600) << "cut after " << elapsed << " ms";
    }
}

// A crowd of slow clients (fifty addresses each holding twelve connections whose headers never
// end, or five holding a hundred and ten whose bodies never end): a caller from another
// address is still served at once, and each address keeps as many as its limit allows.
TEST(Server, ANewAddressIsServedWhileACrowdHoldsSlowConnections)
{
    struct Case
    {
        const char *why;
        int addresses;
        int each;
        QByteArray sent;
        int keptEach; ///< the connections per address the server keeps
    };
    // The first crowd is 50 times 12, or 600 connections, each address within its limit, so all 12
    // stay. The second is 5 times 110, or 550, and each address is cut down to the default limit.
    const Case cases[] = {
        {"slow headers", 50, 12, "POST /x HTTP/1.1\r\nHost: h\r\nX-Le", 12},
        {"slow bodies", 5, 110,
         "POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: 1000\r\n\r\nab",
         Limits().maxConnectionsPerAddress},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const auto server = echoServer();
        std::vector<std::vector<std::unique_ptr<RawConnection>>> crowd(size_t(c.addresses));
        for (int address = 0; address < c.addresses; ++address) {
            const QByteArray source = "127.0.1." + QByteArray::number(address + 1);
            for (int i = 0; i < c.each; ++i) {
                crowd[size_t(address)].push_back(
                    std::make_unique<RawConnection>(server->port(), 0, source.constData()));
                crowd[size_t(address)].back()->send(c.sent);
            }
        }
        int servedInTime = 0;
        for (int call = 0; call < 100; ++call) {
            RawConnection client(server->port(), 0, "127.0.2.1");
            client.send("POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\n"
                        "Content-Length: 1\r\n\r\nz");
            QElapsedTimer timer;
            timer.start();
            const QByteArray answer = client.response(1000);
            if (answer.endsWith("127.0.2.1|z") && timer.elapsed() < 200)
                ++servedInTime;
        }
        EXPECT_GE(servedInTime, 99);
        // Counted after the calls, so this also shows that the server dropped none of the allowed
        // connections to make room for the newcomer.
        for (const auto &connections : crowd)
            EXPECT_EQ(std::count_if(
                          connections.begin(), connections.end(),
                          [](const auto &connection) { return !connection->closedByServer(0); }),
                      c.keptEach);
    }
}

TEST(Server, MoreConnectionsThanTheProcessMayOpenAreRefusedAtStart)
{
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    // With the hard limit lowered too, an unprivileged process can't raise its soft limit past 128
    // again.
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
    // By default the limit is what the descriptors allow: the server starts and serves.
    const auto byDefault = echoServer();
    RawConnection client(byDefault->port());
    client.send("POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: sim\r\nContent-Length: 1\r\n\r\nz");
    EXPECT_TRUE(client.response(3000).endsWith("127.0.0.1|z"));
    // Only the soft limit can be raised again by an unprivileged process.
    if (::setrlimit(RLIMIT_NOFILE, &saved) != 0) {
        tight.rlim_cur = tight.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
}

/**
 * A server of one thread: /espera keeps its answer for the test to give, /agora answers at
 * once. One thread makes a held call that blocked its thread hold every other call too.
 */
class HeldAnswers
{
public:
    HeldAnswers()
    {
        ServerOptions options;
        options.threads = 1;
        server = std::make_unique<Server>(
            options, [](Request &) { return std::optional<Response>(); },
            [this](const Request &request, const QByteArray &) -> Reply {
                if (request.path() != "/espera")
                    return Response{200, "text/plain", "agora", {}, false};
                // Copies of a Deferred stand for the same answer: one goes to held for the test,
                // the other tells the server that the reply comes later.
                const Deferred later;
                const std::lock_guard lock(mutex);
                held.push_back(later);
                return later;
            });
    }

    /** The deferred answers kept once count of them came, waiting at most 5 s. */
    std::vector<Deferred> heldOnce(size_t count)
    {
        for (int tries = 0; tries < 500; ++tries) {
            {
                const std::lock_guard lock(mutex);
                // Hands over everything held, which may be more than count, and leaves the list
                // empty, so a later call counts from zero.
                if (held.size() >= count)
                    return std::exchange(held, {});
            }
            // The lock is released before the sleep, or the callback could not add to held
            // meanwhile.
            QThread::msleep(10);
        }
        // An empty list means the time ran out, so callers check the size before touching an
        // element.
        return {};
    }

    std::unique_ptr<Server> server;
    std::mutex mutex;
    std::vector<Deferred> held;
};

const QByteArray heldRequest = "GET /espera HTTP/1.1\r\nHost: h\r\n\r\n";
const QByteArray nowRequest = "GET /agora HTTP/1.1\r\nHost: h\r\n\r\n";

TEST(Deferred, AHeldCallLeavesItsThreadFreeAndIsAnsweredWhenGiven)
{
    HeldAnswers answers;
    RawConnection waiting(answers.server->port());
    waiting.send(heldRequest);
    std::vector<Deferred> held = answers.heldOnce(1);
    ASSERT_EQ(held.size(), 1u);

    RawConnection other(answers.server->port());
    other.send(nowRequest);
    const QByteArray now = other.response(5000);
    EXPECT_EQ(bodyOf(now), "agora") << now.toStdString();
    EXPECT_TRUE(waiting.response(100).isEmpty()) << "answered before the answer was given";

    held.front().answer(Response{200, "text/plain", "depois", {}, false});
    const QByteArray later = waiting.response(5000);
    EXPECT_EQ(bodyOf(later), "depois") << later.toStdString();
    // The connection serves its next call as any other.
    waiting.send(nowRequest);
    EXPECT_EQ(bodyOf(waiting.response(5000)), "agora");
}

TEST(Deferred, OnlyTheFirstAnswerIsSent)
{
    HeldAnswers answers;
    RawConnection waiting(answers.server->port());
    waiting.send(heldRequest);
    std::vector<Deferred> held = answers.heldOnce(1);
    ASSERT_EQ(held.size(), 1u);
    held.front().answer(Response{200, "text/plain", "primeira", {}, false});
    held.front().answer(Response{200, "text/plain", "segunda", {}, false});
    // The next call's answer marks the end: a second answer to the first call would have to show
    // up before agora.
    waiting.send(nowRequest);
    const QByteArray received = waiting.receive(1 << 16, 1000);
    EXPECT_TRUE(received.contains("primeira")) << received.toStdString();
    EXPECT_FALSE(received.contains("segunda")) << received.toStdString();
    EXPECT_TRUE(received.endsWith("agora")) << received.toStdString();
}

TEST(Deferred, AnAnswerNoOneWillGiveIsAFailureNotAWaitForEver)
{
    HeldAnswers answers;
    RawConnection waiting(answers.server->port());
    waiting.send(heldRequest);
    ASSERT_EQ(answers.heldOnce(1).size(), 1u); // the last copy goes here, unanswered
    // With no copy left nobody can answer any more, and the server answers 500 itself.
    EXPECT_EQ(statusOf(waiting.response(5000)), 500);
}

TEST(Deferred, AStopEndsTheWaitOfHeldCalls)
{
    HeldAnswers answers;
    RawConnection waiting(answers.server->port());
    waiting.send(heldRequest);
    std::vector<Deferred> held = answers.heldOnce(1);
    ASSERT_EQ(held.size(), 1u);
    // held still has a copy, so the 503 comes from the stop and not from a lost Deferred, which
    // would give 500.
    answers.server->stop(std::chrono::seconds(0));
    EXPECT_EQ(statusOf(waiting.response(5000)), 503);
    held.front().answer(Response{}); // after the stop: nothing to send it on, and no crash
}

TEST(Deferred, ManyHeldCallsWaitTogetherAndEachGetsOneAnswer)
{
    HeldAnswers answers;
    constexpr size_t count = 40;
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<RawConnection>(answers.server->port()));
        clients.back()->send(heldRequest);
    }
    std::vector<Deferred> held = answers.heldOnce(count);
    ASSERT_EQ(held.size(), count);
    // While all of them wait, the one thread still answers another call at once.
    RawConnection other(answers.server->port());
    other.send(nowRequest);
    EXPECT_EQ(bodyOf(other.response(5000)), "agora");
    // Answered from another thread, as a pool would.
    std::thread pool([&] {
        // held is in order of arrival at the server, which needn't be the order of clients, so
        // client i may get any of the numbers.
        for (size_t i = 0; i < count; ++i)
            held[i].answer(
                Response{200, "text/plain", QByteArray::number(qulonglong(i)), {}, false});
    });
    pool.join();
    QStringList bodies;
    for (const auto &client : clients)
        bodies << QString::fromLatin1(bodyOf(client->response(5000)));
    // Sorted as text on both sides, 10 before 2, so equal lists mean each number came exactly
    // once.
    bodies.sort();
    QStringList given;
    for (size_t i = 0; i < count; ++i)
        given << QString::number(i);
    given.sort();
    EXPECT_EQ(bodies, given);
}

} // namespace
