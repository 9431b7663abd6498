/*
 * Serves the clinic's JSON-RPC calls over HTTP. bind starts the HTTP server with two callbacks:
 * admit judges key, claimed operator, path and method and leaves a Caller in the request's
 * context; handle then parses the body, checks the operator's rights in the database, runs the
 * method and builds the answer. Each worker thread keeps its own database connection and recent
 * grants, while settings, keys, back-off and log are shared. A successful patient read is sent
 * only after its audit line is written. A timer polls the operator keys for changes.
 */
#include "appserver/appserver.h"

#include "appserver/fichetiqmodule.h"
#include "appserver/packetjson.h"
#include "appserver/patientsearch.h"
#include "appserver/replicarouter.h"
#include "appserver/workerdatabase.h"
#include "platform/core/errors.h"
#include "platform/core/keyfile.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <QHostAddress>

#include <any>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <tuple>

namespace ntr::appserver {

namespace {

const QString noBranchAccess = QStringLiteral("Operador sem permissão de acesso à filial.");

/**
 * The text of the top-level member "id" exactly as the client wrote it, so that a large
 * integer or a number in any notation comes back unchanged; none when the member is absent.
 * body is a JSON object already known to parse.
 */
std::optional<QByteArray> rawId(const QByteArray &body)
{
    // One cursor, i, runs through the text, and the helpers below only move it forward. They can
    // be this simple because body has already parsed as an object; they do not detect malformed
    // JSON.
    qsizetype i = 0;
    const qsizetype n = body.size();
    auto skipBlanks = [&] {
        while (i < n && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r'))
            ++i;
    };
    // Starts on the opening quote and ends just past the closing one. A backslash takes the next
    // character with it, so in "a\"b" the middle quote does not end the string.
    auto skipString = [&] {
        for (++i; i < n && body[i] != '"'; ++i)
            if (body[i] == '\\')
                ++i;
        ++i;
    };
    // Leaves i just past the value. depth counts open brackets and braces, so commas inside a
    // nested value do not end it: for [1,{"a":2}] it climbs to 2 and the scan stops once it is
    // back at 0.
    auto skipValue = [&] {
        int depth = 0;
        while (i < n) {
            const char c = body[i];
            if (c == '"') {
                skipString();
                if (depth == 0)
                    return;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']') {
                // At depth 0 this brace closes the enclosing object and is not part of the value,
                // as after the 7 in {"id":7}.
                if (depth == 0)
                    return;
                if (--depth == 0) {
                    ++i;
                    return;
                }
            } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'))
                return;
            ++i;
        }
    };
    std::optional<QByteArray> found;
    skipBlanks();
    ++i; // {
    for (;;) {
        skipBlanks();
        if (i >= n || body[i] != '"')
            return found;
        const qsizetype keyStart = i;
        skipString();
        const QByteArrayView keyText = QByteArrayView(body).sliced(keyStart, i - keyStart);
        // Only a name written with escapes needs decoding to be compared.
        const bool isId = keyText.contains('\\')
                              ? QJsonDocument::fromJson("[" + keyText.toByteArray() + "]")
                                        .array()
                                        .at(0)
                                        .toString()
                                    == QLatin1String("id")
                              : keyText == "\"id\"";
        skipBlanks();
        ++i; // :
        skipBlanks();
        const qsizetype valueStart = i;
        skipValue();
        // A repeated id overwrites the earlier one, so the last in the text is returned.
        if (isId)
            found = body.mid(valueStart, i - valueStart);
        skipBlanks();
        if (i >= n || body[i] != ',')
            return found;
        ++i;
    }
}

/**
 * Whether text is a JSON string, number or null exactly as RFC 8259 writes them. Qt's parser
 * takes more (raw control characters, unknown escapes, ".5"), and an id echoed as sent must
 * leave the answer valid JSON.
 */
bool strictScalar(QByteArrayView text)
{
    // The number -0.5e+3 passes, while 01, .5 and 1. do not. An object, an array, true and false
    // match none of the three forms. Both patterns are static, so they are built once and then
    // only read.
    static const QRegularExpression number(
        QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    static const QRegularExpression string(
        QStringLiteral("^\"([^\"\\\\\\x00-\\x1f]|\\\\([\"\\\\/bfnrt]|u[0-9a-fA-F]{4}))*\"$"));
    const QString asText = QString::fromUtf8(text);
    return text == "null" || number.match(asText).hasMatch() || string.match(asText).hasMatch();
}

const QByteArray nullId = QByteArrayLiteral("null");

/** The answer's envelope around its member ("result" or "error"), written as text. */
QByteArray response(const QByteArray &id, const char *member, const QByteArray &value)
{
    // id and value are put in as they are, so both must already be valid JSON text; that is why
    // handle runs the client's id through strictScalar first.
    return QByteArrayLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + id + ",\"" + member + "\":" + value
           + '}';
}

QByteArray errorResponse(const QByteArray &id, int code, const QString &message)
{
    QByteArray error = QByteArrayLiteral("{\"code\":");
    json::appendInteger(error, code);
    error += ",\"message\":";
    json::appendString(error, message);
    return response(id, "error", error + '}');
}

QByteArray successResponse(const QByteArray &id, const CallResult &result)
{
    QByteArray body = "{\"data\":" + result.data;
    if (!result.refs.isEmpty()) {
        // An object's members in the order of their names, as the client's JSON library
        // writes them: "10" before "3".
        QMap<QString, QString> refs;
        for (auto it = result.refs.begin(); it != result.refs.end(); ++it)
            refs.insert(QString::number(it.key()), it.value());
        body += ",\"refs\":{";
        for (auto it = refs.begin(); it != refs.end(); ++it) {
            if (it != refs.begin())
                body += ',';
            json::appendString(body, it.key());
            body += ':';
            json::appendString(body, it.value());
        }
        body += '}';
    }
    return response(id, "result", body + '}');
}

/** The key presented is unknown, or its operator is no longer registered: HTTP 401. */
class KeyRefused : public std::exception
{
};

/** The audit line of a patient read could not be written: the data must not leave. */
class AuditFailed : public std::exception
{
};

httpd::Response textReply(int status, const char *text)
{
    return httpd::Response::text(status, QString::fromUtf8(text));
}

/** A refusal for a caller whose key is good: his connection is kept for his next call. */
httpd::Response knownCallerReply(int status, const char *text)
{
    httpd::Response reply = textReply(status, text);
    reply.afterBody = true;
    return reply;
}

/** A refused key: the challenge names the scheme the server takes. */
httpd::Response unauthorized(const char *text)
{
    httpd::Response reply = textReply(401, text);
    reply.headers.append({QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer")});
    return reply;
}

// Qt's connection names are shared by the whole process, and a second connection under a used name
// replaces the first. Counting up gives ntr-appserver-1, ntr-appserver-2 and so on; it is atomic
// because several workers can open theirs at once.
std::atomic<int> connectionCounter{0};

/** How often the read replica's health and lag are looked at, at most. */
constexpr std::chrono::seconds replicaCheckInterval{2};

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
        // An expired entry counts as absent but stays until it is renewed or the map is cleared.
        // The steady clock keeps a change of the system time from stretching a grant.
        const auto it = m_expiry.find(key(operatorCode, branch));
        return it != m_expiry.end() && std::chrono::steady_clock::now() < it->second;
    }

    void grant(const QString &operatorCode, const QString *branch)
    {
        // At 1000 entries the whole map is dropped instead of choosing which to evict. That bounds
        // the memory, and the only cost is that later calls repeat their queries.
        if (m_expiry.size() >= maxEntries)
            m_expiry.clear();
        m_expiry[key(operatorCode, branch)] = std::chrono::steady_clock::now() + grantLifetime;
    }

private:
    static constexpr size_t maxEntries = 1000;
    using Key = std::tuple<QString, bool, QString>;

    // The flag keeps a call without a branch apart from one whose branch is an empty text, so a
    // grant for the operator alone never lets a branch through.
    static Key key(const QString &operatorCode, const QString *branch)
    {
        return {operatorCode, branch != nullptr, branch ? *branch : QString()};
    }

    // No lock guards the map, because checkOperator holds one instance per thread.
    std::map<Key, std::chrono::steady_clock::time_point> m_expiry;
};

} // namespace

AppServer::AppServer(ServerSettings settings, CallLog &log)
    : m_settings(std::move(settings))
    , m_log(log)
    , m_keys(m_settings.keysFile)
    , m_backoff(m_settings.keyFailuresBeforeBackoff,
                std::chrono::seconds(m_settings.maxBackoffSeconds))
{
    const ServerSettings &s = m_settings;
    if (!s.readHost.isEmpty()) {
        // The replica is reached with the main database's settings except for the host and, when
        // one is given, the port; readPort 0 keeps the main port.
        m_replica = s.database;
        m_replica->host = s.readHost;
        if (s.readPort > 0)
            m_replica->port = s.readPort;
        m_replicaRouter
            = std::make_unique<ReplicaRouter>(s.maxLagSeconds, replicaCheckInterval,
                                              [this](const QString &text) { m_log.note(text); });
    }
    m_keysPoll.setInterval(OperatorKeyStore::pollIntervalMs);
    // The timer is also the connection's context object, so the callback, which uses this, cannot
    // fire once the timer is destroyed. It needs an event loop in the timer's thread.
    QObject::connect(&m_keysPoll, &QTimer::timeout, &m_keysPoll,
                     [this] { noteKeysProblem(m_keys.reloadIfChanged()); });
    m_keysPoll.start();
}

AppServer::~AppServer() = default;

int AppServer::bind()
{
    const bool tls = !m_settings.certificate.isEmpty();
    const QHostAddress host(m_settings.address);
    // QHostAddress parses only numeric addresses, so the name localhost is compared on its own.
    const bool loopback = m_settings.address == QLatin1String("localhost") || host.isLoopback();
    if (!tls && !loopback && !m_settings.allowWithoutTls)
        throw Error(
            QStringLiteral("Recusado escutar em %1 sem TLS: os dados dos pacientes passariam pela "
                           "rede sem proteção. Configure servidor/certificado e "
                           "servidor/chavePrivada, ou servidor/permitirSemTLS=true.")
                .arg(m_settings.address));
    httpd::ServerOptions options;
    options.address = m_settings.address;
    options.port = m_settings.port;
    options.threads = m_settings.threads;
    options.limits = m_settings.limits;
    options.trustedProxies = httpd::TrustedProxies(m_settings.trustedProxies);
    options.note = [this](const QString &text) {
        m_log.note(text);
    };
    // Either file is enough to ask for TLS, so a half-filled pair is passed on to the HTTP server
    // rather than dropped here.
    if (!m_settings.certificate.isEmpty() || !m_settings.privateKey.isEmpty())
        options.tls = httpd::TlsFiles{m_settings.certificate, m_settings.privateKey};
    // admit must come first: it fills request.context with the Caller, and any_cast throws if
    // nothing or another type is there. mid(5) takes off "/rpc/", the prefix admit has verified.
    // The callbacks capture this, so they must not run after the object is gone.
    m_http = std::make_unique<httpd::Server>(
        options, [this](httpd::Request &request) { return admit(request); },
        [this](const httpd::Request &request, const QByteArray &body) {
            return handle(QString::fromUtf8(request.path().mid(5)), body,
                          std::any_cast<const Caller &>(request.context), request.client());
        });
    return m_http->port();
}

void AppServer::stop(std::function<void()> done)
{
    m_keysPoll.stop();
    // m_http is still null if bind was never called. done runs on the calling thread before this
    // returns.
    if (m_http)
        m_http->stop(std::chrono::seconds(30));
    done();
}

void AppServer::reloadKeys()
{
    noteKeysProblem(m_keys.reload());
}

void AppServer::noteKeysProblem(const QString &problem)
{
    // A problem is noted when its text changes, not at each poll. For the sequence A, A, empty, A
    // the first and the last are logged, because the empty text in between clears what was
    // remembered.
    if (problem != m_keysProblem && !problem.isEmpty())
        m_log.note(QStringLiteral("chaves não recarregadas, as anteriores continuam valendo: ")
                   + problem);
    m_keysProblem = problem;
}

std::optional<httpd::Response> AppServer::admit(httpd::Request &request)
{
    // Checked before the key, so while the client is waiting even a good key gets 429.
    if (m_backoff.waiting(request.client()))
        return textReply(429, "Muitas tentativas com chave de acesso inválida; aguarde.");
    const QByteArray bearer = QByteArrayLiteral("Bearer ");
    const QByteArray authorization = request.header("authorization");
    const std::optional<KeyOwner> owner
        = authorization.startsWith(bearer)
              ? m_keys.keys()->ownerOf(authorization.mid(bearer.size()))
              : std::nullopt;
    const QString claimed = QString::fromUtf8(request.header("x-operador"));
    // Only a gateway may act for another operator, and it must always say for whom.
    const bool claimFits = owner
                           && (owner->gateway ? OperatorKeys::validName(claimed)
                                              : claimed.isEmpty() || claimed == owner->name);
    if (!claimFits)
        return refuseKey(request, owner, claimed);
    // Reached only when both the key and the claimed operator fit; a good key with a wrong claim
    // counts as a failure in refuseKey.
    m_backoff.forgive(request.client());
    const QByteArray &path = request.path();
    const QString serverName = QString::fromUtf8(path.mid(5));
    // The path is looked at only now, so a caller without a good key gets 401 for known and
    // unknown names alike.
    if (!path.startsWith("/rpc/")
        || (serverName != fichEtiqServerName && serverName != searchServerName)) {
        m_log.call(serverName, QStringLiteral("-"), 0, QStringLiteral("HTTP 404"));
        return knownCallerReply(404, "Servidor desconhecido.");
    }
    if (request.method() != "POST")
        return knownCallerReply(405, "Use POST.");
    // For a gateway the Caller carries the operator it acts for plus the gateway's own name; the
    // permission checks in handle then apply to that operator.
    request.context = owner->gateway ? Caller{claimed, owner->name} : Caller{owner->name, {}};
    return std::nullopt;
}

std::optional<httpd::Response> AppServer::refuseKey(const httpd::Request &request,
                                                    const std::optional<KeyOwner> &owner,
                                                    const QString &claimed)
{
    // Each refusal counts towards the back-off and goes to both logs. No owner means the key
    // itself was not recognised; otherwise the key was good but the claimed operator did not fit,
    // and the audit line and answer say so.
    m_backoff.noteFailure(request.client());
    m_log.audit({owner ? owner->name : QStringLiteral("-"), request.client(), QStringLiteral("-"),
                 QStringLiteral("-"), QStringLiteral("-"),
                 owner ? QStringLiteral("HTTP 401: X-Operador ") + claimed
                       : QStringLiteral("HTTP 401: chave recusada")});
    m_log.call(QStringLiteral("-"), QStringLiteral("-"), 0, QStringLiteral("HTTP 401"));
    if (!owner)
        return unauthorized("Chave de acesso ausente ou inválida.");
    return unauthorized(owner->gateway ? "A chave de gateway precisa indicar um operador válido "
                                         "em X-Operador."
                                       : "A chave de acesso é de outro operador.");
}

WorkerDatabase &AppServer::workerDatabase()
{
    // One connection per worker thread, opened at its first call and closed when the
    // thread ends with the server.
    thread_local std::unique_ptr<WorkerDatabase> db;
    // The first call on a thread fixes the settings for that thread's lifetime, and the router is
    // passed as a raw pointer, so it must outlive the workers' use of it.
    if (!db)
        db = std::make_unique<WorkerDatabase>(
            m_settings.database, m_replica, m_replicaRouter.get(),
            QStringLiteral("ntr-appserver-%1").arg(++connectionCounter));
    return *db;
}

void AppServer::checkOperator(WorkerDatabase &db,
                              const QString &operatorCode,
                              const QString *branch)
{
    thread_local RecentGrants grants;
    // KeyRefused makes handle answer HTTP 401, while a missing branch permission becomes a
    // JSON-RPC error inside HTTP 200. The grant is recorded only after the checks passed, and for
    // this exact pair: operator 7 allowed on branch 1 is still looked up for branch 2.
    if (grants.holds(operatorCode, branch))
        return;
    if (!db.exists(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), {operatorCode}))
        throw KeyRefused();
    if (branch
        && !db.exists(
            QStringLiteral("SELECT 1 FROM OPERFILI WHERE CDOPERADOR = ? AND CDFILIAL = ?"),
            {operatorCode, *branch}))
        throw RpcError(rpccode::serverError, noBranchAccess);
    grants.grant(operatorCode, branch);
}

httpd::Response AppServer::handle(const QString &serverName,
                                  const QByteArray &body,
                                  const Caller &caller,
                                  const QString &address)
{
    const QString &operatorCode = caller.operatorCode;
    QElapsedTimer timer;
    timer.start();
    // Stays null until the request has passed as valid, so parse and invalid-request errors carry
    // a null id even if one was sent.
    QByteArray id = nullId;
    QString methodName = QStringLiteral("-");
    // Set once the call names a branch and patient: every outcome from then on is audited.
    std::optional<AuditEntry> audit;
    // JSON-RPC answers, errors included, leave through here with HTTP 200. The captures are
    // references, so method name, time and audit entry are those at the moment of the call. The
    // result of this audit write is ignored, which is why the success path writes and checks its
    // own line first.
    auto finish = [&](const QByteArray &reply, const QString &outcome) {
        m_log.call(serverName, methodName, double(timer.nsecsElapsed()) / 1e6, outcome);
        if (audit) {
            audit->outcome = outcome;
            m_log.audit(*audit);
        }
        return httpd::Response{200, QByteArrayLiteral("application/json"), reply, {}, false};
    };
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        // A failed parse yields a null document, for which isObject is false, so rawId sees only
        // text that parsed as an object.
        const std::optional<QByteArray> givenId = document.isObject() ? rawId(body) : std::nullopt;
        // JSON text never starts with a byte-order mark (RFC 8259, 8.1).
        if (parseError.error != QJsonParseError::NoError || body.startsWith("\xEF\xBB\xBF")
            || (givenId && !strictScalar(*givenId)))
            throw RpcError(rpccode::parseError, QStringLiteral("Requisição com JSON malformado."));
        const QJsonObject request = document.object();
        const QJsonValue idValue = request.value(QLatin1String("id"));
        const bool idValid
            = idValue.isString() || idValue.isDouble() || idValue.isNull() || idValue.isUndefined();
        const QJsonValue method = request.value(QLatin1String("method"));
        const QJsonValue params = request.value(QLatin1String("params"));
        if (!document.isObject() || request.value(QLatin1String("jsonrpc")) != QLatin1String("2.0")
            || !method.isString() || !(params.isArray() || params.isUndefined()) || !idValid)
            throw RpcError(rpccode::invalidRequest,
                           QStringLiteral("Requisição JSON-RPC 2.0 inválida."));
        // Cut to 60 characters to bound what a client can put into the logs; the lookups below use
        // the cut name too.
        methodName = method.toString().left(60);
        if (!givenId) {
            // A notification asks for no answer, and every method only reads: nothing to do.
            m_log.call(serverName, methodName, 0, QStringLiteral("notificação ignorada"));
            return httpd::Response{204, {}, {}, {}, false};
        }
        id = *givenId;

        CallResult result;
        if (serverName == searchServerName) {
            if (methodName != searchMethodName)
                throw RpcError(rpccode::methodNotFound,
                               QStringLiteral("Método desconhecido em Pesquisa: ") + methodName
                                   + QLatin1Char('.'));
            const QList<Argument> args = decodeArguments(
                methodName, params.toArray(), {ArgKind::Text, ArgKind::Text}, {8000, 8000});
            const PatientSearch::Request search = PatientSearch::parse(args[0].text, args[1].text);
            // Set before the permission check, so a refused branch is audited as well. A search is
            // not about one patient, hence the asterisk in that place.
            audit = AuditEntry{caller.auditName(),  address, methodName, search.branch,
                               QStringLiteral("*"), {}};
            WorkerDatabase &db = workerDatabase();
            checkOperator(db, operatorCode, &search.branch);
            result = PatientSearch::run(db, search);
        } else {
            const MethodSpec *spec = findFichEtiqMethod(methodName);
            if (!spec)
                throw RpcError(rpccode::methodNotFound, QStringLiteral("Método desconhecido em ")
                                                            + serverName + QStringLiteral(": ")
                                                            + methodName + QLatin1Char('.'));
            const QList<Argument> args
                = decodeArguments(methodName, params.toArray(), spec->kinds, spec->maxLengths);
            // A method that reads a patient must take the branch as its first argument and the
            // patient as its second; the audit line and the access check rely on it. Other methods
            // pass a null branch, and only the operator's registration is checked.
            if (spec->readsPatient)
                audit = AuditEntry{caller.auditName(), address,      methodName,
                                   args[0].text,       args[1].text, {}};
            WorkerDatabase &db = workerDatabase();
            checkOperator(db, operatorCode, spec->readsPatient ? &args[0].text : nullptr);
            result = spec->run(db, args);
        }
        // The line is written before the data goes out, and reset keeps finish from writing it
        // twice. If the write fails, audit stays set, so finish tries once more with the error as
        // the outcome.
        if (audit) {
            audit->outcome = QStringLiteral("ok");
            if (!m_log.audit(*audit))
                throw AuditFailed();
            audit.reset();
        }
        return finish(successResponse(id, result), QStringLiteral("ok"));
    } catch (const KeyRefused &) {
        // A refusal before any patient was named still gets an audit line, with branch and patient
        // left empty. finish is called for its logging alone; its reply is dropped in favour of
        // the 401.
        if (!audit)
            audit = AuditEntry{caller.auditName(), address, methodName, {}, {}, {}};
        finish({}, QStringLiteral("HTTP 401: operador não cadastrado"));
        return unauthorized("Chave de acesso de operador não cadastrado.");
    } catch (const AuditFailed &) {
        return finish(errorResponse(id, rpccode::serverError,
                                    QStringLiteral("O servidor de aplicação não conseguiu "
                                                   "registrar a consulta na auditoria; os dados "
                                                   "não foram enviados. Avise o suporte.")),
                      QStringLiteral("erro: falha ao gravar a auditoria"));
    } catch (const RpcError &e) {
        return finish(errorResponse(id, e.code(), e.message()),
                      QStringLiteral("erro ") + QString::number(e.code()) + QStringLiteral(": ")
                          + e.message());
    } catch (const Error &e) {
        // Database failures: the driver's text goes to the log, a plain message to the user.
        return finish(errorResponse(id, rpccode::serverError,
                                    QStringLiteral("O servidor de aplicação não conseguiu "
                                                   "consultar o banco de dados em ")
                                        + methodName
                                        + QStringLiteral(". Tente novamente ou avise o suporte.")),
                      QStringLiteral("erro ") + QString::number(rpccode::serverError)
                          + QStringLiteral(": ") + e.message());
    } catch (const std::exception &e) {
        // This clause must stay last, because KeyRefused and AuditFailed derive from
        // std::exception too and would end up here. The client is told only the method's name;
        // what() goes to the log.
        return finish(errorResponse(id, rpccode::serverError,
                                    QStringLiteral("Falha interna do servidor de aplicação em ")
                                        + methodName + QLatin1Char('.')),
                      QStringLiteral("erro interno: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace ntr::appserver
