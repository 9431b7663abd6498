#pragma once

#include "platform/httpd/clientaddress.h"
#include "platform/httpd/tlsfiles.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace ntr::httpd {

/** What every connection is held to. */
struct Limits
{
    int maxHeaderBytes = 16 * 1024; ///< request line, headers and trailers together
    int maxBodyBytes = 1024 * 1024; ///< with Content-Length or chunked
    /**
     * To the end of the request's headers, however they trickle: for a connection's first
     * request from its accept, the TLS handshake included; for a later one from its line.
     */
    int headerDeadlineSeconds = 5;
    int requestDeadlineSeconds = 10; ///< from the end of the headers to the end of the body
    int keepAliveSeconds = 10;       ///< an idle kept-alive connection is closed after this
    /**
     * Further connections are refused at once. 0: as many as the process's limit of open
     * files allows, up to autoMaxConnections (the units raise LimitNOFILE to allow those).
     */
    int maxConnections = 0;
    /**
     * Per client address, trusted proxies apart: a workstation opens a few at a time; ntr-web's
     * machine one or a few for each report it generates.
     */
    int maxConnectionsPerAddress = 64;
};

/** The most connections a limit of 0 allows, however many files the process may open. */
constexpr int autoMaxConnections = 4096;

struct ServerOptions
{
    QString address = QStringLiteral("127.0.0.1");
    int port = 0; ///< 0: a free port
    /** Threads, each owning its connections and running their calls itself. */
    int threads = 4;
    Limits limits;
    std::optional<TlsFiles> tls; ///< none: plain HTTP
    TrustedProxies trustedProxies;
    /** Where the server's own lines go (connections refused for a limit); none: nowhere. */
    std::function<void(const QString &)> note;
};

/** A request as the access hook and the handler see it. */
class Request
{
public:
    using Header = std::pair<QByteArray, QByteArray>; ///< name as sent, value

    Request(QByteArray method,
            QByteArray path,
            QList<Header> headers,
            QList<Header> query,
            QString peer,
            QString client);

    const QByteArray &method() const { return m_method; }
    /** The path without its query, percent-decoded. */
    const QByteArray &path() const { return m_path; }
    /** The first value of the header, its name in any case; empty when absent. */
    QByteArray header(QByteArrayView name) const;
    /** Every value of the header, in the order received. */
    QList<QByteArray> headers(QByteArrayView name) const;
    /** Every header, names as sent, in the order received. */
    const QList<Header> &allHeaders() const { return m_headers; }
    /** The first value of the query argument (decoded); empty when absent. */
    QByteArray query(QByteArrayView name) const;
    /** The TCP peer's address. */
    const QString &peer() const { return m_peer; }
    /** The client's own address: the peer's, or behind a trusted proxy the forwarded one. */
    const QString &client() const { return m_client; }

    /** What the access hook learnt (the operator, say), for the handler. */
    std::any context;

private:
    QByteArray m_method;
    QByteArray m_path;
    QList<Header> m_headers;
    QList<Header> m_query;
    QString m_peer;
    QString m_client;
};

struct Response
{
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("application/json");
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers; ///< beyond Content-Type and -Length
    bool close = false;                               ///< ends the connection after it
    /**
     * As a refusal from the head: sent once a small body of known length has been read and
     * thrown away, so that the connection of a known caller serves his next call; otherwise
     * it goes at once and ends the connection.
     */
    bool afterBody = false;

    /** A short text for a person, as the body of a refusal. */
    static Response text(int status, const QString &message);
};

/**
 * An answer a handler gives later, from any thread, while its connection waits without
 * holding its HTTP thread (a status that waits for a change, work run on a pool of its own).
 * Copies share one answer; the first answer() counts. When the last copy goes unanswered the
 * request gets a 500, so no connection waits for ever.
 */
class Deferred
{
public:
    Deferred();

    /** Sends the answer. Any thread; does nothing once answered or once the server stopped. */
    void answer(Response response) const;

    /** What the server and the copies share. */
    class State;
    const std::shared_ptr<State> &state() const;

private:
    class Owner;
    std::shared_ptr<Owner> m_owner;
};

/** A handler's answer: now, or later through the Deferred it keeps a copy of. */
using Reply = std::variant<Response, Deferred>;

/**
 * An HTTP/1.1 server on libmicrohttpd: a pool of threads over epoll, each owning the
 * connections it accepted and running their calls itself, so a call crosses no thread and a
 * thread's own resources (a database connection) carry over between its calls. The access
 * hook judges every request from its head before any of its body is read; the handler then
 * gets the whole body. Listening once constructed.
 */
class Server
{
public:
    /** A refusal, sent at once without reading the body, or none to go on. Any thread. */
    using AccessHook = std::function<std::optional<Response>(Request &)>;
    /** Answers an admitted request, now or later; any thread, several at once. */
    using Handler = std::function<Reply(const Request &, const QByteArray &body)>;

    /** Throws Error: a busy port, a bad address or TLS file, limits past the process's. */
    Server(ServerOptions options, AccessHook access, Handler handler);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    int port() const;
    /**
     * Stops accepting, closes idle connections and waits for the answers in flight, deferred
     * ones included, at most grace; deferred ones still unanswered then get a 503, and every
     * connection is closed. Later answers say Connection: close.
     */
    void stop(std::chrono::seconds grace);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ntr::httpd
