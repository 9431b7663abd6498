#include "web/webserver.h"

#include "platform/core/errors.h"
#include "platform/core/keyfile.h"
#include "platform/core/regional.h"
#include "platform/db/dtmdbgeral.h"
#include "platform/hostapi/installpaths.h"
#include "platform/httpd/httpserver.h"
#include "platform/httpd/logfield.h"
#include "web/batchinvocation.h"
#include "web/healthcheck.h"
#include "web/passwordfile.h"
#include "web/reportqueue.h"
#include "web/sessionstore.h"
#include "web/signinthrottle.h"
#include "web/staticfiles.h"
#include "web/statuswaits.h"
#include "web/webapi.h"
#include "web/webhostservices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace ntr::web {

namespace {

HostContext contextOf(const WebSettings &settings)
{
    // The workstation's context on the gateway's key, with no operator of its own: each lookup
    // names the operator signed in.
    HostContext context = ntrhost::hostContextOf(
        settings.host, QString::fromUtf8(readKeyFile(settings.gatewayKeyFile,
                                                     QStringLiteral("servidor/chaveGateway"))));
    context.operador.clear();
    if (context.reportsDirectory.isEmpty())
        context.reportsDirectory = installedPath(QStringLiteral("../share/ntr60000/reports"));
    return context;
}

/**
 * The lookups, run on the HTTP thread that asks: each thread opens its own database connection
 * at its first lookup (a connection belongs to the thread that opened it), and the sheet's
 * data components keep one server connection per thread, so lookups run side by side.
 */
class LookupThreads
{
public:
    LookupThreads(const WebSettings &settings, HostContext context)
        : m_database(settings.host.banco)
        , m_services(std::move(context))
        , m_criteria(m_services, m_services.hostContext().reportsDirectory)
    {
        // Opened once here as well, so that a database that cannot be reached stops the start.
        const TdtmDBGeral probe(m_database, QStringLiteral("ntr-web-inicio"));
        installHostServices(&m_services);
    }

    ~LookupThreads() { installHostServices(nullptr); }

    SheetCriteria &criteria() { return m_criteria; }

    /** Runs work on the calling thread, with that thread's database connection. */
    void run(const std::function<void()> &work)
    {
        thread_local std::unique_ptr<TdtmDBGeral> database;
        if (!database) {
            // Opened again at the next lookup when the database could not be reached.
            database = std::make_unique<TdtmDBGeral>(
                m_database, QStringLiteral("ntr-web-%1").arg(quintptr(QThread::currentThreadId())));
            setThreadDtmDBGeral(database.get());
        }
        work();
    }

private:
    DatabaseConfig m_database;
    WebHostServices m_services;
    SheetCriteria m_criteria;
};

/** A status waits this long at most for a change, below every balancer's server timeout. */
constexpr std::chrono::seconds statusHoldLimit{25};

/** Sign-ins hash at most this many at once, so that they never take every core. */
int signInThreads()
{
    return std::max(2, QThread::idealThreadCount() / 2);
}

ReportQueueLimits limitsOf(const WebSettings &settings)
{
    ReportQueueLimits limits;
    limits.running = settings.maxReports;
    limits.waiting = settings.queue;
    limits.deadlineSeconds = settings.reportDeadlineSeconds;
    limits.fetchedKeepSeconds = settings.fetchedKeepSeconds;
    limits.keptBytes = qint64(settings.keptMegabytes) << 20;
    limits.jobsFolder = settings.jobsFolder;
    limits.drainFetchSeconds = settings.drainFetchSeconds;
    return limits;
}

httpd::Response toHttp(const WebResponse &web)
{
    httpd::Response response{web.status, web.contentType, web.body, web.headers, false};
    if (!web.file.isEmpty()) {
        QFile file(web.file);
        if (!file.open(QIODevice::ReadOnly))
            return toHttp(errorResponse(404, QStringLiteral("O arquivo não pôde ser lido.")));
        response.body = file.readAll();
    }
    return response;
}

WebRequest fromHttp(const httpd::Request &request, const QByteArray &body)
{
    WebRequest web;
    web.method = request.method();
    web.path = request.path();
    for (const char *name :
         {"host", "origin", "cookie", "x-csrf-token", "content-type", "sec-fetch-site"})
        if (const QByteArray value = request.header(name); !value.isEmpty())
            web.headers.insert(name, value);
    // Only the arguments the API reads; anything else a client adds goes no further.
    QByteArrayList arguments;
    for (const char *name : {"baixar", "largura", "marca"})
        if (const QByteArray value = request.query(name); !value.isEmpty())
            arguments << QByteArray(name) + '=' + value.toPercentEncoding();
    web.query = arguments.join('&');
    web.body = body;
    web.clientAddress = request.client();
    return web;
}

} // namespace

struct WebServer::Parts
{
    explicit Parts(const WebSettings &settings)
        : context(contextOf(settings))
        , clinic(settings.host.nomeFilial)
        , passwords(settings.passwordsFile)
        , sessions(settings.sessions,
                   sessionIdleMs(settings),
                   qint64(settings.sessionMaxHours) * 3600 * 1000,
                   wallClock())
        , throttle(
              {},
              steadyClock(),
              [](const QString &text) { std::fprintf(stderr, "ntr-web: %s\n", qPrintable(text)); })
        , invocation(settings.host, settings.gatewayKeyFile)
        , reports(
              settings.ntrHost,
              [this](const QString &folder) { return invocation.workerArguments(folder); },
              [this](const ReportRequest &request, const QString &folder) {
                  return invocation.jobLine(request, folder);
              },
              limitsOf(settings),
              steadyClock())
        , lookups(settings, context)
        , api({passwords, sessions, throttle, reports, lookups.criteria(),
               [this](const std::function<void()> &work) { lookups.run(work); },
               settings.host.filial,
               [this](const QString &filial, const QString &paciente) {
                   return consultationDays(*dtmDBGeral(), filial, paciente);
               }})
        , files(settings.staticFolder)
    {
        reports.onChange([this] { waits.changed(); });
        // Their database connections are the threads' own: kept, as the HTTP threads keep
        // theirs.
        signIns.setExpiryTimeout(-1);
        signIns.setMaxThreadCount(signInThreads());
        if (!QFileInfo(settings.ntrHost).isExecutable())
            throw Error(QStringLiteral("O gerador de relatórios %1 (web/ntrHost) não foi "
                                       "encontrado.")
                            .arg(settings.ntrHost));
        httpd::ServerOptions options;
        options.address = settings.address;
        options.port = settings.port;
        options.threads = settings.threads;
        options.limits = settings.limits;
        options.trustedProxies = httpd::TrustedProxies(settings.trustedProxies);
        options.note = [](const QString &text) {
            std::fprintf(stderr, "ntr-web: %s\n", qPrintable(text));
        };
        options.tls = httpd::TlsFiles{settings.certificate, settings.privateKey};
        http = std::make_unique<httpd::Server>(
            options, [](httpd::Request &) { return std::optional<httpd::Response>(); },
            [this](const httpd::Request &request, const QByteArray &body) {
                return answer(request, body);
            });
    }

    httpd::Reply answer(const httpd::Request &request, const QByteArray &body)
    {
        QElapsedTimer timer;
        timer.start();
        WebRequest web = fromHttp(request, body);
        if (web.path == "/api/entrar" && web.method == "POST") {
            // Its password hash takes a tenth of a second of CPU: on a pool of its own, so
            // that the HTTP thread serves its other connections meanwhile.
            const httpd::Deferred later;
            signIns.start([this, web, later, timer] {
                try {
                    later.answer(sent(web, routed(web), timer));
                } catch (const std::exception &) {
                    later.answer(
                        httpd::Response::text(500, QStringLiteral("Falha interna do servidor.")));
                }
            });
            return later;
        }
        WebResponse response = routed(web);
        if (!response.changed)
            return sent(web, response, timer);
        const httpd::Deferred later;
        waits.hold(std::move(response.changed), [this, web, later, timer]() mutable {
            web.mayHold = false;
            later.answer(sent(web, routed(web), timer));
        });
        return later;
    }

    WebResponse routed(const WebRequest &web)
    {
        WebResponse response = web.path.startsWith("/api/") ? api.handle(web)
                               : web.path == "/saude"       ? health()
                               : web.path == "/metricas"    ? metricsResponse(reports.counts())
                               : web.path == "/manifest.webmanifest" ? webManifest(clinic)
                                                                     : files.serve(web);
        addSecurityHeaders(response);
        return response;
    }

    static httpd::Response
    sent(const WebRequest &web, const WebResponse &response, const QElapsedTimer &timer)
    {
        // Method, path and status only: no patient data travels in a path. The path comes
        // decoded, so a "%0a" in it is escaped here rather than ending the line.
        std::fprintf(stderr, "ntr-web: %s %s %s %d %lld ms\n", qPrintable(web.clientAddress),
                     qPrintable(httpd::logField(QString::fromUtf8(web.method))),
                     qPrintable(httpd::logField(QString::fromUtf8(web.path))), response.status,
                     timer.elapsed());
        return toHttp(response);
    }

    /** The balancer's test: the database on the lookup thread, the server by a connection. */
    WebResponse health()
    {
        Health found;
        found.draining = reports.draining();
        try {
            lookups.run([&] { found.database = databaseAnswers(*dtmDBGeral()); });
        } catch (const DatabaseError &) {
            found.database = false; // this thread's connection could not even be opened
        }
        found.server
            = serverAnswers(context.webURL, context.webPort, context.connectTimeoutSeconds * 1000);
        return found.response();
    }

    HostContext context;
    QString clinic;
    PasswordFile passwords;
    SessionStore sessions;
    SignInThrottle throttle;
    BatchInvocation invocation;
    ReportQueue reports;
    LookupThreads lookups;
    WebApi api;
    StaticFiles files;
    StatusWaits waits{statusHoldLimit};
    QThreadPool signIns;
    std::unique_ptr<httpd::Server> http;
};

WebServer::WebServer(const WebSettings &settings)
    : d(std::make_unique<Parts>(settings))
{}

WebServer::~WebServer()
{
    // A held status goes as it stands rather than keep the stop waiting for its limit.
    d->waits.releaseAll();
    d->http->stop(std::chrono::seconds(10));
}

void WebServer::drain(std::function<void()> drained)
{
    d->reports.drain(std::move(drained));
}

int WebServer::port() const
{
    return d->http->port();
}

} // namespace ntr::web
