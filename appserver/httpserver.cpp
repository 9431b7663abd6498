#include "appserver/httpserver.h"

#include "platform/core/errors.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>

#include <cerrno>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ntr::appserver {

namespace {

/** Bytes read from one connection at a time (and taken by a TLS socket before it waits). */
constexpr qint64 socketBufferBytes = 64 * 1024;
/**
 * After an early answer (401, 413...) a client may still be sending its body and read the
 * answer only then: up to this much more is read and thrown away before the connection is cut.
 */
constexpr qint64 maxDrainBytes = 4 * 1024 * 1024;
/** A chunk-size line is a hexadecimal number and perhaps an extension: short. */
constexpr qsizetype maxChunkLineBytes = 256;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

HttpReply plain(int status, const char *text)
{
    return {status, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArray(text) + '\n'};
}

/** The whole answer as it goes on the wire. */
QByteArray httpMessage(const HttpReply &reply, bool http10, bool keepAlive)
{
    QByteArray message = (http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + QByteArray::number(reply.status)
                         + ' ' + reason(reply.status) + "\r\n";
    if (reply.status != 204) {
        message += "Content-Type: " + reply.contentType + "\r\n";
        message += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    if (reply.status == 401)
        message += "WWW-Authenticate: Bearer\r\n";
    message += keepAlive ? (http10 ? "Connection: keep-alive\r\n" : "") : "Connection: close\r\n";
    message += "\r\n";
    if (reply.status != 204)
        message += reply.body;
    return message;
}

bool isToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (c <= ' ' || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    return true;
}

/** Sends what the socket takes now without waiting: the bytes sent, or -1 on failure. */
qsizetype sendSome(int descriptor, QByteArrayView data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(descriptor, data.data() + sent, size_t(data.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return -1;
    }
    return sent;
}

} // namespace

/**
 * One I/O thread and the connections it owns. The thread reads a request, judges its head,
 * runs the call and sends the answer itself, so a call crosses no thread and wakes none. A
 * call in progress holds up the other connections of its thread for as long as it runs; that
 * is bounded: every call reads by primary key (the longest, the patient search of a branch at a
 * million consultations, takes some 50 to 70 ms), a client makes one call at a time, new
 * connections go to the thread holding fewest, and there are as many threads as the server has
 * call slots (servidor/threads, 16 by default). So a slow call delays only the few clients
 * sharing its thread, by that one call, while idle and slow connections cost no thread at all,
 * since no socket is ever waited on.
 */
class HttpServer::Loop
{
public:
    Loop(HttpServer &server, int index);
    ~Loop();
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    /** Connections held, counting those handed over and not yet taken in. */
    int load() const { return m_load; }
    /** Hands an accepted socket over to this loop; from any thread. */
    void take(int descriptor);
    /** Closes the idle connections; those with a request in hand finish it. From any thread. */
    void shutdown();

private:
    struct Connection;

    void adopt(int descriptor);
    void onReadable(Connection &c);
    void onWritable(Connection &c);
    qsizetype receive(Connection &c, QByteArray &into);
    void send(Connection &c, const QByteArray &data);
    bool allSent(const Connection &c) const;
    bool parseHead(Connection &c);
    bool readBody(Connection &c);
    void dispatch(Connection &c);
    void respond(Connection &c, const HttpReply &reply, bool keepAlive);
    void onWritten(Connection &c);
    void onTimer(Connection &c);
    void startRequest(Connection &c);
    void drop(Connection &c);
    void released();
    template<typename Action>
    auto with(quint64 id, Action action);

    HttpServer &m_server;
    std::thread m_thread;
    QObject *m_context = nullptr; ///< lives on the thread: its events run there
    QEventLoop *m_eventLoop = nullptr;
    quint64 m_nextId = 0;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
    /** Dropped meanwhile; deleted once the event that dropped them has returned. */
    std::vector<std::unique_ptr<Connection>> m_dropped;
    std::atomic<int> m_load = 0;
    bool m_idleReported = false; ///< told the server, once stopping, that it holds nothing
    QByteArray m_scratch;        ///< what a draining connection still sends, thrown away
};

struct HttpServer::Loop::Connection
{
    enum class State {
        Head,     ///< waiting for or reading a request's head
        Body,     ///< reading its body
        Busy,     ///< its call runs
        Writing,  ///< the answer is leaving
        Closing,  ///< the last answer is leaving, then the connection closes
        Draining, ///< answered early: what the client still sends is read and thrown away
        Closed,   ///< dropped; deleted soon
    };

    ~Connection()
    {
        readable.reset();
        writable.reset();
        if (descriptor >= 0)
            ::close(descriptor);
        if (tls)
            tls->deleteLater();
    }

    quint64 id = 0;
    /**
     * A plain connection's socket, read and written directly: Qt's socket class would cost a
     * size query and a copy into its own buffer for every read.
     */
    int descriptor = -1;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QByteArray unsent; ///< plain: what the socket has not taken yet
    QSslSocket *tls = nullptr;
    QString peer;
    QTimer timer;
    State state = State::Head;
    bool reading = false; ///< in onReadable, which goes on with a next request itself
    bool requestStarted = false;
    QByteArray buffer;
    RequestHead head;
    bool http10 = false;
    bool keepAlive = true;
    bool chunked = false;
    qint64 contentLength = 0;
    qint64 chunkLeft = -1; ///< -1: a chunk-size line comes next; -2: trailers
    QByteArray body;
    QString operatorCode;
    qint64 drained = 0;
};

HttpServer::Loop::Loop(HttpServer &server, int index)
    : m_server(server)
{
    // A thread of our own rather than a QThread: joining it also waits for the thread's own
    // objects (its database connection) to be destroyed there.
    std::promise<void> ready;
    m_thread = std::thread([this, index, &ready] {
        // Named for top -H and perf: the threads' names in the system.
        ::pthread_setname_np(::pthread_self(),
                             QByteArray("ntr-http-" + QByteArray::number(index)).constData());
        QObject context;
        QEventLoop eventLoop;
        m_context = &context;
        m_eventLoop = &eventLoop;
        ready.set_value();
        eventLoop.exec();
        // Its connections go on this thread, their TLS sockets with the context after them.
        m_connections.clear();
        m_dropped.clear();
    });
    ready.get_future().wait();
}

HttpServer::Loop::~Loop()
{
    // Queued behind every connection handed over, and behind the call in progress.
    QMetaObject::invokeMethod(
        m_context, [this] { m_eventLoop->quit(); }, Qt::QueuedConnection);
    m_thread.join();
}

void HttpServer::Loop::take(int descriptor)
{
    ++m_load;
    QMetaObject::invokeMethod(
        m_context, [this, descriptor] { adopt(descriptor); }, Qt::QueuedConnection);
}

void HttpServer::Loop::shutdown()
{
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            std::vector<Connection *> idle;
            for (const auto &[id, c] : m_connections)
                if (c->state == Connection::State::Head || c->state == Connection::State::Body)
                    idle.push_back(c.get());
            for (Connection *c : idle)
                drop(*c);
            released();
        },
        Qt::QueuedConnection);
}

template<typename Action>
auto HttpServer::Loop::with(quint64 id, Action action)
{
    return [this, id, action] {
        const auto it = m_connections.find(id);
        if (it != m_connections.end())
            action(*it->second);
    };
}

void HttpServer::Loop::adopt(int descriptor)
{
    auto refuse = [&] {
        ::close(descriptor);
        --m_load;
        --m_server.m_open;
        released();
    };
    if (m_server.m_stopping)
        return refuse();
    auto connection = std::make_unique<Connection>();
    Connection &c = *connection;
    c.id = ++m_nextId;
    const quint64 id = c.id;
    if (m_server.m_tls) {
        auto *socket = new QSslSocket(m_context);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return refuse();
        }
        socket->setReadBufferSize(socketBufferBytes);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        c.tls = socket;
        c.peer = socket->peerAddress().toString();
        QObject::connect(socket, &QSslSocket::readyRead, m_context,
                         with(id, [this](Connection &c) { onReadable(c); }));
        QObject::connect(socket, &QSslSocket::bytesWritten, m_context,
                         with(id, [this](Connection &c) { onWritten(c); }));
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, m_context,
                         with(id, [this](Connection &c) { onWritten(c); }));
        QObject::connect(socket, &QSslSocket::disconnected, m_context,
                         with(id, [this](Connection &c) { drop(c); }));
        QObject::connect(socket, &QSslSocket::errorOccurred, m_context,
                         with(id, [this](Connection &c) { drop(c); }));
    } else {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int noDelay = 1;
        if (::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK) != 0
            || ::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return refuse();
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        c.descriptor = descriptor;
        c.peer = QHostAddress(reinterpret_cast<const sockaddr *>(&address)).toString();
        c.readable = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        c.writable = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
        c.writable->setEnabled(false);
        QObject::connect(c.readable.get(), &QSocketNotifier::activated, m_context,
                         with(id, [this](Connection &c) { onReadable(c); }));
        QObject::connect(c.writable.get(), &QSocketNotifier::activated, m_context,
                         with(id, [this](Connection &c) { onWritable(c); }));
    }
    c.head.peer = c.peer;
    c.timer.setSingleShot(true);
    QObject::connect(&c.timer, &QTimer::timeout, m_context,
                     with(id, [this](Connection &c) { onTimer(c); }));
    m_connections.emplace(id, std::move(connection));

    // The first request, TLS handshake included, must come within the deadline.
    c.timer.start(m_server.m_limits.requestDeadlineSeconds * 1000);
    if (c.tls) {
        c.tls->setSslConfiguration(m_server.m_tlsConfiguration);
        c.tls->startServerEncryption();
    }
}

qsizetype HttpServer::Loop::receive(Connection &c, QByteArray &into)
{
    if (c.tls) {
        const QByteArray incoming = c.tls->read(socketBufferBytes);
        into += incoming;
        return incoming.size();
    }
    char chunk[socketBufferBytes];
    ssize_t n;
    do
        n = ::recv(c.descriptor, chunk, sizeof chunk, 0);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        into.append(chunk, n);
        return n;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return -1; // the client closed, or the socket failed
}

void HttpServer::Loop::send(Connection &c, const QByteArray &data)
{
    if (c.tls) {
        c.tls->write(data);
        return;
    }
    const qsizetype sent = c.unsent.isEmpty() ? sendSome(c.descriptor, data) : 0;
    if (sent < 0)
        return drop(c);
    if (sent < data.size()) {
        c.unsent += QByteArrayView(data).sliced(sent);
        c.writable->setEnabled(true);
    }
}

bool HttpServer::Loop::allSent(const Connection &c) const
{
    if (c.tls)
        return c.tls->bytesToWrite() == 0 && c.tls->encryptedBytesToWrite() == 0;
    return c.unsent.isEmpty();
}

void HttpServer::Loop::onWritable(Connection &c)
{
    const qsizetype sent = sendSome(c.descriptor, c.unsent);
    if (sent < 0)
        return drop(c);
    c.unsent.remove(0, sent);
    if (!c.unsent.isEmpty())
        return;
    c.writable->setEnabled(false);
    onWritten(c);
}

void HttpServer::Loop::startRequest(Connection &c)
{
    c.requestStarted = false;
    c.head = RequestHead();
    c.head.peer = c.peer;
    c.http10 = false;
    c.keepAlive = true;
    c.chunked = false;
    c.contentLength = 0;
    c.chunkLeft = -1;
    c.body.clear();
    c.operatorCode.clear();
    c.state = Connection::State::Head;
    if (c.readable)
        c.readable->setEnabled(true);
}

void HttpServer::Loop::onReadable(Connection &c)
{
    if (c.state == Connection::State::Draining) {
        for (;;) {
            const qsizetype n = c.tls ? c.tls->skip(socketBufferBytes) : receive(c, m_scratch);
            m_scratch.clear();
            if (n < 0 || (c.drained += n) > maxDrainBytes)
                return drop(c);
            if (n == 0 || c.tls)
                return;
        }
    }
    if (c.state != Connection::State::Head && c.state != Connection::State::Body) {
        // An answer is still leaving: the next request waits in the kernel meanwhile.
        if (c.readable)
            c.readable->setEnabled(false);
        return;
    }
    c.reading = true;
    while (c.state == Connection::State::Head || c.state == Connection::State::Body) {
        const qsizetype incoming = receive(c, c.buffer);
        if (incoming < 0) {
            drop(c);
            break;
        }
        if (c.buffer.isEmpty())
            break;
        if (!c.requestStarted) {
            c.requestStarted = true;
            c.timer.start(m_server.m_limits.requestDeadlineSeconds * 1000);
        }
        const bool progressed = c.state == Connection::State::Head ? parseHead(c) : readBody(c);
        if (!progressed && incoming == 0)
            break;
    }
    c.reading = false;
}
bool HttpServer::Loop::parseHead(Connection &c)
{
    const qsizetype end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (c.buffer.size() > m_server.m_limits.maxHeaderBytes)
            respond(c, plain(431, "Cabeçalhos grandes demais."), false);
        return false;
    }
    if (end > m_server.m_limits.maxHeaderBytes) {
        respond(c, plain(431, "Cabeçalhos grandes demais."), false);
        return false;
    }
    const QList<QByteArray> lines = c.buffer.left(end).split('\n');
    c.buffer.remove(0, end + 4);

    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine.at(0))
        || !requestLine.at(1).startsWith('/')) {
        respond(c, plain(400, "Requisição HTTP malformada."), false);
        return false;
    }
    if (requestLine.at(2) != "HTTP/1.1" && requestLine.at(2) != "HTTP/1.0") {
        respond(c, plain(505, "Versão de HTTP não suportada."), false);
        return false;
    }
    c.head.method = requestLine.at(0);
    c.head.path = requestLine.at(1);
    c.http10 = requestLine.at(2) == "HTTP/1.0";
    c.keepAlive = !c.http10;

    bool sawLength = false;
    bool expectContinue = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon).toLower() : QByteArray();
        if (!isToken(name)) {
            respond(c, plain(400, "Cabeçalho HTTP malformado."), false);
            return false;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "authorization") {
            c.head.authorization = value;
        } else if (name == "x-operador") {
            c.head.operatorHeader = value;
        } else if (name == "connection") {
            const QByteArray option = value.toLower();
            if (option.contains("close"))
                c.keepAlive = false;
            else if (option.contains("keep-alive"))
                c.keepAlive = true;
        } else if (name == "expect") {
            expectContinue = value.toLower() == "100-continue";
        } else if (name == "transfer-encoding") {
            if (value.toLower() != "chunked") {
                respond(c, plain(501, "Codificação de transferência não suportada."), false);
                return false;
            }
            c.chunked = true;
        } else if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (!ok || length < 0 || value.size() > 18
                || (sawLength && length != c.contentLength)) {
                respond(c, plain(400, "Content-Length inválido."), false);
                return false;
            }
            sawLength = true;
            c.contentLength = length;
        }
    }
    if (c.chunked && sawLength) {
        respond(c, plain(400, "Content-Length junto com Transfer-Encoding."), false);
        return false;
    }

    if (m_server.inBackoff(c.head.peer)) {
        respond(c, plain(429, "Muitas tentativas com chave de acesso inválida; aguarde."), false);
        return false;
    }
    Admission admission = m_server.m_gate(c.head);
    if (!admission.admitted) {
        if (admission.keyRefused)
            m_server.noteKeyRefused(c.head.peer);
        respond(c, admission.refusal, false);
        return false;
    }
    m_server.forgiveKeys(c.head.peer);
    c.operatorCode = admission.operatorCode;
    if (c.contentLength > m_server.m_limits.maxBodyBytes) {
        respond(c, plain(413, "Requisição grande demais."), false);
        return false;
    }
    c.state = Connection::State::Body;
    if (expectContinue && !c.http10)
        send(c, QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
    return true;
}

bool HttpServer::Loop::readBody(Connection &c)
{
    if (!c.chunked) {
        const qint64 wanted = c.contentLength - c.body.size();
        c.body += c.buffer.left(wanted);
        c.buffer.remove(0, qMin<qsizetype>(wanted, c.buffer.size()));
        if (c.body.size() < c.contentLength)
            return false;
        dispatch(c);
        return true;
    }
    for (;;) {
        if (c.chunkLeft >= 0) {
            const qsizetype take = qMin<qsizetype>(c.chunkLeft, c.buffer.size());
            c.body += c.buffer.left(take);
            c.buffer.remove(0, take);
            c.chunkLeft -= take;
            if (c.chunkLeft > 0 || c.buffer.size() < 2)
                return false;
            if (!c.buffer.startsWith("\r\n")) {
                respond(c, plain(400, "Bloco malformado."), false);
                return false;
            }
            c.buffer.remove(0, 2);
            c.chunkLeft = -1;
            continue;
        }
        const qsizetype lineEnd = c.buffer.indexOf("\r\n");
        if (lineEnd < 0) {
            if (c.buffer.size()
                > (c.chunkLeft == -1 ? maxChunkLineBytes : m_server.m_limits.maxHeaderBytes))
                respond(c, plain(400, "Bloco malformado."), false);
            return false;
        }
        const QByteArray line = c.buffer.left(lineEnd);
        c.buffer.remove(0, lineEnd + 2);
        if (c.chunkLeft == -2) { // trailers, up to the empty line
            if (line.isEmpty()) {
                dispatch(c);
                return true;
            }
            continue;
        }
        bool ok = false;
        const qsizetype extension = line.indexOf(';');
        const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
        const qint64 size = digits.size() <= 8 ? digits.toLongLong(&ok, 16) : -1;
        if (!ok || size < 0) {
            respond(c, plain(400, "Bloco malformado."), false);
            return false;
        }
        if (c.body.size() + size > m_server.m_limits.maxBodyBytes) {
            respond(c, plain(413, "Requisição grande demais."), false);
            return false;
        }
        c.chunkLeft = size == 0 ? -2 : size;
    }
}

void HttpServer::Loop::dispatch(Connection &c)
{
    c.state = Connection::State::Busy;
    c.timer.stop();
    HttpReply reply;
    try {
        reply = m_server.m_handler(c.head, c.operatorCode, c.body);
    } catch (const std::exception &) {
        reply = plain(500, "Falha interna do servidor.");
    }
    respond(c, reply, c.keepAlive && !m_server.m_stopping);
}

void HttpServer::Loop::respond(Connection &c, const HttpReply &reply, bool keepAlive)
{
    c.state = keepAlive ? Connection::State::Writing : Connection::State::Closing;
    c.timer.start(m_server.m_limits.requestDeadlineSeconds * 1000);
    send(c, httpMessage(reply, c.http10, keepAlive));
    // A TLS socket reports its progress by signal; a plain one took it all or waits.
    if (!c.tls && c.state != Connection::State::Closed && c.unsent.isEmpty())
        onWritten(c);
}

void HttpServer::Loop::onWritten(Connection &c)
{
    if (c.state != Connection::State::Writing && c.state != Connection::State::Closing)
        return;
    if (!allSent(c))
        return;
    if (c.state == Connection::State::Closing) {
        c.state = Connection::State::Draining;
        c.buffer.clear();
        if (!c.tls) {
            ::shutdown(c.descriptor, SHUT_WR);
            c.readable->setEnabled(true);
        }
        c.timer.start(m_server.m_limits.requestDeadlineSeconds * 1000);
    } else {
        startRequest(c);
        c.timer.start(m_server.m_limits.keepAliveSeconds * 1000);
    }
    // Within onReadable the loop there goes on with what is buffered.
    if (!c.reading)
        onReadable(c);
}

void HttpServer::Loop::onTimer(Connection &c)
{
    if ((c.state == Connection::State::Head || c.state == Connection::State::Body)
        && c.requestStarted) {
        respond(c, plain(408, "Tempo limite da requisição esgotado."), false);
        // An answer that cannot leave in time either is not waited for.
        return;
    }
    drop(c);
}

void HttpServer::Loop::drop(Connection &c)
{
    if (c.state == Connection::State::Closed)
        return;
    c.state = Connection::State::Closed;
    c.timer.stop();
    if (c.readable) {
        c.readable->setEnabled(false);
        c.writable->setEnabled(false);
    }
    if (c.tls) {
        c.tls->disconnect(m_context);
        c.tls->abort();
    }
    // The event that dropped it may still hold it: deleted once that has returned.
    const auto it = m_connections.find(c.id);
    if (m_dropped.empty())
        QMetaObject::invokeMethod(
            m_context, [this] { m_dropped.clear(); }, Qt::QueuedConnection);
    m_dropped.push_back(std::move(it->second));
    m_connections.erase(it);
    --m_load;
    --m_server.m_open;
    released();
}

void HttpServer::Loop::released()
{
    if (!m_server.m_stopping || !m_connections.empty() || std::exchange(m_idleReported, true))
        return;
    QMetaObject::invokeMethod(
        &m_server, [server = &m_server] { server->loopIdle(); }, Qt::QueuedConnection);
}

HttpServer::HttpServer(HttpLimits limits, int threads, Gate gate, Handler handler)
    : m_limits(limits)
    , m_gate(std::move(gate))
    , m_handler(std::move(handler))
{
    for (int i = 0; i < threads; ++i)
        m_loops.push_back(std::make_unique<Loop>(*this, i + 1));
}

HttpServer::~HttpServer()
{
    // Each loop finishes the call it runs, then closes its connections.
    m_loops.clear();
}

void HttpServer::useTls(const QSslConfiguration &configuration)
{
    m_tls = true;
    m_tlsConfiguration = configuration;
}

int HttpServer::listenOn(const QString &address, int port)
{
    const QHostAddress host = address == QLatin1String("localhost")
                                  ? QHostAddress(QHostAddress::LocalHost)
                                  : QHostAddress(address);
    if (host.isNull())
        throw Error(
            QStringLiteral("Endereço de escuta inválido: %1 (use um endereço IP).").arg(address));
    if (!listen(host, quint16(port))) {
        if (serverError() == QAbstractSocket::AddressInUseError)
            throw Error(QStringLiteral("A porta %1 de %2 já está em uso (outro ntr-appserver?); "
                                       "escolha outra porta ou pare o outro servidor.")
                            .arg(port)
                            .arg(address));
        throw Error(QStringLiteral("Não foi possível escutar em %1:%2: %3.")
                        .arg(address)
                        .arg(port)
                        .arg(errorString()));
    }
    return serverPort();
}

void HttpServer::shutdown(int graceSeconds, std::function<void()> done)
{
    m_stopping = true;
    m_done = std::move(done);
    m_idleLoops = 0;
    close();
    for (const std::unique_ptr<Loop> &loop : m_loops)
        loop->shutdown();
    QTimer::singleShot(graceSeconds * 1000, this, [this] { finishShutdown(); });
}

void HttpServer::loopIdle()
{
    // Each loop says so once, when its last connection is gone.
    if (++m_idleLoops == m_loops.size())
        finishShutdown();
}

void HttpServer::finishShutdown()
{
    if (m_done)
        std::exchange(m_done, nullptr)();
}

void HttpServer::incomingConnection(qintptr descriptor)
{
    if (m_stopping || m_open >= m_limits.maxConnections) {
        ::close(int(descriptor));
        return;
    }
    ++m_open;
    // The loop holding fewest connections: what a slow call there holds up is kept small.
    Loop *target = m_loops.front().get();
    for (const std::unique_ptr<Loop> &loop : m_loops)
        if (loop->load() < target->load())
            target = loop.get();
    target->take(int(descriptor));
}

bool HttpServer::inBackoff(const QString &peer)
{
    std::lock_guard lock(m_backoffMutex);
    const auto it = m_backoff.constFind(peer);
    return it != m_backoff.cend() && std::chrono::steady_clock::now() < it->until;
}

void HttpServer::forgiveKeys(const QString &peer)
{
    std::lock_guard lock(m_backoffMutex);
    m_backoff.remove(peer);
}

void HttpServer::noteKeyRefused(const QString &peer)
{
    constexpr qsizetype maxAddresses = 10000;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_backoffMutex);
    if (m_backoff.size() >= maxAddresses)
        m_backoff.removeIf([&](const auto &entry) { return entry.value().until < now; });
    if (m_backoff.size() >= maxAddresses)
        m_backoff.clear();
    Backoff &entry = m_backoff[peer];
    ++entry.failures;
    const int beyond = entry.failures - m_limits.keyFailuresBeforeBackoff;
    if (beyond >= 0)
        entry.until
            = now + std::chrono::seconds(qMin(m_limits.maxBackoffSeconds, 1 << qMin(beyond, 20)));
}

} // namespace ntr::appserver
