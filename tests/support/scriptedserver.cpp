/*
 * Answers HTTP POSTs on a loopback port from a table of per-method scripts and keeps a list of
 * what was asked. The test fills the table through on, fail, rawReply and delay while the server's
 * own threads read it in serve, so one mutex guards both the table and the call list. A request
 * passes the key check, then the server name check, and only then is it recorded and answered;
 * refused requests leave no trace in calls(). The answer is picked in a fixed order: raw body,
 * error, handler, and lastly the error for a method without a script.
 */
#include "tests/support/scriptedserver.h"

#include <QJsonDocument>
#include <QSet>

#include <httplib.h>

#include <mutex>
#include <thread>

namespace ntr::test {

namespace {

const QSet<QString> &servedNames()
{
    static const QSet<QString> names{QStringLiteral("Ntr60000.rdmFichEtiq"),
                                     QStringLiteral("Pesquisa")};
    return names;
}

QJsonObject rpcError(int code, const QString &message)
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

/** How one method is answered: from a handler, with an error, or with a verbatim body. */
struct Script
{
    ScriptedServer::Handler handler;
    QJsonObject error;
    QByteArray rawBody;
    std::chrono::milliseconds delay{0};
};

} // namespace

struct ScriptedServer::Private
{
    // accessKey and port are set in the constructor before the listening thread starts and do not
    // change afterwards, so they are read without the mutex.
    QString accessKey;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    QMap<QString, Script> scripts;
    QList<RecordedCall> calls;

    void serve(const httplib::Request &request, httplib::Response &response);
    static QJsonObject
    answer(const Script &script, const QString &method, const QJsonArray &params);
    // Creates an empty script for a method met for the first time, so a delay may be set before
    // its answer. The caller must hold the mutex for as long as it uses the returned reference.
    Script &scriptFor(const QString &method) { return scripts[method]; }
};

void ScriptedServer::Private::serve(const httplib::Request &request, httplib::Response &response)
{
    const QString serverName = QString::fromStdString(request.matches[1].str());
    const QString bearer = QStringLiteral("Bearer ") + accessKey;
    if (QString::fromStdString(request.get_header_value("Authorization")) != bearer) {
        response.status = 401;
        return;
    }
    if (!servedNames().contains(serverName)) {
        response.status = 404;
        return;
    }
    // A body that is not a JSON object becomes an empty one, so the call is still recorded, with
    // an empty method name and no params.
    const QJsonObject rpc
        = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    const QString method = rpc.value(QStringLiteral("method")).toString();
    const QJsonArray params = rpc.value(QStringLiteral("params")).toArray();

    // The script is copied under the lock and used after its release. A slow method therefore does
    // not hold up the others, and a handler may itself call on() or calls() without a deadlock.
    Script script;
    {
        std::lock_guard lock(mutex);
        calls.append({serverName, method, rpc.value(QStringLiteral("id")).toInteger(), params,
                      QString::fromStdString(request.get_header_value("X-Operador")),
                      request.remote_port});
        script = scripts.value(method);
    }
    if (script.delay.count() > 0)
        std::this_thread::sleep_for(script.delay);
    // The test is for null, not for empty: an empty body that is not null is a scripted reply too.
    if (!script.rawBody.isNull()) {
        response.set_content(script.rawBody.toStdString(), "application/json");
        return;
    }
    QJsonObject body = answer(script, method, params);
    body.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    // The id goes back as the JSON value that came in, whatever its type, while the recorded call
    // keeps it as an integer.
    body.insert(QStringLiteral("id"), rpc.value(QStringLiteral("id")));
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

QJsonObject ScriptedServer::Private::answer(const Script &script,
                                            const QString &method,
                                            const QJsonArray &params)
{
    if (!script.error.isEmpty())
        return {{QStringLiteral("error"), script.error}};
    if (!script.handler) {
        return {{QStringLiteral("error"),
                 rpcError(-32000, QStringLiteral("método não roteirizado: ") + method)}};
    }
    // A handler that throws answers with a server error carrying its text.
    try {
        return {{QStringLiteral("result"), script.handler(params)}};
    } catch (const std::exception &error) {
        return {{QStringLiteral("error"), rpcError(-32000, QString::fromUtf8(error.what()))}};
    }
}

ScriptedServer::ScriptedServer(QString accessKey)
    : d(std::make_unique<Private>())
{
    d->accessKey = std::move(accessKey);
    d->server.set_tcp_nodelay(true);
    d->server.Post(R"(/rpc/([^/]+))",
                   [this](const httplib::Request &request, httplib::Response &response) {
                       d->serve(request, response);
                   });
    // Binding comes before the thread starts, so port() is known and fixed by the time the
    // constructor returns.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Waiting here lets a client connect right after construction and makes sure the destructor's
    // stop() meets a server that is running.
    while (!d->server.is_running())
        std::this_thread::yield();
}

ScriptedServer::~ScriptedServer()
{
    // listen_after_bind returns only once the server is stopped, so joining first would block for
    // good.
    d->server.stop();
    d->thread.join();
}

int ScriptedServer::closedPort()
{
    // The port is read for the return value before the server is destroyed, so the caller gets a
    // number that has just been released.
    const ScriptedServer transient;
    return transient.port();
}

int ScriptedServer::port() const
{
    return d->port;
}

const QString &ScriptedServer::accessKey() const
{
    return d->accessKey;
}

void ScriptedServer::on(const QString &method, Handler handler)
{
    std::lock_guard lock(d->mutex);
    Script &script = d->scriptFor(method);
    // Handler, error and raw body are replaced together, but the delay survives: after delay(m,
    // 200 ms), on(m, ...) still waits 200 ms. fail and rawReply work the same way.
    script = Script{std::move(handler), {}, {}, script.delay};
}

void ScriptedServer::fail(const QString &method, const QString &message, int code)
{
    std::lock_guard lock(d->mutex);
    Script &script = d->scriptFor(method);
    script = Script{{}, rpcError(code, message), {}, script.delay};
}

void ScriptedServer::rawReply(const QString &method, const QByteArray &body)
{
    std::lock_guard lock(d->mutex);
    Script &script = d->scriptFor(method);
    // A null body is turned into an empty one that is not null, because serve reads null as "no
    // raw reply".
    script = Script{{}, {}, body.isNull() ? QByteArray("") : body, script.delay};
}

void ScriptedServer::delay(const QString &method, std::chrono::milliseconds wait)
{
    std::lock_guard lock(d->mutex);
    d->scriptFor(method).delay = wait;
}

QJsonObject ScriptedServer::packet(const FieldDefs &fields, const QList<QVariantList> &rows)
{
    return DataPacket{fields, rows}.toJson();
}

QJsonObject ScriptedServer::reply(const QJsonValue &data, const QMap<int, QString> &refs)
{
    QJsonObject refObject;
    // JSON object keys are texts, so the entry 2 -> "abc" goes out as "2":"abc".
    for (auto it = refs.cbegin(); it != refs.cend(); ++it)
        refObject.insert(QString::number(it.key()), it.value());
    return {{QStringLiteral("data"), data}, {QStringLiteral("refs"), refObject}};
}

QJsonObject ScriptedServer::reply(const DataPacket &packet, const QMap<int, QString> &refs)
{
    return reply(packet.toJson(), refs);
}

QList<RecordedCall> ScriptedServer::calls() const
{
    std::lock_guard lock(d->mutex);
    return d->calls;
}

void ScriptedServer::clearCalls()
{
    std::lock_guard lock(d->mutex);
    d->calls.clear();
}

} // namespace ntr::test
