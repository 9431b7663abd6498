#include "appserver/appserver.h"

#include "appserver/fichetiqmodule.h"
#include "appserver/patientsearch.h"
#include "appserver/workerdatabase.h"
#include "platform/core/errors.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <tuple>

namespace ntr::appserver {

namespace {

const QString noBranchAccess = QStringLiteral("Operador sem permissão de acesso à filial.");

QByteArray response(const QJsonValue &id, const char *member, const QJsonValue &value)
{
    QJsonObject object{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QString::fromLatin1(member), value}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorResponse(const QJsonValue &id, int code, const QString &message)
{
    return response(
        id, "error",
        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
}

QByteArray successResponse(const QJsonValue &id, const CallResult &result)
{
    QJsonObject body{{QStringLiteral("data"), result.data}};
    if (!result.refs.isEmpty()) {
        QJsonObject refs;
        for (auto it = result.refs.begin(); it != result.refs.end(); ++it)
            refs.insert(QString::number(it.key()), it.value());
        body.insert(QStringLiteral("refs"), refs);
    }
    return response(id, "result", body);
}

std::atomic<int> connectionCounter{0};

/**
 * The access checks that passed lately on one worker thread, so a client's run of calls does
 * not repeat the same two queries each time. Only grants are kept, and only for grantLifetime:
 * an operator or branch permission revoked in the database is refused again at the latest that
 * long after; a refusal is never kept, so a new grant works at once.
 */
class RecentGrants
{
public:
    static constexpr std::chrono::seconds grantLifetime{5};

    /** branch null: the call names no branch. */
    bool holds(const QString &operatorCode, const QString *branch) const
    {
        const auto it = m_expiry.find(key(operatorCode, branch));
        return it != m_expiry.end() && std::chrono::steady_clock::now() < it->second;
    }

    void grant(const QString &operatorCode, const QString *branch)
    {
        if (m_expiry.size() >= maxEntries)
            m_expiry.clear();
        m_expiry[key(operatorCode, branch)] = std::chrono::steady_clock::now() + grantLifetime;
    }

private:
    static constexpr size_t maxEntries = 1000;
    using Key = std::tuple<QString, bool, QString>;

    static Key key(const QString &operatorCode, const QString *branch)
    {
        return {operatorCode, branch != nullptr, branch ? *branch : QString()};
    }

    std::map<Key, std::chrono::steady_clock::time_point> m_expiry;
};

} // namespace

AppServer::AppServer(ServerSettings settings, AccessKey key, CallLog &log)
    : m_settings(std::move(settings))
    , m_key(std::move(key))
    , m_log(log)
    , m_http(std::make_unique<httplib::Server>())
{
    const int threads = m_settings.threads;
    m_http->new_task_queue = [threads] {
        return new httplib::ThreadPool(size_t(threads));
    };
    m_http->set_tcp_nodelay(true);
    m_http->set_keep_alive_max_count(std::numeric_limits<size_t>::max());
    m_http->set_keep_alive_timeout(10);
    m_http->set_read_timeout(m_settings.readTimeout, 0);
    m_http->set_write_timeout(m_settings.readTimeout, 0);
    m_http->set_payload_max_length(maxBodySize);

    m_http->Post(R"(/rpc/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
        if (!m_key.accepts(req.get_header_value("Authorization"))) {
            res.status = 401;
            res.set_content("Chave de acesso ausente ou inválida.\n", "text/plain; charset=utf-8");
            m_log.call(QStringLiteral("-"), QStringLiteral("-"), 0, QStringLiteral("HTTP 401"));
            return;
        }
        const QString serverName = QString::fromStdString(req.matches[1].str());
        if (serverName != fichEtiqServerName && serverName != searchServerName) {
            res.status = 404;
            res.set_content("Servidor desconhecido.\n", "text/plain; charset=utf-8");
            m_log.call(QStringLiteral("-"), QStringLiteral("-"), 0, QStringLiteral("HTTP 404"));
            return;
        }
        const QByteArray body
            = dispatch(serverName, QByteArray::fromStdString(req.body),
                       QString::fromStdString(req.get_header_value("X-Operador")));
        res.set_content(body.constData(), size_t(body.size()), "application/json");
    });
}

AppServer::~AppServer() = default;

int AppServer::bind()
{
    const std::string host = m_settings.address.toStdString();
    const int port = m_settings.port == 0
                         ? m_http->bind_to_any_port(host)
                         : (m_http->bind_to_port(host, m_settings.port) ? m_settings.port : -1);
    if (port < 0)
        throw Error(QStringLiteral("Não foi possível escutar em %1:%2.")
                        .arg(m_settings.address)
                        .arg(m_settings.port));
    return port;
}

void AppServer::listen()
{
    m_http->listen_after_bind();
}

void AppServer::stop()
{
    m_http->stop();
}

WorkerDatabase &AppServer::workerDatabase()
{
    // One connection per worker thread, opened at its first call and closed when the
    // thread ends with the server.
    thread_local std::unique_ptr<WorkerDatabase> db;
    if (!db)
        db = std::make_unique<WorkerDatabase>(
            m_settings.database, QStringLiteral("ntr-appserver-%1").arg(++connectionCounter));
    return *db;
}

void AppServer::checkOperator(WorkerDatabase &db,
                              const QString &operatorCode,
                              const QString *branch)
{
    if (operatorCode.isEmpty())
        throw RpcError(rpccode::serverError,
                       QStringLiteral("Operador não informado (cabeçalho X-Operador)."));
    thread_local RecentGrants grants;
    if (grants.holds(operatorCode, branch))
        return;
    if (operatorCode.size() > 10
        || !db.exists(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"),
                      {operatorCode}))
        throw RpcError(rpccode::serverError, QStringLiteral("Operador não cadastrado."));
    if (branch
        && !db.exists(
            QStringLiteral("SELECT 1 FROM OPERFILI WHERE CDOPERADOR = ? AND CDFILIAL = ?"),
            {operatorCode, *branch}))
        throw RpcError(rpccode::serverError, noBranchAccess);
    grants.grant(operatorCode, branch);
}

QByteArray
AppServer::dispatch(const QString &serverName, const QByteArray &body, const QString &operatorCode)
{
    QElapsedTimer timer;
    timer.start();
    QJsonValue id;
    QString methodName = QStringLiteral("-");
    auto finish = [&](const QByteArray &reply, const QString &outcome) {
        m_log.call(serverName, methodName, double(timer.nsecsElapsed()) / 1e6, outcome);
        return reply;
    };
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw RpcError(rpccode::parseError, QStringLiteral("Requisição com JSON malformado."));
        const QJsonObject request = document.object();
        id = request.value(QLatin1String("id"));
        const QJsonValue method = request.value(QLatin1String("method"));
        const QJsonValue params = request.value(QLatin1String("params"));
        if (!document.isObject() || request.value(QLatin1String("jsonrpc")) != QLatin1String("2.0")
            || !method.isString() || !(params.isArray() || params.isUndefined()))
            throw RpcError(rpccode::invalidRequest,
                           QStringLiteral("Requisição JSON-RPC 2.0 inválida."));
        methodName = method.toString().left(60);

        CallResult result;
        if (serverName == searchServerName) {
            if (methodName != searchMethodName)
                throw RpcError(
                    rpccode::methodNotFound,
                    QStringLiteral("Método desconhecido em %1: %2.").arg(serverName, methodName));
            const QList<Argument> args = decodeArguments(
                methodName, params.toArray(), {ArgKind::Text, ArgKind::Text}, {8000, 8000});
            const PatientSearch::Request search = PatientSearch::parse(args[0].text, args[1].text);
            WorkerDatabase &db = workerDatabase();
            checkOperator(db, operatorCode, &search.branch);
            result = PatientSearch::run(db, search);
            m_log.audit(operatorCode, methodName, search.branch, QStringLiteral("*"));
        } else {
            const MethodSpec *spec = findFichEtiqMethod(methodName);
            if (!spec)
                throw RpcError(
                    rpccode::methodNotFound,
                    QStringLiteral("Método desconhecido em %1: %2.").arg(serverName, methodName));
            const QList<Argument> args
                = decodeArguments(methodName, params.toArray(), spec->kinds, spec->maxLengths);
            WorkerDatabase &db = workerDatabase();
            checkOperator(db, operatorCode, spec->readsPatient ? &args[0].text : nullptr);
            result = spec->run(db, args);
            if (spec->readsPatient)
                m_log.audit(operatorCode, methodName, args[0].text, args[1].text);
        }
        return finish(successResponse(id, result), QStringLiteral("ok"));
    } catch (const RpcError &e) {
        return finish(errorResponse(id, e.code(), e.message()),
                      QStringLiteral("erro %1: %2").arg(e.code()).arg(e.message()));
    } catch (const Error &e) {
        // Database failures: the driver's text goes to the log, a plain message to the user.
        return finish(errorResponse(id, rpccode::serverError,
                                    QStringLiteral("Falha no servidor de aplicação ao executar %1. "
                                                   "Tente novamente ou avise o suporte.")
                                        .arg(methodName)),
                      QStringLiteral("erro %1: %2").arg(rpccode::serverError).arg(e.message()));
    } catch (const std::exception &e) {
        return finish(
            errorResponse(
                id, rpccode::serverError,
                QStringLiteral("Falha interna do servidor de aplicação em %1.").arg(methodName)),
            QStringLiteral("erro interno: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace ntr::appserver
