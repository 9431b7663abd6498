#pragma once

#include <QByteArray>
#include <QHash>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ntr::appserver {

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
 * A small HTTP/1.1 server for the JSON-RPC calls. A fixed set of I/O threads, each with its
 * own Qt event loop, owns the connections from the accept to the close: it reads a request,
 * judges its head (gate) before any body is read, runs the handler and sends the answer, all
 * on that thread, so a call crosses no thread. Sockets never block, so an idle or slow
 * connection costs a socket and a few kilobytes, never a thread; every size and time is bounded
 * (HttpLimits); repeated refused keys from one address are answered 429 for a growing while.
 * Serves TLS (1.2 or later) when given a certificate. The object itself lives on the thread
 * that runs the event loop where connections are accepted.
 */
class HttpServer : public QTcpServer
{
public:
    /** Runs on an I/O thread; must be safe to call from several at once. */
    using Gate = std::function<Admission(const RequestHead &)>;
    /** Runs on an I/O thread; must be safe to call from several at once. */
    using Handler = std::function<HttpReply(
        const RequestHead &head, const QString &operatorCode, const QByteArray &body)>;

    /** threads: the I/O threads, each running the calls of its connections. */
    HttpServer(HttpLimits limits, int threads, Gate gate, Handler handler);
    ~HttpServer() override;

    /** TLS for every connection from now on; before listenOn. */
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
    class Loop;
    friend class Loop;

    bool inBackoff(const QString &peer);
    void noteKeyRefused(const QString &peer);
    void forgiveKeys(const QString &peer);
    void loopIdle();
    void finishShutdown();

    struct Backoff
    {
        int failures = 0;
        std::chrono::steady_clock::time_point until;
    };

    const HttpLimits m_limits;
    const Gate m_gate;
    const Handler m_handler;
    bool m_tls = false;
    QSslConfiguration m_tlsConfiguration;
    std::vector<std::unique_ptr<Loop>> m_loops;
    std::atomic<int> m_open = 0; ///< connections of every loop, for maxConnections
    std::mutex m_backoffMutex;
    QHash<QString, Backoff> m_backoff;
    std::atomic<bool> m_stopping = false;
    size_t m_idleLoops = 0; ///< loops left without a connection since shutdown
    std::function<void()> m_done;
};

} // namespace ntr::appserver
