// The call that follows a refused one on the same kept-alive connection, over HTTPS and plain
// HTTP, against ntr-appserver in this process on loopback. Rounds alternate: a call to a server
// name the application server does not know (404) or a GetTipoLaudo (200), then a timed
// GetTipoLaudo on the same client. Prints the median of each kind, their ratio and how many
// connections the client opened. Target: the ratio at most 1.2 over both.
// Usage: bench_keepalive [--rodadas N]   (default 4000 rounds of each kind)
#include "appserver/appserver.h"
#include "database/database.h"
#include "database/datagenerator.h"
#include "database/schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <vector>

using namespace ntr;

namespace {

// Measures whether a refused call slows down the next call on the same connection. main prepares a
// certificate, a small database and an operator key in a temporary folder, then calls run once for
// HTTPS and once for HTTP. run starts the server on its own thread with its own event loop, learns
// the port through a promise, and drives it from the main thread with one client. measure
// alternates refused and answered calls and times only the call after each. The ratio is printed
// against this target but does not change the exit code.
constexpr double targetRatio = 1.2;

const std::string rdm = "/rpc/Ntr60000.rdmFichEtiq";
// Sent to the unknown server name as well, so the refused and the answered request differ only in
// their path.
const std::string tipoLaudo = R"({"jsonrpc":"2.0","id":1,"method":"GetTipoLaudo","params":[]})";

/** A self-signed certificate for 127.0.0.1 and its owner-only key, made with openssl. */
bool makeCertificate(const QTemporaryDir &dir)
{
    // The key is left without a passphrase (-nodes), and the address goes into subjectAltName
    // because the client verifies the certificate against 127.0.0.1. Merged channels let the
    // failure message below include what openssl writes to stderr.
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   QStringLiteral("srv.key"), QStringLiteral("-out"), QStringLiteral("srv.pem"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        std::fprintf(stderr, "openssl: %s\n", openssl.readAll().constData());
        return false;
    }
    return QFile::setPermissions(dir.filePath(QStringLiteral("srv.key")),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Times in microseconds, and the connections opened during that one measurement.
struct Medians
{
    double afterRefusal = 0;
    double afterAnswer = 0;
    int connections = 0;
};

// Reorders times and needs at least one element. With an even count it returns the upper of the
// two middle values: 3 for {1, 2, 3, 4}.
double median(std::vector<double> &times)
{
    std::nth_element(times.begin(), times.begin() + qsizetype(times.size() / 2), times.end());
    return times[times.size() / 2];
}

// Makes rounds samples of each kind, interleaved so that a drift in machine speed touches both
// medians alike. An unexpected status or a failed call ends the program, so it never enters a
// median.
Medians measure(httplib::Client &client,
                const httplib::Headers &headers,
                int rounds,
                const std::atomic<int> &opened)
{
    std::vector<double> afterRefusal;
    std::vector<double> afterAnswer;
    const auto call = [&](const std::string &path, int expected) {
        const auto result = client.Post(path, headers, tipoLaudo, "application/json");
        if (!result || result->status != expected) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(),
                         result ? std::to_string(result->status).c_str()
                                : httplib::to_string(result.error()).c_str());
            std::exit(1);
        }
    };
    // The counter runs on across measurements, so only the difference belongs to this one.
    const int before = opened;
    for (int i = 0; i < 2 * rounds; ++i) {
        const bool refused = i % 2 == 0;
        call(refused ? "/rpc/Desconhecido" : rdm, refused ? 404 : 200);
        QElapsedTimer timer;
        timer.start();
        // Always the same request; only the untimed call before it varies.
        call(rdm, 200);
        (refused ? afterRefusal : afterAnswer).push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return {median(afterRefusal), median(afterAnswer), opened - before};
}

void run(bool tls, const QTemporaryDir &dir, const QString &accessKey, int rounds)
{
    appserver::ServerSettings settings;
    // Port 0 lets the system pick a free port; bind returns the one chosen.
    settings.port = 0;
    settings.threads = 4;
    settings.database.name = dir.filePath(QStringLiteral("bench.db"));
    settings.keysFile = dir.filePath(QStringLiteral("chaves"));
    settings.auditFile = dir.filePath(QStringLiteral("auditoria.log"));
    settings.logFile = dir.filePath(QStringLiteral("chamadas.log"));
    if (tls) {
        settings.certificate = dir.filePath(QStringLiteral("srv.pem"));
        settings.privateKey = dir.filePath(QStringLiteral("srv.key"));
    }
    appserver::CallLog log(settings.logFile, settings.auditFile);
    std::promise<int> listening;
    // Points into the serving thread's stack, so it is valid only until that loop ends. It is set
    // before the promise is fulfilled, so it can be used here once get has returned.
    QEventLoop *serverLoop = nullptr;
    // The loop and the server are created inside the thread, so that they belong to it and their
    // events are handled there.
    std::thread serving([&] {
        QEventLoop loop;
        appserver::AppServer server(settings, log);
        serverLoop = &loop;
        listening.set_value(server.bind());
        loop.exec();
        server.stop([] {});
    });
    const int port = listening.get_future().get();

    httplib::Client client(QStringLiteral("%1://127.0.0.1:%2")
                               .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                               .arg(port)
                               .toStdString());
    // The certificate is self-signed, so it serves as its own authority for the client.
    if (tls)
        client.set_ca_cert_path(dir.filePath(QStringLiteral("srv.pem")).toStdString());
    client.enable_server_certificate_verification(tls);
    client.set_tcp_nodelay(true);
    // Without this the client would open a new connection for each call, and there would be no
    // shared connection to measure.
    client.set_keep_alive(true);
    // Each connection the client opens passes here once.
    std::atomic<int> opened{0};
    client.set_socket_options([&](socket_t socket) {
        ++opened;
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    const httplib::Headers headers
        = {{"Authorization", "Bearer " + accessKey.toStdString()}, {"X-Operador", "NUTRI01"}};
    // The result is discarded. The first connection is opened here, so the count in m covers only
    // connections opened after the warm-up.
    measure(client, headers, rounds / 4, opened); // warm-up
    const Medians m = measure(client, headers, rounds, opened);
    // Above 1 means the call after a refusal is slower: 110 us against 100 us gives 1.10, within
    // the target.
    const double ratio = m.afterRefusal / m.afterAnswer;
    std::printf("%s: chamada depois de um 404 %.1f us; depois de um 200 %.1f us; razão %.2f "
                "(meta <= %.1f: %s); %d conexões abertas em %d rodadas\n",
                tls ? "HTTPS" : "HTTP", m.afterRefusal, m.afterAnswer, ratio, targetRatio,
                ratio <= targetRatio ? "cumprida" : "NÃO cumprida", m.connections, 2 * rounds);

    // Queued because the loop runs in another thread: quit is then executed there, and exec
    // returns.
    QMetaObject::invokeMethod(serverLoop, &QEventLoop::quit, Qt::QueuedConnection);
    // The thread uses settings and log by reference, so it must end before they go out of scope.
    serving.join();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A write to a connection the server has closed fails; it does not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    const QStringList args = app.arguments();
    const qsizetype roundsAt = args.indexOf(QStringLiteral("--rodadas"));
    // A missing option gives index -1 and falls back to 4000; text that is not a number becomes 0
    // and is refused below.
    const int rounds
        = roundsAt > 0 && roundsAt + 1 < args.size() ? args.at(roundsAt + 1).toInt() : 4000;
    // The warm-up uses rounds / 4, and fewer than 4 would leave median with no samples.
    if (rounds < 4) {
        std::fprintf(stderr, "uso: bench_keepalive [--rodadas N]  (N >= 4)\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!makeCertificate(dir))
        return 1;
    try {
        {
            // This block destroys db before removeDatabase, which requires that no handle to the
            // connection is still in use.
            ntr::DatabaseConfig config;
            config.name = dir.filePath(QStringLiteral("bench.db"));
            QSqlDatabase db = ntr::openDatabase(config, QStringLiteral("bench-init"), false);
            database::createSchema(db);
            database::DataGenerator(db).writeBulk(1, 1, 7); // the operator and his branches
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-init"));
        // Registers the operator in chaves, the file the server is given as keysFile, and leaves
        // his key in chave, read back just below.
        appserver::OperatorKeys::issue(dir.filePath(QStringLiteral("chaves")),
                                       QStringLiteral("NUTRI01"),
                                       dir.filePath(QStringLiteral("chave")));
        QFile key(dir.filePath(QStringLiteral("chave")));
        key.open(QIODevice::ReadOnly);
        const QString accessKey = QString::fromLatin1(key.readAll().trimmed());
        // Each run has its own server and client but shares the database, the key and the log
        // files in dir.
        run(true, dir, accessKey, rounds);
        run(false, dir, accessKey, rounds);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_keepalive: %s\n", e.what());
        return 1;
    }
    return 0;
}
