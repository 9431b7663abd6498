// GetDiagPaciAna from 32 (or --clientes N) kept-alive clients through HAProxy to the servers of a
// running scripts/cluster set: calls per second, median and 99th-percentile latency, failed calls.
// With --matar, one server is killed (SIGKILL) when half the calls are done. A call that
// cannot connect or whose connection drops is tried once more, as the host's client does.
// 50 calls a client go first, untimed.
// Usage: bench_cluster CLUSTER_DIR [--chamadas N] [--clientes N] [--matar]   (bench/cluster_scale
// runs it)
#include "database/database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlQuery>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ntr;

namespace {

struct Cluster
{
    /** HAProxy's address: https when the set has its own CA, as scripts/cluster makes it. */
    std::string url;
    std::string caFile;
    int haproxyPort = 0;
    int primaryPort = 0;
    QList<int> serverPids;
    std::string accessKey;
};

Cluster readCluster(const QString &dir)
{
    Cluster cluster;
    // cluster.env is KEY=value a line; QSettings reads it as an INI file without sections.
    QSettings env(dir + QStringLiteral("/cluster.env"), QSettings::IniFormat);
    cluster.haproxyPort = env.value(QStringLiteral("HAPROXY_PORT")).toInt();
    cluster.primaryPort = env.value(QStringLiteral("PRIMARY_PORT")).toInt();
    for (const QString &pid : env.value(QStringLiteral("SERVER_PIDS")).toString().split(u' '))
        cluster.serverPids.append(pid.toInt());
    QFile key(dir + QStringLiteral("/chave"));
    if (!key.open(QIODevice::ReadOnly) || cluster.haproxyPort == 0) {
        std::fprintf(stderr, "conjunto não encontrado em %s (scripts/cluster up)\n",
                     qPrintable(dir));
        std::exit(1);
    }
    cluster.accessKey = key.readAll().trimmed().toStdString();
    const QString ca = dir + QStringLiteral("/tls/ca.pem");
    if (QFile::exists(ca))
        cluster.caFile = ca.toStdString();
    cluster.url = (cluster.caFile.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:")
                  + std::to_string(cluster.haproxyPort);
    return cluster;
}

/** GetDiagPaciAna bodies for the first 1,000 consultations of the cluster's database. */
std::vector<std::string> bodies(const Cluster &cluster)
{
    ntr::DatabaseConfig config;
    config.driver = QStringLiteral("QPSQL");
    config.name = QStringLiteral("ntr");
    config.host = QStringLiteral("127.0.0.1");
    config.port = cluster.primaryPort;
    config.user = QStringLiteral("postgres");
    std::vector<std::string> list;
    {
        QSqlDatabase db = ntr::openDatabase(config, QStringLiteral("bench"), true);
        QSqlQuery query(QStringLiteral("SELECT CDFILIAL, CDPACIENTE, %1 FROM CONSPACI "
                                       "ORDER BY CDPACIENTE LIMIT 1000")
                            .arg(database::dateTimeText(database::Dialect::PostgreSQL,
                                                        QStringLiteral("DTCONSPACI"))),
                        db);
        while (query.next()) {
            const QJsonArray params{
                query.value(0).toString(), query.value(1).toString(),
                QJsonObject{{QStringLiteral("$dt"), query.value(2).toString()}}};
            list.push_back(
                QJsonDocument(
                    QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                {QStringLiteral("id"), 1},
                                {QStringLiteral("method"), QStringLiteral("GetDiagPaciAna")},
                                {QStringLiteral("params"), params}})
                    .toJson(QJsonDocument::Compact)
                    .toStdString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return list;
}

struct Round
{
    std::vector<double> latencies; ///< ms, one a call
    double seconds = 0;
    int failures = 0;
    int retries = 0;
};

/** calls GetDiagPaciAna calls from the kept-alive clients; with kill, one server dies half-way. */
Round run(const Cluster &cluster,
          const std::vector<std::string> &requests,
          const httplib::Headers &headers,
          int clients,
          int calls,
          bool kill)
{
    std::vector<double> latencies(size_t(calls), 0.0);
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    std::atomic<int> retries{0};
    std::atomic<bool> killed{false};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&] {
            httplib::Client c(cluster.url);
            if (!cluster.caFile.empty())
                c.set_ca_cert_path(cluster.caFile.c_str());
            c.set_tcp_nodelay(true);
            c.set_keep_alive(true);
            for (int i = next++; i < calls; i = next++) {
                if (kill && i >= calls / 2 && !killed.exchange(true))
                    ::kill(pid_t(cluster.serverPids.first()), SIGKILL);
                const std::string &body = requests[size_t(i) % requests.size()];
                QElapsedTimer call;
                call.start();
                auto result
                    = c.Post("/rpc/Ntr60000.rdmFichEtiq", headers, body, "application/json");
                if (!result) {
                    ++retries;
                    result = c.Post("/rpc/Ntr60000.rdmFichEtiq", headers, body, "application/json");
                }
                latencies[size_t(i)] = double(call.nsecsElapsed()) / 1e6;
                if (!result || result->status != 200
                    || result->body.find("\"result\"") == std::string::npos)
                    ++failures;
            }
        });
    for (std::thread &t : threads)
        t.join();
    return {std::move(latencies), double(timer.nsecsElapsed()) / 1e9, failures.load(),
            retries.load()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "Uso: bench_cluster PASTA_DO_CONJUNTO [--chamadas N] [--clientes N] "
                             "[--matar]\n");
        return 2;
    }
    const Cluster cluster = readCluster(args.at(1));
    const int chamadasAt = int(args.indexOf(QStringLiteral("--chamadas")));
    const int calls = chamadasAt > 0 ? args.value(chamadasAt + 1).toInt() : 100000;
    const int clientesAt = int(args.indexOf(QStringLiteral("--clientes")));
    const int clients = clientesAt > 0 ? args.value(clientesAt + 1).toInt() : 32;
    const bool kill = args.contains(QStringLiteral("--matar"));
    if (calls < 1 || clients < 1) {
        std::fprintf(stderr, "--chamadas e --clientes precisam ser 1 ou mais\n");
        return 2;
    }
    const std::vector<std::string> requests = bodies(cluster);
    const httplib::Headers headers
        = {{"Authorization", "Bearer " + cluster.accessKey}, {"X-Operador", "NUTRI01"}};

    // Every server's connections to the database and HAProxy's to the servers are opened,
    // and the replica's pages read, before the clock starts.
    const Round warmUp = run(cluster, requests, headers, clients, clients * 50, false);
    const Round round = run(cluster, requests, headers, clients, calls, kill);
    std::vector<double> latencies = round.latencies;
    std::sort(latencies.begin(), latencies.end());
    std::printf("%d chamadas, %d clientes%s: %.0f chamadas/s; mediana %.2f ms; p99 %.2f ms; "
                "%d falhas; %d repetidas\n",
                calls, clients, kill ? ", um servidor morto na metade" : "", calls / round.seconds,
                latencies[size_t(calls) / 2], latencies[size_t(calls) * 99 / 100], round.failures,
                round.retries);
    if (warmUp.failures > 0)
        std::printf("%d falhas no aquecimento\n", warmUp.failures);
    return round.failures > 0 || warmUp.failures > 0 ? 1 : 0;
}
