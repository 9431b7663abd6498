// The call after a 404 on one kept-alive connection, against the call after a call answered,
// over HTTPS and plain HTTP, in one process on loopback: an answer that ends the connection
// makes the next call pay a new connection (over HTTPS a handshake), which shows in the ratio.
// Usage: bench_after404
#include "appserver/appserver.h"
#include "appserver/operatorkeys.h"
#include "database/database.h"
#include "database/datagenerator.h"
#include "database/schema.h"
#include "serverthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

using namespace ntr;

namespace {

// Rounds behind one median. Each round makes two calls, and measure takes three medians, so one
// protocol costs 3 x 2000 x 2 = 12,000 calls.
constexpr int rounds = 2000;

const char *const modulePath = "/rpc/Ntr60000.rdmFichEtiq";

/** The median, in microseconds, of the call that follows one to firstPath, each round. */
double medianAfter(httplib::ClientImpl &client,
                   const httplib::Headers &headers,
                   const std::string &body,
                   const char *firstPath,
                   int firstStatus)
{
    std::vector<double> times;
    times.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        // Left outside the timer: this call only puts the connection in the state under study,
        // still open or ended by the server.
        const auto first = client.Post(firstPath, headers, body, "application/json");
        QElapsedTimer timer;
        timer.start();
        // The timed call is the same whatever firstPath was, so two medians differ only by what
        // went before on the connection.
        const auto timed = client.Post(modulePath, headers, body, "application/json");
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
        // Checked once the time is taken, so the checks add nothing to it. Both results are tested
        // for null before their status is read, and a failed call ends the program rather than
        // leave a false sample in the median.
        if (!first || first->status != firstStatus || !timed || timed->status != 200) {
            std::fprintf(stderr, "bench_after404: uma chamada falhou\n");
            std::exit(1);
        }
    }
    // Puts only the middle element in its sorted place, which is all a median needs: index 1000 of
    // 2000, the upper of the two middle values.
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[rounds / 2];
}

// Takes the base class of httplib's clients, so the plain and the TLS client go through the same
// steps.
void measure(const char *name, httplib::ClientImpl &client, const httplib::Headers &headers)
{
    // Without it the client would open a connection for each call, and the two medians would no
    // longer show what a 404 costs.
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const std::string body
        = QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                    {QStringLiteral("id"), 1},
                                    {QStringLiteral("method"), QStringLiteral("GetTipoLaudo")},
                                    {QStringLiteral("params"), QJsonArray()}})
              .toJson(QJsonDocument::Compact)
              .toStdString();
    medianAfter(client, headers, body, modulePath, 200); // warm-up
    const double afterAnswer = medianAfter(client, headers, body, modulePath, 200);
    // Same headers and body as before, only the path differs. A ratio near 1 means the connection
    // outlived the 404; 100 us against 300 us would print 3.00.
    const double after404 = medianAfter(client, headers, body, "/rpc/Outro", 404);
    std::printf("%s: chamada depois de uma respondida %.1f us; depois de um 404 %.1f us; "
                "razão %.2f (%d rodadas)\n",
                name, afterAnswer, after404, after404 / afterAnswer, rounds);
}

// Runs the openssl command to make a self-signed certificate valid for one day. The key is left
// without a passphrase (-nodes), so it can be loaded unattended. Returns false when openssl cannot
// start, takes over 60 seconds or exits with an error, or when the key's permissions cannot be
// set.
bool makeCertificate(const QTemporaryDir &dir)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   dir.filePath(QStringLiteral("srv.key")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("srv.pem")), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return false;
    return QFile::setPermissions(dir.filePath(QStringLiteral("srv.key")),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

int main(int argc, char **argv)
{
    // The client writes its next call on a connection the server may have closed: that write
    // must fail and be retried, never end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!makeCertificate(dir)) {
        std::fprintf(stderr, "bench_after404: openssl não fez o certificado\n");
        return 1;
    }
    appserver::OperatorKeys::issue(dir.filePath(QStringLiteral("chaves")),
                                   QStringLiteral("NUTRI01"),
                                   dir.filePath(QStringLiteral("chave")));
    QFile key(dir.filePath(QStringLiteral("chave")));
    key.open(QIODevice::ReadOnly);
    // trimmed() drops a line end after the key, which must not get into a header value.
    const httplib::Headers headers
        = {{"Authorization", "Bearer " + key.readAll().trimmed().toStdString()},
           {"X-Operador", "NUTRI01"}};
    appserver::ServerSettings settings;
    // Port 0 lets the system pick a free one; the clients learn it from server.port().
    settings.port = 0;
    settings.threads = 4;
    settings.database.name = dir.filePath(QStringLiteral("bench.db"));
    settings.keysFile = dir.filePath(QStringLiteral("chaves"));
    settings.auditFile = dir.filePath(QStringLiteral("auditoria.log"));
    settings.logFile = dir.filePath(QStringLiteral("servidor.log"));
    try {
        {
            // The inner block destroys the handle before removeDatabase, which Qt requires to drop
            // a connection no longer in use.
            QSqlDatabase db = ntr::openDatabase(settings.database, QStringLiteral("init"), false);
            database::createSchema(db);
            database::DataGenerator(db).writeDemo();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("init"));
        {
            // The block ends this server before the next one starts on the same database and log
            // files. The client is declared after the server, so it goes first.
            const bench::ServerThread server(settings);
            httplib::ClientImpl plain("127.0.0.1", server.port());
            measure("HTTP", plain, headers);
        }
        // Set only now: the server above ran without a certificate and spoke plain HTTP, the next
        // one speaks HTTPS.
        settings.certificate = dir.filePath(QStringLiteral("srv.pem"));
        settings.privateKey = dir.filePath(QStringLiteral("srv.key"));
        {
            const bench::ServerThread server(settings);
            httplib::SSLClient tls("127.0.0.1", server.port());
            // No authority vouches for a self-signed certificate, so verification would refuse the
            // handshake.
            tls.enable_server_certificate_verification(false);
            measure("HTTPS", tls, headers);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_after404: %s\n", e.what());
        return 1;
    }
    return 0;
}
