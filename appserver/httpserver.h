#pragma once

#include <QByteArray>
#include <QHash>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace ntr::appserver {

class WorkerPool;

/** The limits every connection is held to; each is a setting of its own. */
struct HttpLimits
{
    int maxHeaderBytes = 16 * 1024;   ///< request line and headers together
    int maxBodyBytes = 1024 * 1024;   ///< with Content-Length or chunked
    int requestDeadlineSeconds = 10;  ///< from a request's first byte (or the connect) to its end
    int keepAliveSeconds = 10;        ///< an idle kept-alive connection is closed after this
    int maxConnections = 512;         ///< further connections are closed at once
    int keyFailuresBeforeBackoff = 5; ///< refused keys from one address before it must wait
    int maxBackoffSeconds = 60;       ///< the wait doubles with each further refusal up to this
};

/** What the server learnt of a request from its head. */
struct RequestHead
{
    QByteArray method;
    QByteArray path;
    QByteArray authorization;
    QByteArray operatorHeader; ///< X-Operador, empty when not sent
    QString peer;              ///< the client's address
};

struct HttpReply
{
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("application/json");
    QByteArray body;
};

/** The gate's verdict on a head, before any of the body is read. */
struct Admission
{
    bool admitted = false;
    HttpReply refusal;       ///< when not admitted
    bool keyRefused = false; ///< counts towards the address's back-off
    QString operatorCode;    ///< when admitted: the operator the key belongs to
};

/**
 * A small HTTP/1.1 server for the JSON-RPC calls, on Qt's event loop: one thread reads and
 * writes every connection without blocking, and a fixed pool of workers runs the complete
 * requests. So an idle or slow connection costs a socket and a few kilobytes, never a worker;
 * the head is judged (gate) before any body is read; every size and time is bounded
 * (HttpLimits); repeated refused keys from one address are answered 429 for a growing while.
 * Serves TLS (1.2 or later) when given a certificate. Lives on the thread that runs its event
 * loop.
 */
class HttpServer : public QTcpServer
{
public:
    using Gate = std::function<Admission(const RequestHead &)>;
    /** Runs on a worker thread. */
    using Handler = std::function<HttpReply(
        const RequestHead &head, const QString &operatorCode, const QByteArray &body)>;

    HttpServer(HttpLimits limits, int workers, Gate gate, Handler handler);
    ~HttpServer() override;

    /** TLS for every connection from now on. */
    void useTls(const QSslConfiguration &configuration);
    /** Listens on address:port (0: a free port) and returns the port. Throws Error. */
    int listenOn(const QString &address, int port);
    /**
     * Stops accepting, closes idle connections, lets the calls in flight be answered, then
     * calls done (at the latest after graceSeconds).
     */
    void shutdown(int graceSeconds, std::function<void()> done);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void onReadable(Connection &c);
    bool parseHead(Connection &c);
    bool readBody(Connection &c);
    void admit(Connection &c);
    void dispatch(Connection &c);
    void deliver(quint64 id, const HttpReply &reply);
    void sentByWorker(quint64 id, const QByteArray &unsent, bool failed);
    void respond(Connection &c, const HttpReply &reply, bool keepAlive);
    void onWritten(Connection &c);
    void onTimer(Connection &c);
    void startRequest(Connection &c);
    void drop(Connection &c);
    void checkShutdownDone();
    bool inBackoff(const QString &peer);
    void noteKeyRefused(const QString &peer);

    struct Backoff
    {
        int failures = 0;
        std::chrono::steady_clock::time_point until;
    };

    HttpLimits m_limits;
    Gate m_gate;
    Handler m_handler;
    std::unique_ptr<WorkerPool> m_workers;
    bool m_tls = false;
    QSslConfiguration m_tlsConfiguration;
    quint64 m_nextId = 0;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
    QHash<QString, Backoff> m_backoff;
    std::atomic<bool> m_stopping = false; ///< also read by the workers
    std::function<void()> m_done;
};

} // namespace ntr::appserver
