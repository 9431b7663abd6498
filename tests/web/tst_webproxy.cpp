// ntr-web among several browsers, straight and behind HAProxy: each browser's address, as the
// trusted-proxy rule gives it, keeps its own sign-in back-off, and no request forges a line of
// the log.
#include "tests/appserver/rawhttp.h"
#include "tests/support/webbrowser.h"
#include "tests/support/webprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;
using Browser = ntr::test::WebBrowser;

// Runs real ntr-web and HAProxy processes and drives them with browsers on different loopback
// addresses, judging by the status of each answer and by the log read back. Each suite starts
// ntr-web first, because HAProxy's configuration needs its port and certificate, and the tests of
// that suite then share both processes. Back-off counts, open connections and log lines therefore
// outlive a single test, so each case that provokes failures or refusals keeps to addresses of its
// own.
const char *const password = "senha-de-teste-1";
/** HAProxy connects to ntr-web from this address, the only one ntr-web trusts. */
const char *const proxyAddress = "127.0.0.9";

/** A loopback port free a moment ago. */
int freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero from the initialisation above, which makes bind pick a free one;
    // getsockname then writes that choice back into the same structure.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    // The kernel gives the port in network byte order. The probe socket is closed by now, so
    // HAProxy can bind the number itself.
    return ntohs(address.sin_port);
}

/** HAProxy ending TLS in front of ntr-web and telling it the browser's address. */
class Haproxy
{
public:
    // The server must be running already, since its port and certificate go into the
    // configuration. The constructor returns once a request through HAProxy is answered; otherwise
    // it leaves a text in m_problem for the fixture to report.
    Haproxy(const ntr::test::WebProcess &web)
        : m_port(freePort())
    {
        const QString config = web.path(u"haproxy.cfg"_s);
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        // TLS ends at HAProxy and starts again towards ntr-web, whose certificate is not checked.
        // The forwardfor option adds the browser's address in X-Forwarded-For, and the source
        // setting makes the connection leave from proxyAddress, without which ntr-web would see an
        // address it has not been told to trust.
        file.write(QStringLiteral("global\n  maxconn 256\n"
                                  "defaults\n  mode http\n  timeout connect 5s\n"
                                  "  timeout client 30s\n  timeout server 30s\n"
                                  "frontend web\n  bind 127.0.0.1:%1 ssl crt %2\n"
                                  "  option forwardfor\n  default_backend ntrweb\n"
                                  "backend ntrweb\n"
                                  "  server web 127.0.0.1:%3 ssl verify none source %4\n")
                       .arg(m_port)
                       .arg(web.certificateAndKey())
                       .arg(web.port())
                       .arg(QLatin1String(proxyAddress))
                       .toUtf8());
        // Closing flushes the text to disk before HAProxy reads it.
        file.close();
        // HAProxy's error output joins its standard output, so that the single readAll below can
        // report either.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // With -db HAProxy stays in the foreground, so the process held here is the one that the
        // destructor stops.
        m_process.start(u"haproxy"_s, {u"-db"_s, u"-f"_s, config});
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            Browser probe(m_port);
            // Any HTTP answer counts, whatever its status: it proves that HAProxy accepts TLS
            // connections on the port.
            if (probe.get("/"))
                return;
            QThread::msleep(50);
        }
        m_problem = u"haproxy did not start: "_s + QString::fromUtf8(m_process.readAll());
    }
    ~Haproxy()
    {
        // A polite stop first, with up to five seconds to finish; the destructor of QProcess kills
        // what is still running after that.
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    const QString &problem() const { return m_problem; }

private:
    int m_port;
    QProcess m_process;
    // Empty once HAProxy has answered; otherwise why it is not usable.
    QString m_problem;
};

class WebAmongBrowsers : public testing::Test
{
protected:
    // GoogleTest calls this once for each suite, so the parameterised tests and the plain ones
    // each get a fresh pair of processes, with a new log and new counts.
    static void SetUpTestSuite()
    {
        // The extra settings are kept small so that the limits are quick to reach: four
        // connections per address and one second for the headers.
        s_web = new ntr::test::WebProcess(password, 1, 2,
                                          "proxiesConfiaveis=" + QByteArray(proxyAddress)
                                              + "\nmaxConexoesPorEndereco=4\nprazoCabecalhos=1\n");
        // HAProxy is not started for a server that failed, and s_proxy then stays null.
        if (s_web->problem().isEmpty())
            s_proxy = new Haproxy(*s_web);
    }
    static void TearDownTestSuite()
    {
        // HAProxy goes first, as it forwards to the server. Deleting it is harmless when it was
        // never started.
        delete s_proxy;
        delete s_web;
        // The pointers are cleared because another suite may follow: if its server failed to
        // start, s_proxy would otherwise still point at the deleted object.
        s_proxy = nullptr;
        s_web = nullptr;
    }
    void SetUp() override
    {
        // The order matters: a failed fatal assertion leaves SetUp and skips the test, so the null
        // s_proxy of a failed server is not reached.
        ASSERT_EQ(s_web->problem(), QString());
        ASSERT_EQ(s_proxy->problem(), QString());
    }

    static ntr::test::WebProcess *s_web;
    static Haproxy *s_proxy;
};

ntr::test::WebProcess *WebAmongBrowsers::s_web = nullptr;
Haproxy *WebAmongBrowsers::s_proxy = nullptr;

// One way to reach ntr-web, with the addresses of the two browsers that use it. The routes share a
// server, so they must not share addresses, or the failures of one would count in the other.
struct Route
{
    bool throughProxy;
    const char *attacker;
    const char *nutritionist;
};

class SignInBackOff : public WebAmongBrowsers, public testing::WithParamInterface<Route>
{
};

// Wrong passwords for NUTRI01 and for a code nobody has, from one browser until it must wait:
// NUTRI01 at another browser signs in at once, and only the first browser waits.
TEST_P(SignInBackOff, FailuresFromOneBrowserNeverMakeAnotherWait)
{
    const Route &route = GetParam();
    const int port = route.throughProxy ? s_proxy->port() : s_web->port();
    Browser attacker(port, route.attacker);
    int status = 0;
    // Only the last status is kept. Three wrong passwords are let through to be judged; the fourth
    // request meets the wait they caused and gets 429.
    for (int i = 0; i < 4; ++i)
        status = attacker.signIn("senha-errada")->status;
    EXPECT_EQ(status, 429) << "the fourth wrong password in a row waits";
    for (int i = 0; i < 3; ++i)
        attacker.signIn("senha-errada", "NINGUEM");
    Browser nutritionist(port, route.nutritionist);
    EXPECT_EQ(nutritionist.signIn(password)->status, 200);
    // Even the right password is refused during the wait, so another browser's success has not
    // cleared this one's failures.
    EXPECT_EQ(attacker.signIn(password)->status, 429);
    const QString log = s_web->log();
    // Both lines must carry the browser's own address. Through HAProxy this shows that the
    // forwarded address was used, as every connection there comes from 127.0.0.9.
    EXPECT_TRUE(
        log.contains(u"ntr-web: %1 POST /api/entrar 429"_s.arg(QLatin1String(route.attacker))))
        << qPrintable(log);
    EXPECT_TRUE(
        log.contains(u"ntr-web: %1 POST /api/entrar 200"_s.arg(QLatin1String(route.nutritionist))))
        << qPrintable(log);
}

INSTANTIATE_TEST_SUITE_P(Routes,
                         SignInBackOff,
                         testing::Values(Route{false, "127.0.0.2", "127.0.0.3"},
                                         Route{true, "127.0.0.4", "127.0.0.5"}),
                         [](const testing::TestParamInfo<Route> &info) {
                             // GoogleTest puts this text in the test's name, where it must be
                             // unique and made of letters, digits or underscores.
                             return info.param.throughProxy ? std::string("ThroughHaproxy")
                                                            : std::string("Straight");
                         });

// ntr-web holds its connections to the limits of its own settings (four per address and one
// second for the headers here), and logs a refusal.
TEST_F(WebAmongBrowsers, ConnectionsAreHeldToTheLimitsOfItsSettings)
{
    // The vector keeps all the connections open together; one that closed early would free its
    // place under the limit of four.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(std::make_unique<RawConnection>(s_web->port(), 0, "127.0.0.6"));
    EXPECT_TRUE(held.back()->closedByServer(500)) << "a fifth connection of one address";
    // The two waits so far add up to at most 500 + 300 = 800 ms, less than the second allowed for
    // headers, so an early close here would not be that timeout.
    EXPECT_FALSE(held.front()->closedByServer(300));
    EXPECT_TRUE(held.front()->closedByServer(1500)) << "no handshake within the headers' second";
    // The count of 1 also shows that the first four connections were not refused.
    EXPECT_TRUE(s_web->log().contains(
        u"ntr-web: conexões recusadas de 127.0.0.6: 1 (limite de 4 conexões por endereço)"_s))
        << qPrintable(s_web->log());
}

TEST_F(WebAmongBrowsers, APathCannotForgeALineOfTheLog)
{
    Browser browser(s_web->port());
    // Decoded, %0a is a line feed and %0d a carriage return, so a log that wrote the path raw
    // would get a line starting with 2027.
    const httplib::Result result = browser.get("/x%0a2027-01-01%20ntr-web:%20FORJADA%0d");
    ASSERT_TRUE(result);
    const QStringList lines = s_web->log().split(u'\n');
    bool escaped = false;
    for (const QString &line : lines) {
        EXPECT_FALSE(line.startsWith(u"2027"_s)) << qPrintable(line);
        EXPECT_FALSE(line.contains(u'\r')) << qPrintable(line);
        // The log must hold a backslash and a letter in place of each control character. Without
        // this check the two above would also pass if the request had never been logged.
        escaped = escaped || line.contains(u"/x\\n2027-01-01 ntr-web: FORJADA\\r"_s);
    }
    EXPECT_TRUE(escaped) << qPrintable(lines.join(u'\n'));
}

} // namespace
