// ntr-appserver call overhead and throughput, in one process on loopback.
//  (a) median round trip of GetTipoLaudo against a bare HTTP request of the same size to a
//      trivial handler, both on one kept-alive connection with TCP_NODELAY;
//  (b) GetDiagPaciAna from 8 concurrent kept-alive clients against 1 client, 100,000 calls.
// Usage: bench_appserver [--pg HOST:PORT:USER:DATABASE]   (the PostgreSQL database must be
// empty; it gets the schema and the generated data). Without --pg, SQLite only.
#include "appserver/appserver.h"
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
#include <QSqlQuery>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <limits>
#include <thread>
#include <vector>

using namespace ntr;

namespace {

// With ten consultations each, this gives 20,000 consultations to search among, of which the
// throughput test asks for 1000.
constexpr int patients = 2000;
constexpr int consultationsEach = 10;
constexpr int latencyCalls = 20000;
// The total shared by the clients of one run, not a count for each: eight clients make about
// 12,500 calls apiece.
constexpr int throughputCalls = 100000;

// A database to measure. The name is printed and also becomes part of the log file names, so it
// must be unique and fit for a file name.
struct Target
{
    QString name;
    ntr::DatabaseConfig config;
};

// The id can stay 1 because a client waits for each answer before it sends the next call.
QByteArray rpc(const QString &method, const QJsonArray &params)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("id"), 1},
                                     {QStringLiteral("method"), method},
                                     {QStringLiteral("params"), params}})
        .toJson(QJsonDocument::Compact);
}

// A client that keeps one connection open between calls. Each thread of the throughput test makes
// its own, so the calls run side by side instead of queueing on one connection.
std::unique_ptr<httplib::Client> client(int port)
{
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_tcp_nodelay(true);
    c->set_keep_alive(true);
    return c;
}

// The median round trip of one request repeated latencyCalls times in a row. Both the application
// server and the bare one are measured through here, so the client's own cost is in both figures.
// A failed call ends the program.
double medianMicroseconds(httplib::Client &c,
                          const httplib::Headers &headers,
                          const QByteArray &body,
                          const char *path)
{
    std::vector<double> times;
    times.reserve(latencyCalls);
    for (int i = 0; i < latencyCalls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto result
            = c.Post(path, headers, body.constData(), size_t(body.size()), "application/json");
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
        if (!result || result->status != 200) {
            std::fprintf(stderr, "chamada falhou em %s\n", path);
            std::exit(1);
        }
    }
    // A partial sort is enough: it puts the element at index 10,000 of 20,000 in place and leaves
    // the rest unordered.
    std::nth_element(times.begin(), times.begin() + latencyCalls / 2, times.end());
    return times[latencyCalls / 2];
}

// The arguments that vary between calls of GetDiagPaciAna. The date stays as the text the database
// gave and goes back to the server in that form, under "$dt".
struct Consultation
{
    QString patient;
    QString when;
};

// Reads the keys straight from the database, so the timed calls ask for consultations that exist.
// With ten per patient, the 1000 rows cover about 100 patients.
std::vector<Consultation> someConsultations(const ntr::DatabaseConfig &config)
{
    std::vector<Consultation> list;
    {
        // Both the handle and the query refer to the connection, so both must be gone, at the end
        // of this block, before removeDatabase.
        QSqlDatabase db = ntr::openDatabase(config, QStringLiteral("bench-list"), true);
        QSqlQuery query(
            QStringLiteral("SELECT CDPACIENTE, %1 FROM CONSPACI ORDER BY CDPACIENTE LIMIT 1000")
                .arg(database::dateTimeText(database::dialectOf(db), QStringLiteral("DTCONSPACI"))),
            db);
        while (query.next())
            list.push_back({query.value(0).toString(), query.value(1).toString()});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-list"));
    return list;
}

/** Calls per second of GetDiagPaciAna over `clients` kept-alive connections; exits on any error. */
double throughput(int port,
                  const httplib::Headers &headers,
                  const std::vector<Consultation> &consultations,
                  int clients)
{
    // The number of the next call to make, shared by the threads. A faster client simply takes
    // more numbers, so none sits idle while calls remain.
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    std::vector<QByteArray> bodies;
    // Built before the clock starts, so making the JSON is not counted as server time.
    for (const Consultation &c : consultations)
        bodies.push_back(
            rpc(QStringLiteral("GetDiagPaciAna"),
                {QStringLiteral("0001"), c.patient, QJsonObject{{QStringLiteral("$dt"), c.when}}}));
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&] {
            auto c = client(port);
            // The atomic increment hands each number to one thread only. Each thread stops at its
            // first number of 100,000 or more, so exactly throughputCalls calls are made.
            for (int i = next++; i < throughputCalls; i = next++) {
                // Goes round the list: with 1000 bodies, call 1000 sends body 0 again. The list
                // must not be empty, as the remainder by zero is undefined.
                const QByteArray &body = bodies[size_t(i) % bodies.size()];
                const auto result = c->Post("/rpc/Ntr60000.rdmFichEtiq", headers, body.constData(),
                                            size_t(body.size()), "application/json");
                // A JSON-RPC error can arrive under status 200, so the body must also hold a
                // "result" member for the call to count.
                if (!result || result->status != 200
                    || result->body.find("\"result\"") == std::string::npos)
                    ++failures;
            }
        });
    // The threads use this function's locals by reference, so they must end before it returns. The
    // time is read after the last one, and so includes starting the threads and connecting.
    for (std::thread &t : threads)
        t.join();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (failures > 0) {
        std::fprintf(stderr, "%d chamadas falharam\n", failures.load());
        std::exit(1);
    }
    // The divisor is a double, so the division keeps its fraction: 100,000 calls in 20 s give 5000
    // per second.
    return throughputCalls / seconds;
}

// Fills the database, starts the application server on it, compares latency with a bare HTTP
// server, then measures throughput. The data must be written first, since the server and
// someConsultations both read it.
void runTarget(const Target &target, const QTemporaryDir &dir, const QString &accessKey)
{
    {
        // The time printed covers opening the database and creating the schema as well as writing
        // the rows.
        QElapsedTimer timer;
        timer.start();
        QSqlDatabase db = ntr::openDatabase(target.config, QStringLiteral("bench-init"), false);
        database::createSchema(db);
        database::DataGenerator(db).writeBulk(patients, consultationsEach, 7);
        std::printf("%s: %d pacientes x %d consultas gerados em %.1f s\n", qPrintable(target.name),
                    patients, consultationsEach, double(timer.elapsed()) / 1000.0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-init"));

    appserver::ServerSettings settings;
    settings.port = 0;
    // More than the ten connections that may be open at the busiest point: eight from throughput,
    // plus probe and rpcClient.
    settings.threads = 16;
    settings.database = target.config;
    settings.keysFile = dir.filePath(QStringLiteral("chaves"));
    settings.auditFile = dir.filePath(QStringLiteral("auditoria-%1.log").arg(target.name));
    settings.logFile = dir.filePath(QStringLiteral("log-%1.log").arg(target.name));
    // The server runs the event loop of a thread of its own; the clients call it from here.
    const bench::ServerThread server(settings);
    const int port = server.port();
    const httplib::Headers headers
        = {{"Authorization", "Bearer " + accessKey.toStdString()}, {"X-Operador", "NUTRI01"}};

    // Call overhead: a bare handler answers with a body of exactly the size GetTipoLaudo answers.
    const QByteArray tipoLaudo = rpc(QStringLiteral("GetTipoLaudo"), {});
    auto probe = client(port); // the socket is bound: the first call waits in its backlog
    const auto sample = probe->Post("/rpc/Ntr60000.rdmFichEtiq", headers, tipoLaudo.constData(),
                                    size_t(tipoLaudo.size()), "application/json");
    // Only the length of the real answer matters here; the bare server sends that many filler
    // bytes, so both sides carry a body of equal size.
    const std::string sameSize(sample->body.size(), 'x');
    httplib::Server bare;
    bare.set_tcp_nodelay(true);
    // Kept alive like the application server's connections, so neither side reconnects.
    bare.set_keep_alive_max_count(std::numeric_limits<size_t>::max());
    bare.set_keep_alive_timeout(10);
    // The handler uses sameSize by reference, so the string must outlive the serving thread, which
    // is joined at the end of this function.
    bare.Post("/bare", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(sameSize, "application/json");
    });
    // Binding before the thread starts makes the port known here, ready for the clients.
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareServing([&] { bare.listen_after_bind(); });

    auto rpcClient = client(port);
    auto bareClient = client(barePort);
    medianMicroseconds(*rpcClient, headers, tipoLaudo, "/rpc/Ntr60000.rdmFichEtiq"); // warm-up
    medianMicroseconds(*bareClient, headers, tipoLaudo, "/bare");
    // Both paths have had their warm-up by now, so neither median includes a first connection.
    // Medians of 150 us and 50 us would print a ratio of 3.00.
    const double rpcMedian
        = medianMicroseconds(*rpcClient, headers, tipoLaudo, "/rpc/Ntr60000.rdmFichEtiq");
    const double bareMedian = medianMicroseconds(*bareClient, headers, tipoLaudo, "/bare");
    std::printf("%s (a) GetTipoLaudo mediana %.1f us; HTTP simples do mesmo tamanho (%zu bytes) "
                "%.1f us; razão %.2f\n",
                qPrintable(target.name), rpcMedian, sameSize.size(), bareMedian,
                rpcMedian / bareMedian);

    // Throughput: one client against eight.
    const std::vector<Consultation> consultations = someConsultations(target.config);
    // Both runs send the same bodies in the same number, so the ratio shows the gain from
    // concurrency alone; 8.00 would be perfect scaling.
    const double one = throughput(port, headers, consultations, 1);
    const double eight = throughput(port, headers, consultations, 8);
    std::printf("%s (b) GetDiagPaciAna, %d chamadas sem erro: 1 cliente %.0f/s; 8 clientes %.0f/s; "
                "razão %.2f\n",
                qPrintable(target.name), throughputCalls, one, eight, eight / one);

    // stop() makes listen_after_bind return, which lets the join finish. Destroying a thread not
    // yet joined would end the program.
    bare.stop();
    bareServing.join();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Issued once for all targets: each server reads the same key file, and the clients send the
    // key read back here.
    appserver::OperatorKeys::issue(dir.filePath(QStringLiteral("chaves")),
                                   QStringLiteral("NUTRI01"),
                                   dir.filePath(QStringLiteral("chave")));
    QFile key(dir.filePath(QStringLiteral("chave")));
    key.open(QIODevice::ReadOnly);
    const QString accessKey = QString::fromLatin1(key.readAll().trimmed());

    std::vector<Target> targets;
    Target sqlite{QStringLiteral("SQLite"), {}};
    sqlite.config.name = dir.filePath(QStringLiteral("bench.db"));
    targets.push_back(sqlite);
    const QStringList args = app.arguments();
    const int pg = int(args.indexOf(QStringLiteral("--pg")));
    // indexOf gives -1 when the option is absent, and index 0 is the program's name. Without a
    // value after --pg, only SQLite is measured.
    if (pg > 0 && pg + 1 < args.size()) {
        const QStringList parts = args.at(pg + 1).split(QLatin1Char(':'));
        if (parts.size() != 4) {
            std::fprintf(stderr, "uso: bench_appserver [--pg HOST:PORTA:USUARIO:BANCO]\n");
            return 2;
        }
        Target postgres{QStringLiteral("PostgreSQL"), {}};
        // The option's order differs from the structure's: "h:5432:u:b" becomes driver QPSQL,
        // database b, host h, port 5432, user u.
        postgres.config = {QStringLiteral("QPSQL"), parts[3], parts[0], parts[1].toInt(), parts[2]};
        targets.push_back(postgres);
    }
    try {
        // The targets run one after the other, so they do not compete for the machine. An
        // exception in one skips those left.
        for (const Target &target : targets)
            runTarget(target, dir, accessKey);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_appserver: %s\n", e.what());
        return 1;
    }
    return 0;
}
