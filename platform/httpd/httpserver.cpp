#include "platform/httpd/httpserver.h"

#include "platform/core/errors.h"
#include "platform/httpd/connectionregistry.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ntr::httpd {

namespace {

using Phase = ConnectionRegistry::Phase;

/** How soon the accepting thread sees a stop. */
constexpr std::chrono::milliseconds acceptPollInterval{100};

/** How long a stop lets the refusals of calls still held leave. */
constexpr std::chrono::seconds refusalsLeaving{1};

/** Descriptors the process needs beside its connections: files, database, epoll, pipes. */
constexpr rlim_t reservedDescriptors = 64;

/**
 * A body declared too large but no larger than this is read and thrown away before the 413:
 * a client that writes its whole request before it reads (cpp-httplib does) then gets the
 * answer instead of a broken pipe. A larger one is answered at once and the connection cut.
 */
constexpr qint64 maxDrainBytes = 4 * 1024 * 1024;

/** libmicrohttpd's pool per connection holds the head and its own buffers beside it. */
constexpr size_t poolBeyondHeaders = 16 * 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

/**
 * One later answer: given before the server waits for it (sent at once), or while its
 * connection is suspended (resumed to send it).
 */
class Deferred::State
{
public:
    /** The answer when it came already; otherwise suspends the connection, on its thread. */
    std::optional<Response> answerOrSuspend(MHD_Connection *connection)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_response)
            MHD_suspend_connection(m_suspended = connection);
        return m_response;
    }

    void answer(Response response)
    {
        const std::lock_guard lock(m_mutex);
        if (m_response)
            return;
        m_response = std::move(response);
        if (m_suspended)
            MHD_resume_connection(std::exchange(m_suspended, nullptr));
    }

    /** The answer, once the resumed connection asks for it on its thread. */
    std::optional<Response> taken()
    {
        const std::lock_guard lock(m_mutex);
        return m_suspended ? std::nullopt : m_response;
    }

private:
    std::mutex m_mutex;
    std::optional<Response> m_response;
    MHD_Connection *m_suspended = nullptr;
};

/** Held by the handler's copies only: the last one gone unanswered answers for them. */
class Deferred::Owner
{
public:
    Owner()
        : state(std::make_shared<State>())
    {}
    ~Owner() { state->answer(Response::text(500, QStringLiteral("Falha interna do servidor."))); }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;

    const std::shared_ptr<State> state;
};

Deferred::Deferred()
    : m_owner(std::make_shared<Owner>())
{}

void Deferred::answer(Response response) const
{
    m_owner->state->answer(std::move(response));
}

const std::shared_ptr<Deferred::State> &Deferred::state() const
{
    return m_owner->state;
}

namespace {

/** The request of one exchange on a connection, from its request line to its answer's end. */
struct Exchange
{
    ConnectionRegistry::Connection *connection = nullptr;
    std::optional<Request> request;
    QByteArray body;
    bool refused = false;    ///< answered from its head: the body is not kept
    bool discarding = false; ///< too large: thrown away as it comes, then answered 413
    /** Refused from its head but small: its body is thrown away, then this is the answer. */
    std::optional<Response> refusal;
    /** The handler answers later: the connection is suspended until then. */
    std::shared_ptr<Deferred::State> deferred;
};

/** Descriptors the server needs beside its connections. */
rlim_t descriptorsBeside(int threads)
{
    return rlim_t(threads) * 4 + reservedDescriptors;
}

/**
 * Raises the soft limit of open files as far as maxConnections needs and the hard limit
 * allows; throws when it falls short. A limit of 0 becomes what the hard limit allows, up to
 * autoMaxConnections; it is returned.
 */
int requireDescriptors(int maxConnections, int threads)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t beside = descriptorsBeside(threads);
    if (maxConnections == 0 && limit.rlim_max > beside)
        maxConnections = int(std::min<rlim_t>(autoMaxConnections, limit.rlim_max - beside));
    const rlim_t needed = rlim_t(maxConnections) + beside;
    if (maxConnections > 0 && limit.rlim_cur >= needed)
        return maxConnections;
    if (maxConnections > 0 && limit.rlim_max >= needed) {
        limit.rlim_cur = needed;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0)
            return maxConnections;
    }
    throw Error(QStringLiteral("servidor/maxConexoes=%1 passa do limite de arquivos abertos do "
                               "processo (%2, com %3 de reserva): reduza servidor/maxConexoes "
                               "ou aumente o limite (ulimit -n, LimitNOFILE do systemd).")
                    .arg(maxConnections)
                    .arg(qulonglong(limit.rlim_max))
                    .arg(qulonglong(beside)));
}

/** The options with the limit of connections made a number. */
ServerOptions withDescriptors(ServerOptions options)
{
    options.limits.maxConnections
        = requireDescriptors(options.limits.maxConnections, options.threads);
    return options;
}

/** A listening socket of our own, so a busy port is told apart from other failures. */
int listenSocket(const QString &address, int port)
{
    const QHostAddress host = address == QLatin1String("localhost")
                                  ? QHostAddress(QHostAddress::LocalHost)
                                  : QHostAddress(address);
    if (host.isNull())
        throw Error(
            QStringLiteral("Endereço de escuta inválido: %1 (use um endereço IP).").arg(address));
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(quint16(port));
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *v6;
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(quint16(port));
        v4->sin_addr.s_addr = htonl(host.toIPv4Address());
        length = sizeof *v4;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    if (fd < 0)
        throw Error(QStringLiteral("Não foi possível escutar em %1:%2: %3.")
                        .arg(address)
                        .arg(port)
                        .arg(systemError(errno)));
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EADDRINUSE)
            throw Error(QStringLiteral("A porta %1 de %2 já está em uso (outro servidor?); "
                                       "escolha outra porta ou pare o outro servidor.")
                            .arg(port)
                            .arg(address));
        throw Error(QStringLiteral("Não foi possível escutar em %1:%2: %3.")
                        .arg(address)
                        .arg(port)
                        .arg(systemError(error)));
    }
    return fd;
}

QHostAddress hostOf(const sockaddr *address)
{
    return address ? QHostAddress(address) : QHostAddress();
}

/** Gathers the headers or the query arguments the library found, as they were sent. */
MHD_Result collectValue(void *list, MHD_ValueKind, const char *name, const char *value)
{
    static_cast<QList<Request::Header> *>(list)->append(
        {QByteArray(name), QByteArray(value ? value : "")});
    return MHD_YES;
}

QByteArray firstValue(const QList<Request::Header> &values,
                      QByteArrayView name,
                      Qt::CaseSensitivity sensitivity)
{
    for (const Request::Header &value : values)
        if (value.first.compare(name, sensitivity) == 0)
            return value.second;
    return {};
}

/**
 * What the library lets through but a proxy in front might read otherwise, so that a second
 * request could hide in the first: two Host headers, lengths that differ, a blank before a
 * header's colon, a length beside a chunked body, a coding with blanks the library would not
 * take for chunked, a transfer coding we do not know.
 */
std::optional<Response> framingFault(const Request &request)
{
    const auto malformed = [] {
        return Response::text(400, QStringLiteral("Requisição HTTP malformada."));
    };
    if (request.headers("host").size() > 1)
        return malformed();
    for (const Request::Header &header : request.allHeaders())
        if (header.first.contains(' ') || header.first.contains('\t'))
            return malformed();
    const QList<QByteArray> lengths = request.headers("content-length");
    for (const QByteArray &length : lengths)
        if (length != lengths.first())
            return malformed();
    const QList<QByteArray> codings = request.headers("transfer-encoding");
    if (codings.isEmpty())
        return std::nullopt;
    if (!lengths.isEmpty())
        return Response::text(400, QStringLiteral("Content-Length junto com Transfer-Encoding."));
    if (codings.size() == 1 && codings.first() != codings.first().trimmed())
        return malformed();
    if (codings.size() > 1 || codings.first().toLower() != "chunked")
        return Response::text(501, QStringLiteral("Codificação de transferência não suportada."));
    return std::nullopt;
}

Response tooLarge()
{
    return Response::text(413, QStringLiteral("Requisição grande demais."));
}

void releaseBody(void *body)
{
    delete static_cast<QByteArray *>(body);
}

} // namespace

Request::Request(QByteArray method,
                 QByteArray path,
                 QList<Header> headers,
                 QList<Header> query,
                 QString peer,
                 QString client)
    : m_method(std::move(method))
    , m_path(std::move(path))
    , m_headers(std::move(headers))
    , m_query(std::move(query))
    , m_peer(std::move(peer))
    , m_client(std::move(client))
{}

QByteArray Request::header(QByteArrayView name) const
{
    return firstValue(m_headers, name, Qt::CaseInsensitive);
}

QByteArray Request::query(QByteArrayView name) const
{
    return firstValue(m_query, name, Qt::CaseSensitive);
}

QList<QByteArray> Request::headers(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const Header &header : m_headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(header.second);
    return values;
}

Response Response::text(int status, const QString &message)
{
    return {
        status, QByteArrayLiteral("text/plain; charset=utf-8"), message.toUtf8() + '\n', {}, false};
}

class Server::Impl
{
public:
    Impl(ServerOptions options, AccessHook access, Handler handler);
    ~Impl();

    int port = 0;
    void stop(std::chrono::seconds grace);

private:
    void acceptConnections();
    static void notifyConnection(void *self,
                                 MHD_Connection *connection,
                                 void **socketContext,
                                 MHD_ConnectionNotificationCode code);
    static void *requestLine(void *self, const char *uri, MHD_Connection *connection);
    static MHD_Result access(void *self,
                             MHD_Connection *connection,
                             const char *url,
                             const char *method,
                             const char *version,
                             const char *upload,
                             size_t *uploadSize,
                             void **exchange);
    static void
    completed(void *self, MHD_Connection *connection, void **exchange, MHD_RequestTerminationCode);

    MHD_Result head(MHD_Connection *connection, Exchange &x, const char *url, const char *method);
    bool trusted(const sockaddr *address) const
    {
        return !m_options.trustedProxies.isEmpty()
               && m_options.trustedProxies.contains(hostOf(address));
    }
    MHD_Result answer(MHD_Connection *connection, Exchange &x, const Response &response);
    MHD_Result later(MHD_Connection *connection, Exchange &x, const Deferred &deferred);
    MHD_Result resumed(MHD_Connection *connection, Exchange &x);
    void forget(Exchange &x);
    void refuseDeferred();
    static ConnectionRegistry::Connection *registered(MHD_Connection *connection);

    const ServerOptions m_options;
    const AccessHook m_access;
    const Handler m_handler;
    ConnectionRegistry m_registry;
    std::atomic<bool> m_stopping = false;
    int m_listenFd = -1;
    MHD_Daemon *m_daemon = nullptr;
    std::thread m_acceptor;
    std::mutex m_deferredMutex;
    /** The deferred answers their connections wait for, so a stop can end the wait. */
    std::unordered_set<std::shared_ptr<Deferred::State>> m_deferred;
};

Server::Impl::Impl(ServerOptions options, AccessHook access, Handler handler)
    : m_options(withDescriptors(std::move(options)))
    , m_access(std::move(access))
    , m_handler(std::move(handler))
    , m_registry({std::chrono::seconds(m_options.limits.headerDeadlineSeconds),
                  std::chrono::seconds(m_options.limits.requestDeadlineSeconds),
                  std::chrono::seconds(m_options.limits.keepAliveSeconds)},
                 m_options.limits.maxConnections,
                 m_options.limits.maxConnectionsPerAddress,
                 m_options.note)
{
    const Limits &limits = m_options.limits;
    std::optional<TlsCredentials> tls;
    if (m_options.tls)
        tls = loadTlsCredentials(*m_options.tls);
    m_listenFd = listenSocket(m_options.address, m_options.port);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&bound), &length);
    port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);

    // No Date header: an answer is the same bytes whenever it is sent, and no clock is read.
    // The connections are accepted here and handed to the pool: left to accept for
    // themselves, the pool's threads took new connections in bursts, several to the thread
    // that woke first, and calls on the connections of one thread wait for each other.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC
                     | MHD_USE_SUPPRESS_DATE_NO_CLOCK | MHD_USE_NO_LISTEN_SOCKET
                     | MHD_ALLOW_SUSPEND_RESUME;
    if (bound.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    if (tls)
        flags |= MHD_USE_TLS;
    const MHD_OptionItem tlsOptions[] = {
        {MHD_OPTION_HTTPS_MEM_CERT, 0,
         tls ? const_cast<char *>(tls->certificatePem.constData()) : nullptr},
        {MHD_OPTION_HTTPS_MEM_KEY, 0,
         tls ? const_cast<char *>(tls->privateKeyPem.constData()) : nullptr},
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(tlsPriorities)},
        {MHD_OPTION_END, 0, nullptr},
    };
    const MHD_OptionItem noOptions[] = {{MHD_OPTION_END, 0, nullptr}};
    m_daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::access, this, MHD_OPTION_THREAD_POOL_SIZE,
        unsigned(m_options.threads),
        // The library shares its limit out among the threads and stops accepting when one
        // thread's share is used, leaving the next client waiting; the registry holds the
        // limit over all threads instead and refuses at once.
        MHD_OPTION_CONNECTION_LIMIT, unsigned(limits.maxConnections * m_options.threads),
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(limits.keepAliveSeconds),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(limits.maxHeaderBytes) + poolBeyondHeaders,
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::notifyConnection, this, MHD_OPTION_URI_LOG_CALLBACK,
        &Impl::requestLine, this, MHD_OPTION_NOTIFY_COMPLETED, &Impl::completed, this,
        MHD_OPTION_ARRAY, tls ? tlsOptions : noOptions, MHD_OPTION_END);
    if (!m_daemon) {
        ::close(m_listenFd);
        throw Error(QStringLiteral("Não foi possível iniciar o servidor HTTP em %1:%2.")
                        .arg(m_options.address)
                        .arg(port));
    }
    m_acceptor = std::thread([this] { acceptConnections(); });
}

void Server::Impl::acceptConnections()
{
    ::pthread_setname_np(::pthread_self(), "ntr-http-accept");
    while (!m_stopping) {
        pollfd ready{m_listenFd, POLLIN, 0};
        if (::poll(&ready, 1, int(acceptPollInterval.count())) <= 0)
            continue;
        for (;;) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length,
                                     SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
                // The connection stays in the backlog and the socket readable: waiting a
                // moment keeps this thread from spinning until a descriptor is free.
                std::this_thread::sleep_for(acceptPollInterval);
                break;
            }
            if (fd < 0)
                break; // nothing more waits
            const auto *peer = reinterpret_cast<const sockaddr *>(&address);
            if (!m_registry.admit(fd, addressText(peer), trusted(peer)))
                ::close(fd);
            else if (MHD_add_connection(m_daemon, fd, peer, length) != MHD_YES)
                m_registry.dropAdmitted(fd); // the library closed it
        }
    }
}

Server::Impl::~Impl()
{
    stop(std::chrono::seconds(0));
}

void Server::Impl::stop(std::chrono::seconds grace)
{
    if (!m_daemon)
        return;
    m_stopping = true;
    m_acceptor.join();
    ::close(m_listenFd);
    const auto end = std::chrono::steady_clock::now() + grace;
    bool refused = false;
    for (;;) {
        m_registry.cutIdle();
        const auto now = std::chrono::steady_clock::now();
        if (m_registry.empty() || now >= end + refusalsLeaving)
            break;
        if (now >= end && !std::exchange(refused, true))
            refuseDeferred();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    refuseDeferred(); // any held since: the library must not stop with one suspended
    MHD_stop_daemon(std::exchange(m_daemon, nullptr));
}

ConnectionRegistry::Connection *Server::Impl::registered(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info
        = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<ConnectionRegistry::Connection *>(info->socket_context) : nullptr;
}

void Server::Impl::notifyConnection(void *self,
                                    MHD_Connection *connection,
                                    void **socketContext,
                                    MHD_ConnectionNotificationCode code)
{
    Impl &impl = *static_cast<Impl *>(self);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        if (*socketContext)
            impl.m_registry.closed(static_cast<ConnectionRegistry::Connection *>(
                std::exchange(*socketContext, nullptr)));
        return;
    }
    const int fd
        = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    *socketContext = impl.m_registry.opened(fd, !impl.m_options.tls);
}

void *Server::Impl::requestLine(void *, const char *, MHD_Connection *connection)
{
    auto *x = new Exchange;
    x->connection = registered(connection);
    if (x->connection)
        ConnectionRegistry::requestBegins(x->connection);
    return x;
}

void Server::Impl::refuseDeferred()
{
    const std::lock_guard lock(m_deferredMutex);
    for (const std::shared_ptr<Deferred::State> &deferred : m_deferred)
        deferred->answer(
            Response::text(503, QStringLiteral("Servidor saindo; tente de novo em instantes.")));
}

void Server::Impl::forget(Exchange &x)
{
    if (!x.deferred)
        return;
    const std::lock_guard lock(m_deferredMutex);
    m_deferred.erase(std::exchange(x.deferred, nullptr));
}

void Server::Impl::completed(void *self,
                             MHD_Connection *,
                             void **exchange,
                             MHD_RequestTerminationCode)
{
    auto *x = static_cast<Exchange *>(std::exchange(*exchange, nullptr));
    if (!x)
        return;
    static_cast<Impl *>(self)->forget(*x);
    if (x->connection)
        ConnectionRegistry::enter(x->connection, Phase::Idle);
    delete x;
}

MHD_Result Server::Impl::access(void *self,
                                MHD_Connection *connection,
                                const char *url,
                                const char *method,
                                const char *,
                                const char *upload,
                                size_t *uploadSize,
                                void **exchange)
{
    Impl &impl = *static_cast<Impl *>(self);
    auto &x = *static_cast<Exchange *>(*exchange);
    if (!x.request)
        return impl.head(connection, x, url, method);
    if (x.deferred)
        return impl.resumed(connection, x);
    if (*uploadSize > 0) {
        const size_t size = std::exchange(*uploadSize, 0);
        if (x.refused || x.discarding || x.refusal)
            return MHD_YES;
        if (x.body.size() + qsizetype(size) > impl.m_options.limits.maxBodyBytes) {
            x.refused = true;
            return impl.answer(connection, x, tooLarge());
        }
        x.body.append(upload, qsizetype(size));
        return MHD_YES;
    }
    if (x.refused)
        return MHD_YES;
    if (x.refusal)
        return impl.answer(connection, x, *x.refusal);
    if (x.discarding) {
        x.refused = true;
        return impl.answer(connection, x, tooLarge());
    }
    if (x.connection)
        ConnectionRegistry::enter(x.connection, Phase::Running);
    Reply reply;
    try {
        reply = impl.m_handler(*x.request, x.body);
    } catch (const std::exception &) {
        reply = Response::text(500, QStringLiteral("Falha interna do servidor."));
    }
    if (const auto *deferred = std::get_if<Deferred>(&reply))
        return impl.later(connection, x, *deferred);
    return impl.answer(connection, x, std::get<Response>(reply));
}

MHD_Result Server::Impl::later(MHD_Connection *connection, Exchange &x, const Deferred &deferred)
{
    {
        const std::lock_guard lock(m_deferredMutex);
        x.deferred = deferred.state();
        m_deferred.insert(x.deferred);
    }
    if (std::optional<Response> ready = x.deferred->answerOrSuspend(connection)) {
        forget(x);
        return answer(connection, x, *ready);
    }
    return MHD_YES;
}

MHD_Result Server::Impl::resumed(MHD_Connection *connection, Exchange &x)
{
    const std::optional<Response> ready = x.deferred->taken();
    if (!ready)
        return MHD_YES; // not this connection's turn yet
    forget(x);
    return answer(connection, x, *ready);
}

MHD_Result
Server::Impl::head(MHD_Connection *connection, Exchange &x, const char *url, const char *method)
{
    QList<Request::Header> headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectValue, &headers);
    QList<Request::Header> query;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collectValue, &query);
    QList<QByteArray> forwardedFor;
    for (const Request::Header &header : headers)
        if (header.first.compare("x-forwarded-for", Qt::CaseInsensitive) == 0)
            forwardedFor.append(header.second);
    // The connection's address and trust were found once, when it opened.
    const sockaddr *address
        = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr;
    const QString peer = x.connection ? x.connection->address : addressText(address);
    const bool viaProxy = x.connection ? x.connection->trusted : trusted(address);
    const QString client
        = viaProxy ? m_options.trustedProxies.clientOf(hostOf(address), forwardedFor) : peer;
    x.request.emplace(QByteArray(method), QByteArray(url), std::move(headers), std::move(query),
                      peer, client);
    Request &request = *x.request;
    if (x.connection)
        ConnectionRegistry::enter(x.connection, Phase::Uploading);
    x.refused = true;
    if (std::optional<Response> malformed = framingFault(request))
        return answer(connection, x, *malformed);
    const qint64 length = request.header("content-length").toLongLong();
    if (std::optional<Response> refusal = m_access(request)) {
        // A small body of a known length may be read and thrown away before the refusal, so
        // the connection serves the next call: a new one costs a TLS handshake, far more than
        // the bytes. Any other refusal goes at once and the connection is cut.
        if (!refusal->afterBody || !request.headers("transfer-encoding").isEmpty()
            || length > m_options.limits.maxBodyBytes)
            return answer(connection, x, *refusal);
        x.refused = false;
        x.refusal = std::move(refusal);
        return MHD_YES;
    }
    if (length > maxDrainBytes)
        return answer(connection, x, tooLarge());
    x.refused = false;
    x.discarding = length > m_options.limits.maxBodyBytes;
    return MHD_YES;
}

MHD_Result Server::Impl::answer(MHD_Connection *connection, Exchange &x, const Response &reply)
{
    // The library only reads the body: shared with the reply, not copied.
    auto *body = new QByteArray(reply.body);
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(body->size()), const_cast<char *>(body->constData()), &releaseBody, body);
    if (reply.status != 204)
        MHD_add_response_header(response, "Content-Type", reply.contentType.constData());
    for (const auto &[name, value] : reply.headers)
        MHD_add_response_header(response, name.constData(), value.constData());
    // An answer before the body was read leaves the connection unusable for a next request.
    if (reply.close || x.refused || m_stopping)
        MHD_add_response_header(response, "Connection", "close");
    if (x.connection)
        ConnectionRegistry::enter(x.connection, Phase::Answering);
    const MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

Server::Server(ServerOptions options, AccessHook access, Handler handler)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(access), std::move(handler)))
{}

Server::~Server() = default;

int Server::port() const
{
    return m_impl->port;
}

void Server::stop(std::chrono::seconds grace)
{
    m_impl->stop(grace);
}

} // namespace ntr::httpd
