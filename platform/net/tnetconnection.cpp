#include "platform/net/tnetconnection.h"

#include "platform/core/errors.h"
#include "platform/core/wireformat.h"
#include "platform/hostapi/hostservices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace ntr {

RpcArg RpcArg::text(const QString &value)
{
    RpcArg arg;
    arg.m_kind = Kind::Text;
    arg.m_text = value;
    return arg;
}

RpcArg RpcArg::dateTime(const QDateTime &value)
{
    RpcArg arg;
    arg.m_kind = Kind::DateTime;
    arg.m_dateTime = value;
    return arg;
}

// Keeps the variable's address, so the variable must outlive the call. encode() sends what the
// variable holds at that moment, and decode() writes the server's value back into it.
RpcArg RpcArg::textRef(QString &variable)
{
    RpcArg arg;
    arg.m_kind = Kind::TextRef;
    arg.m_text = variable;
    arg.m_reference = &variable;
    return arg;
}

namespace {

constexpr int defaultConnectTimeoutSeconds = 5;
constexpr int defaultReadTimeoutSeconds = 30;

QJsonValue encode(const RpcArg &arg)
{
    switch (arg.kind()) {
    case RpcArg::Kind::Text:
        return arg.textValue();
    case RpcArg::Kind::DateTime:
        return QJsonObject{{wire::dateTimeMarker, wire::dateTimeText(arg.dateTimeValue())}};
    case RpcArg::Kind::TextRef:
        return QJsonObject{{wire::referenceMarker, *arg.reference()}};
    }
    return {};
}

QString transportFault(httplib::Error error)
{
    switch (error) {
    case httplib::Error::Connection:
        return QStringLiteral("conexão recusada");
    case httplib::Error::ConnectionTimeout:
        return QStringLiteral("tempo de conexão esgotado");
    case httplib::Error::Read:
        return QStringLiteral("o servidor não respondeu no tempo limite ou encerrou a conexão");
    case httplib::Error::Write:
        return QStringLiteral("falha ao enviar a chamada");
    default:
        return QStringLiteral("falha de comunicação (%1)")
            .arg(QString::fromStdString(httplib::to_string(error)));
    }
}

// These faults arise before the request is sent. post() words them as a failure to connect, after
// it has dealt with the certificate and handshake faults of a TLS connection.
bool isConnectFault(httplib::Error error)
{
    return error == httplib::Error::Connection || error == httplib::Error::ConnectionTimeout
           || error == httplib::Error::BindIPAddress || error == httplib::Error::SSLConnection
           || error == httplib::Error::SSLServerVerification;
}

/** Why a TLS connection failed, from the certificate check's result. */
QString tlsFault(httplib::Error error, long verifyResult, const QString &host)
{
    if (error == httplib::Error::SSLConnection)
        return QStringLiteral("a negociação TLS falhou (o servidor atende por HTTPS?)");
    switch (verifyResult) {
    case X509_V_OK: // the chain is sound: the name was the fault
        return QStringLiteral("o certificado do servidor não é do nome %1").arg(host);
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("o certificado do servidor expirou");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("o certificado do servidor ainda não é válido");
    default:
        return QStringLiteral("o certificado do servidor não é confiável (emitido por uma "
                              "autoridade certificadora desconhecida; veja servidor/ca)");
    }
}

/** The client for host:port, over TLS with the server's certificate and name verified. */
std::unique_ptr<httplib::Client>
newClient(const QString &host, int port, bool tls, const QString &ca)
{
    if (!tls)
        return std::make_unique<httplib::Client>(host.toStdString(), port);
    const QString bracketed = host.contains(QLatin1Char(':')) ? u'[' + host + u']' : host;
    auto client = std::make_unique<httplib::Client>(
        QStringLiteral("https://%1:%2").arg(bracketed).arg(port).toStdString());
    client->enable_server_certificate_verification(true);
    if (!ca.isEmpty())
        client->set_ca_cert_path(ca.toStdString());
    // ssl_context() exists only for a client made from an https URL, so this has to stay below the
    // plain HTTP return.
    SSL_CTX_set_min_proto_version(client->ssl_context(), TLS1_2_VERSION);
    return client;
}

/** The fault as the end of a sentence: with exactly one full stop. */
QString sentence(const QString &fault)
{
    // Server messages may bring their own full stop, while the fixed texts here have none.
    return fault.endsWith(QLatin1Char('.')) ? fault : fault + QLatin1Char('.');
}

/** One application server of the host's list. */
struct Endpoint
{
    QString host;
    int port = 0;
    QString address() const { return host + QLatin1Char(':') + QString::number(port); }
};

/**
 * The servers named by the host text "h1[:porta],h2[:porta]", in order; an entry without a
 * port takes defaultPort ("[::1]:8600" for an IPv6 address with a port). An entry whose port
 * is not a number from 1 to 65535 is an error naming it.
 */
QList<Endpoint> parseEndpoints(const QString &hostText, int defaultPort)
{
    QList<Endpoint> endpoints;
    for (const QString &part : hostText.split(QLatin1Char(','))) {
        const QString entry = part.trimmed();
        // Stray commas are harmless: "h1,,h2" names two servers. An empty host text gives an empty
        // list, which connect() reports.
        if (entry.isEmpty())
            continue;
        const auto invalid = [&entry] {
            return ServerError(QStringLiteral("Endereço do servidor de aplicação inválido: \"%1\" "
                                              "(use servidor ou servidor:porta, separados por "
                                              "vírgula).")
                                   .arg(entry));
        };
        // This is the final result for a plain name, and also for an unbracketed address with
        // several colons such as "::1", whose last group cannot be told from a port.
        Endpoint endpoint{entry, defaultPort};
        qsizetype colon = -1;
        if (entry.startsWith(QLatin1Char('['))) {
            const qsizetype close = entry.indexOf(QLatin1Char(']'));
            if (close < 0)
                throw invalid();
            // In "[::1]:8600" the bracket closes at 4, so the host is the three characters from 1,
            // "::1", and the port's colon is at 5.
            endpoint.host = entry.mid(1, close - 1);
            if (close > 0 && close + 1 < entry.size() && entry.at(close + 1) == QLatin1Char(':'))
                colon = close + 1;
        } else if (entry.count(QLatin1Char(':')) == 1) {
            colon = entry.indexOf(QLatin1Char(':'));
            endpoint.host = entry.left(colon);
        }
        if (colon >= 0) {
            bool ok = false;
            endpoint.port = entry.mid(colon + 1).toInt(&ok);
            // Refuses "h1:", "h1:0", "h1:70000" and ":8600" alike.
            if (!ok || endpoint.port < 1 || endpoint.port > 65535 || endpoint.host.isEmpty())
                throw invalid();
        }
        endpoints.append(endpoint);
    }
    return endpoints;
}

/**
 * Keeps a write to a connection the server has already closed from ending the process: OpenSSL
 * (and the library over plain sockets) writes without MSG_NOSIGNAL, and SIGPIPE's default action
 * kills. The signal is blocked in this thread for the exchange; one it raised is taken back
 * before the old mask returns, so the write fails with EPIPE instead, and a SIGPIPE that was
 * pending already is left as it was.
 */
class SigpipeHeld
{
public:
    SigpipeHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
        m_pendingBefore = pending();
    }
    ~SigpipeHeld()
    {
        if (!m_pendingBefore && pending()) {
            const timespec now{};
            sigtimedwait(&m_pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeHeld(const SigpipeHeld &) = delete;
    SigpipeHeld &operator=(const SigpipeHeld &) = delete;

private:
    static bool pending()
    {
        sigset_t set;
        sigpending(&set);
        return sigismember(&set, SIGPIPE) == 1;
    }

    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_pendingBefore = false;
};

/**
 * A call whose connection could not be made or was dropped before the answer: every method of
 * the screen only reads, so the call may be sent again on a new connection.
 */
struct ConnectionLost
{
    ServerError error;
    bool neverConnected = false; ///< the server was not reached: the next one may be
};

} // namespace

// State behind TNetConnection. Host and port are the raw settings, and endpoints is the list
// parsed from them at the last connect.
struct TNetConnection::Private
{
    QString serverName;
    QString host;
    int port = 0;
    bool throwException = true;
    bool tls = false;
    // Null means not connected; connected() tests nothing else.
    std::unique_ptr<httplib::Client> client;
    // Incremented for each call and kept across reconnects, so a reply to an earlier call does not
    // match a later one.
    qint64 lastId = 0;
    int readTimeoutSeconds = defaultReadTimeoutSeconds;
    /** The servers of the host text and the one in use (or to be tried first). */
    QList<Endpoint> endpoints;
    // Index into endpoints. It survives close(), so a reconnect begins with the server that last
    // worked.
    qsizetype current = 0;

    // Falls back to the raw settings while no list exists, as when connect() fails before
    // takeServers() on the first opening.
    QString address() const
    {
        return current < endpoints.size() ? endpoints.at(current).address()
                                          : host + QLatin1Char(':') + QString::number(port);
    }

    /** The host text and port were set anew: the list starts over when they changed. */
    void takeServers()
    {
        // Parsed into a local list first: a bad entry throws here and leaves the previous list and
        // position untouched.
        QList<Endpoint> fresh = parseEndpoints(host, port);
        // The sizes are compared first because this form of std::equal reads as many elements from
        // the second list as the first one has.
        const bool same = fresh.size() == endpoints.size()
                          && std::equal(fresh.cbegin(), fresh.cend(), endpoints.cbegin(),
                                        [](const Endpoint &a, const Endpoint &b) {
                                            return a.host == b.host && a.port == b.port;
                                        });
        if (!same) {
            endpoints = std::move(fresh);
            current = 0;
        }
    }
    void moveToNextServer()
    {
        // Wraps around: with three servers, 2 is followed by 0, and a single server stays at 0.
        // The check avoids a modulo by zero.
        if (!endpoints.isEmpty())
            current = (current + 1) % endpoints.size();
    }

    // Builds the error without throwing, as post() needs it to fill a ConnectionLost;
    // connectFailed() throws it directly.
    ServerError connectError(const QString &what, const QString &fault) const
    {
        return ServerError(
            QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1 (%2): %3")
                .arg(address(), what, sentence(fault)));
    }
    [[noreturn]] void connectFailed(const QString &what, const QString &fault) const
    {
        throw connectError(what, fault);
    }
    ServerError callError(const QString &method, const QString &fault) const
    {
        return ServerError(
            QStringLiteral("Falha na chamada ao servidor de aplicação em %1 (%2): %3")
                .arg(address(), method, sentence(fault)));
    }
    [[noreturn]] void callFailed(const QString &method, const QString &fault) const
    {
        throw callError(method, fault);
    }

    /**
     * Connects to the first server of the list, from the one in use on, that accepts; throws
     * naming what (the method, or the server name when only opening) and the last one tried.
     */
    void connect(const QString &what);
    /** Throws ConnectionLost when the call may be sent again, ServerError otherwise. */
    QJsonObject post(const QString &method, const QJsonObject &request);
    ServerResult decode(const QString &method,
                        const QJsonObject &response,
                        qint64 id,
                        const QList<RpcArg> &args) const;
};

void TNetConnection::Private::connect(const QString &what)
{
    const bool hosted = hasHostServices();
    const int connectTimeout = hosted ? hostServices().hostContext().connectTimeoutSeconds
                                      : defaultConnectTimeoutSeconds;
    readTimeoutSeconds
        = hosted ? hostServices().hostContext().readTimeoutSeconds : defaultReadTimeoutSeconds;
    tls = hosted && hostServices().hostContext().serverTls;
    const QString ca = tls ? hostServices().hostContext().serverCaFile : QString();
    if (!ca.isEmpty() && !QFileInfo::exists(ca))
        connectFailed(what, QStringLiteral("o certificado da autoridade certificadora %1 "
                                           "(servidor/ca) não foi encontrado")
                                .arg(ca));
    if (QFile caFile(ca); !ca.isEmpty() && !caFile.open(QIODevice::ReadOnly))
        connectFailed(what, QStringLiteral("o certificado da autoridade certificadora %1 "
                                           "(servidor/ca) não pôde ser lido: %2")
                                .arg(ca, caFile.errorString()));
    takeServers();
    if (endpoints.isEmpty())
        connectFailed(what, QStringLiteral("nenhum servidor configurado"));
    // The TCP connect itself is the first call's: a failure there names this server.
    const Endpoint &endpoint = endpoints.at(current);
    auto connection = newClient(endpoint.host, endpoint.port, tls, ca);
    connection->set_tcp_nodelay(true);
    connection->set_keep_alive(true);
    connection->set_connection_timeout(connectTimeout, 0);
    connection->set_read_timeout(readTimeoutSeconds, 0);
    connection->set_write_timeout(readTimeoutSeconds, 0);
    client = std::move(connection);
}

QJsonObject TNetConnection::Private::post(const QString &method, const QJsonObject &request)
{
    httplib::Headers headers;
    if (hasHostServices()) {
        headers.emplace("Authorization",
                        "Bearer " + hostServices().hostContext().accessKey.toStdString());
        headers.emplace("X-Operador", Operador().toStdString());
    }
    const std::string path = "/rpc/" + serverName.toStdString();
    const std::string body = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
    QElapsedTimer timer;
    timer.start();
    const httplib::Result result = [&] {
        const SigpipeHeld held;
        return client->Post(path, headers, body, "application/json");
    }();
    if (!result) {
        const long verifyResult = client->get_openssl_verify_result();
        // The link is in an unknown state: the next call reconnects, before-connect included.
        client.reset();
        const httplib::Error error = result.error();
        // A certificate that fails is no lost connection: it is reported, never sent elsewhere.
        if (tls
            && (error == httplib::Error::SSLConnection
                || error == httplib::Error::SSLServerVerification))
            connectFailed(method, tlsFault(error, verifyResult, endpoints.at(current).host));
        if (isConnectFault(error))
            throw ConnectionLost{connectError(method, transportFault(error)), true};
        // The library tells a dropped connection from a read time-out only by the time it
        // took: a server that stays silent is not asked again, one that hung up is.
        const bool timedOut = timer.elapsed() >= readTimeoutSeconds * 1000 - 100;
        if ((error == httplib::Error::Read || error == httplib::Error::Write) && !timedOut)
            throw ConnectionLost{callError(method, transportFault(error)), false};
        callFailed(method, transportFault(error));
    }
    switch (result->status) {
    case 200:
        break;
    case 401:
        callFailed(method, QStringLiteral("acesso negado: chave de acesso inválida"));
    case 404:
        callFailed(method, QStringLiteral("o servidor não tem o módulo \"%1\"").arg(serverName));
    default:
        callFailed(method, QStringLiteral("resposta HTTP %1").arg(result->status));
    }
    QJsonParseError parseError;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromStdString(result->body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        callFailed(method, QStringLiteral("resposta inválida (não é um objeto JSON)"));
    return document.object();
}

ServerResult TNetConnection::Private::decode(const QString &method,
                                             const QJsonObject &response,
                                             qint64 id,
                                             const QList<RpcArg> &args) const
{
    if (response.value(QStringLiteral("id")).toInteger(-1) != id)
        callFailed(method, QStringLiteral("resposta inválida (identificador de chamada trocado)"));

    ServerResult result;
    result.method = method;
    result.serverAddress = address();

    const QJsonValue error = response.value(QStringLiteral("error"));
    if (error.isObject()) {
        result.failed = true;
        result.errorCode = error[QStringLiteral("code")].toInt();
        result.errorMessage = error[QStringLiteral("message")].toString();
        if (result.errorCode == wire::code::methodNotFound)
            callFailed(method, QStringLiteral("método desconhecido no servidor"));
        if (throwException)
            callFailed(method, result.errorMessage);
        return result;
    }
    const QJsonValue answer = response.value(QStringLiteral("result"));
    if (!answer.isObject())
        callFailed(method, QStringLiteral("resposta inválida (sem resultado nem erro)"));

    result.data = answer[QStringLiteral("data")];
    const QJsonObject refs = answer[QStringLiteral("refs")].toObject();
    for (auto it = refs.begin(); it != refs.end(); ++it) {
        bool isIndex = false;
        const int index = it.key().toInt(&isIndex);
        if (!isIndex || index < 0 || index >= args.size() || !args.at(index).reference()
            || !it.value().isString()) {
            callFailed(
                method,
                QStringLiteral("resposta inválida (argumento por referência %1)").arg(it.key()));
        }
        result.refs.insert(index, it.value().toString());
    }
    // Copied back only once the whole answer is known to be sound.
    for (auto it = result.refs.cbegin(); it != result.refs.cend(); ++it)
        *args.at(it.key()).reference() = it.value();
    return result;
}

TNetConnection::TNetConnection()
    : d(std::make_unique<Private>())
{}

// Defined here because the unique_ptr can delete Private only where the type is complete.
TNetConnection::~TNetConnection() = default;

void TNetConnection::setServerName(const QString &name)
{
    d->serverName = name;
}

const QString &TNetConnection::serverName() const
{
    return d->serverName;
}

// Takes effect at the next connect, which is also when a malformed entry is reported; an open
// connection stays with its server.
void TNetConnection::setHost(const QString &host)
{
    d->host = host;
}

const QString &TNetConnection::host() const
{
    return d->host;
}

void TNetConnection::setPort(int port)
{
    d->port = port;
}

int TNetConnection::port() const
{
    return d->port;
}

void TNetConnection::setThrowException(bool on)
{
    d->throwException = on;
}

bool TNetConnection::throwException() const
{
    return d->throwException;
}

// Sends no call; the server name merely stands in for the method in error messages.
void TNetConnection::open()
{
    openFor(d->serverName);
}

void TNetConnection::openFor(const QString &what)
{
    if (connected())
        return;
    // Runs before the host text is parsed, so the hook can still set host and port. It runs again
    // on each reconnect, but not while a client exists.
    if (beforeConnect)
        beforeConnect(*this);
    d->connect(what);
}

// Keeps the server list, the position in it and the id counter.
void TNetConnection::close()
{
    d->client.reset();
}

// Tells that a client exists, not that the server still answers: a dropped link shows only at the
// next post.
bool TNetConnection::connected() const
{
    return d->client != nullptr;
}

ServerResult TNetConnection::call(const QString &method, const QList<RpcArg> &args)
{
    openFor(method);
    QJsonArray params;
    for (const RpcArg &arg : args)
        params.append(encode(arg));
    const qint64 id = ++d->lastId;
    const QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    // A server not reached is passed for the next one, each of the list once; a connection
    // lost with the call in flight is tried once more, on the next server when there are
    // several.
    qsizetype unreached = 0;
    bool resent = false;
    for (;;) {
        try {
            return d->decode(method, d->post(method, request), id, args);
        } catch (const ConnectionLost &lost) {
            const bool again = lost.neverConnected ? ++unreached < d->endpoints.size()
                                                   : !std::exchange(resent, true);
            if (!again)
                throw lost.error;
            d->moveToNextServer();
            // Host and port stand as before-connect set them for this connect: the next
            // server of the same list is only its next try.
            if (lost.neverConnected)
                d->connect(method);
            else
                openFor(method);
        }
    }
}

} // namespace ntr
