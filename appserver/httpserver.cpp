#include "appserver/httpserver.h"

#include "appserver/workerpool.h"
#include "platform/core/errors.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace ntr::appserver {

namespace {

/** Bytes Qt may take from the kernel for one connection before it waits for us to read. */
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

/**
 * A plain connection's own descriptor of its socket, beside the one its QTcpSocket holds and
 * may close at any time: a worker sending an answer on it always reaches this connection's
 * client, never one that got the number after the socket closed. Closed with its last holder.
 */
class SocketHandle
{
public:
    explicit SocketHandle(int descriptor)
        : m_descriptor(descriptor)
    {}
    ~SocketHandle() { ::close(m_descriptor); }
    SocketHandle(const SocketHandle &) = delete;
    SocketHandle &operator=(const SocketHandle &) = delete;

    /** Sends what the socket takes now without waiting: the bytes sent, or -1 on failure. */
    qsizetype sendSome(const QByteArray &data) const
    {
        qsizetype sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(m_descriptor, data.constData() + sent,
                                     size_t(data.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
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

private:
    int m_descriptor;
};

bool isToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (c <= ' ' || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    return true;
}

} // namespace

struct HttpServer::Connection
{
    enum class State {
        Head,     ///< waiting for or reading a request's head
        Body,     ///< reading its body
        Busy,     ///< a worker runs it; nothing more is read meanwhile
        Writing,  ///< the answer is leaving
        Closing,  ///< the last answer is leaving, then the connection closes
        Draining, ///< answered early: what the client still sends is read and thrown away
    };

    quint64 id = 0;
    QPointer<QTcpSocket> socket;
    std::shared_ptr<const SocketHandle> handle; ///< plain connections only
    QTimer timer;
    State state = State::Head;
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

HttpServer::HttpServer(HttpLimits limits, int workers, Gate gate, Handler handler)
    : m_limits(limits)
    , m_gate(std::move(gate))
    , m_handler(std::move(handler))
    , m_workers(std::make_unique<WorkerPool>(workers))
{}

HttpServer::~HttpServer()
{
    // The workers finish first: their answers are posted to this object's thread.
    m_workers.reset();
    m_connections.clear();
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
    close();
    std::vector<quint64> idle;
    for (const auto &[id, c] : m_connections)
        if (c->state == Connection::State::Head || c->state == Connection::State::Body)
            idle.push_back(id);
    for (const quint64 id : idle)
        drop(*m_connections.at(id));
    QTimer::singleShot(graceSeconds * 1000, this, [this] {
        if (m_done)
            std::exchange(m_done, nullptr)();
    });
    checkShutdownDone();
}

void HttpServer::checkShutdownDone()
{
    if (m_stopping && m_connections.empty() && m_done)
        QTimer::singleShot(0, this, [this] {
            if (m_done)
                std::exchange(m_done, nullptr)();
        });
}

void HttpServer::incomingConnection(qintptr descriptor)
{
    if (m_stopping || m_connections.size() >= size_t(m_limits.maxConnections)) {
        ::close(int(descriptor));
        return;
    }
    std::shared_ptr<const SocketHandle> handle;
    if (!m_tls) {
        // The socket works on a copy of the descriptor and may close it at any time; the
        // original stays open while a worker may still send on it.
        handle = std::make_shared<const SocketHandle>(int(descriptor));
        descriptor = ::dup(int(descriptor));
        if (descriptor < 0)
            return;
    }
    QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    socket->setReadBufferSize(socketBufferBytes);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    auto connection = std::make_unique<Connection>();
    Connection &c = *connection;
    c.id = ++m_nextId;
    c.socket = socket;
    c.handle = std::move(handle);
    c.head.peer = socket->peerAddress().toString();
    c.timer.setSingleShot(true);
    const quint64 id = c.id;
    auto with = [this, id](auto action) {
        return [this, id, action] {
            const auto it = m_connections.find(id);
            if (it != m_connections.end())
                action(*it->second);
        };
    };
    connect(socket, &QTcpSocket::readyRead, this, with([this](Connection &c) { onReadable(c); }));
    connect(socket, &QTcpSocket::bytesWritten, this, with([this](Connection &c) { onWritten(c); }));
    connect(socket, &QTcpSocket::disconnected, this, with([this](Connection &c) { drop(c); }));
    connect(socket, &QTcpSocket::errorOccurred, this, with([this](Connection &c) {
                if (c.state != Connection::State::Busy)
                    drop(c);
            }));
    connect(&c.timer, &QTimer::timeout, this, with([this](Connection &c) { onTimer(c); }));
    m_connections.emplace(id, std::move(connection));

    // The first request, TLS handshake included, must come within the deadline.
    c.timer.start(m_limits.requestDeadlineSeconds * 1000);
    if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
        connect(tls, &QSslSocket::encryptedBytesWritten, this,
                with([this](Connection &c) { onWritten(c); }));
        tls->setSslConfiguration(m_tlsConfiguration);
        tls->startServerEncryption();
    }
}

void HttpServer::startRequest(Connection &c)
{
    c.requestStarted = false;
    c.head = RequestHead();
    c.head.peer = c.socket->peerAddress().toString();
    c.http10 = false;
    c.keepAlive = true;
    c.chunked = false;
    c.contentLength = 0;
    c.chunkLeft = -1;
    c.body.clear();
    c.operatorCode.clear();
    c.state = Connection::State::Head;
}

void HttpServer::onReadable(Connection &c)
{
    if (c.state == Connection::State::Draining) {
        c.drained += c.socket->skip(socketBufferBytes);
        if (c.drained > maxDrainBytes)
            drop(c);
        return;
    }
    while (c.state == Connection::State::Head || c.state == Connection::State::Body) {
        const QByteArray incoming = c.socket->read(socketBufferBytes);
        c.buffer += incoming;
        if (c.buffer.isEmpty())
            return;
        if (!c.requestStarted) {
            c.requestStarted = true;
            c.timer.start(m_limits.requestDeadlineSeconds * 1000);
        }
        const bool progressed = c.state == Connection::State::Head ? parseHead(c) : readBody(c);
        if (!progressed && incoming.isEmpty())
            return;
    }
}

bool HttpServer::parseHead(Connection &c)
{
    const qsizetype end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (c.buffer.size() > m_limits.maxHeaderBytes)
            respond(c, plain(431, "Cabeçalhos grandes demais."), false);
        return false;
    }
    if (end > m_limits.maxHeaderBytes) {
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

    if (inBackoff(c.head.peer)) {
        respond(c, plain(429, "Muitas tentativas com chave de acesso inválida; aguarde."), false);
        return false;
    }
    Admission admission = m_gate(c.head);
    if (!admission.admitted) {
        if (admission.keyRefused)
            noteKeyRefused(c.head.peer);
        respond(c, admission.refusal, false);
        return false;
    }
    m_backoff.remove(c.head.peer);
    c.operatorCode = admission.operatorCode;
    if (c.contentLength > m_limits.maxBodyBytes) {
        respond(c, plain(413, "Requisição grande demais."), false);
        return false;
    }
    if (expectContinue && !c.http10)
        c.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    c.state = Connection::State::Body;
    return true;
}

bool HttpServer::readBody(Connection &c)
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
            if (c.buffer.size() > (c.chunkLeft == -1 ? maxChunkLineBytes : m_limits.maxHeaderBytes))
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
        if (c.body.size() + size > m_limits.maxBodyBytes) {
            respond(c, plain(413, "Requisição grande demais."), false);
            return false;
        }
        c.chunkLeft = size == 0 ? -2 : size;
    }
}

void HttpServer::dispatch(Connection &c)
{
    c.state = Connection::State::Busy;
    c.timer.stop();
    const quint64 id = c.id;
    // On a plain kept-alive connection with nothing else queued on it the worker sends the
    // answer itself: the client has it without waiting for this thread to wake up.
    std::shared_ptr<const SocketHandle> direct
        = c.handle && c.keepAlive && !m_stopping && c.socket->bytesToWrite() == 0 ? c.handle
                                                                                  : nullptr;
    m_workers->post([this, id, head = c.head, op = c.operatorCode, body = c.body,
                     direct = std::move(direct), http10 = c.http10] {
        HttpReply reply;
        try {
            reply = m_handler(head, op, body);
        } catch (const std::exception &) {
            reply = plain(500, "Falha interna do servidor.");
        }
        if (direct && !m_stopping) {
            const QByteArray message = httpMessage(reply, http10, true);
            const qsizetype sent = direct->sendSome(message);
            const QByteArray unsent = sent < 0 ? QByteArray() : message.sliced(sent);
            QMetaObject::invokeMethod(
                this, [this, id, unsent, failed = sent < 0] { sentByWorker(id, unsent, failed); },
                Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, id, reply] { deliver(id, reply); }, Qt::QueuedConnection);
    });
}

void HttpServer::deliver(quint64 id, const HttpReply &reply)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    respond(*it->second, reply, it->second->keepAlive && !m_stopping);
}

void HttpServer::sentByWorker(quint64 id, const QByteArray &unsent, bool failed)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection &c = *it->second;
    if (failed) {
        drop(c);
        return;
    }
    // Stopping meanwhile: the answer still leaves whole, then the connection closes.
    c.state = m_stopping ? Connection::State::Closing : Connection::State::Writing;
    c.timer.start(m_limits.requestDeadlineSeconds * 1000);
    if (unsent.isEmpty())
        onWritten(c);
    else
        c.socket->write(unsent);
}

void HttpServer::respond(Connection &c, const HttpReply &reply, bool keepAlive)
{
    c.state = keepAlive ? Connection::State::Writing : Connection::State::Closing;
    c.timer.start(m_limits.requestDeadlineSeconds * 1000);
    c.socket->write(httpMessage(reply, c.http10, keepAlive));
}

void HttpServer::onWritten(Connection &c)
{
    if (c.state != Connection::State::Writing && c.state != Connection::State::Closing)
        return;
    const auto *tls = qobject_cast<QSslSocket *>(c.socket.data());
    if (c.socket->bytesToWrite() > 0 || (tls && tls->encryptedBytesToWrite() > 0))
        return;
    if (c.state == Connection::State::Closing) {
        c.state = Connection::State::Draining;
        c.buffer.clear();
        if (!tls)
            ::shutdown(int(c.socket->socketDescriptor()), SHUT_WR);
        c.timer.start(m_limits.requestDeadlineSeconds * 1000);
        onReadable(c);
        return;
    }
    startRequest(c);
    c.timer.start(m_limits.keepAliveSeconds * 1000);
    onReadable(c);
}

void HttpServer::onTimer(Connection &c)
{
    if ((c.state == Connection::State::Head || c.state == Connection::State::Body)
        && c.requestStarted) {
        respond(c, plain(408, "Tempo limite da requisição esgotado."), false);
        // An answer that cannot leave in time either is not waited for.
        return;
    }
    if (c.state != Connection::State::Busy)
        drop(c);
}

void HttpServer::drop(Connection &c)
{
    const quint64 id = c.id;
    if (c.socket) {
        c.socket->disconnect(this);
        c.socket->abort();
        c.socket->deleteLater();
    }
    m_connections.erase(id);
    checkShutdownDone();
}

bool HttpServer::inBackoff(const QString &peer)
{
    const auto it = m_backoff.constFind(peer);
    return it != m_backoff.cend() && std::chrono::steady_clock::now() < it->until;
}

void HttpServer::noteKeyRefused(const QString &peer)
{
    constexpr qsizetype maxAddresses = 10000;
    const auto now = std::chrono::steady_clock::now();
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
