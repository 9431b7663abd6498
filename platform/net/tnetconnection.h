#pragma once

#include "platform/hostapi/serverresult.h"
#include "platform/ntrclient_export.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace ntr {

/** One positional argument of a server call: text, date-time, or text by reference. */
class NTRCLIENT_EXPORT RpcArg
{
public:
    static RpcArg text(const QString &value);
    static RpcArg dateTime(const QDateTime &value);
    /** The server's value for it is copied back into variable after the call. */
    static RpcArg textRef(QString &variable);

    enum class Kind { Text, DateTime, TextRef };
    Kind kind() const { return m_kind; }
    const QString &textValue() const { return m_text; }
    const QDateTime &dateTimeValue() const { return m_dateTime; }
    QString *reference() const { return m_reference; }

private:
    Kind m_kind = Kind::Text;
    QString m_text;
    QDateTime m_dateTime;
    QString *m_reference = nullptr;
};

/**
 * Connection to a remote data module of the application server (NTR-RPC/1: JSON-RPC 2.0 over
 * HTTP/1.1, kept alive). Host and port are set in the before-connect event; the host may list
 * several servers, "h1[:porta],h2[:porta]", tried in turn from the one last in use. A call on a
 * closed connection opens it first; the TCP connection itself is made by the first call, with no
 * connection of its own beforehand. A call whose server cannot be reached goes to each other
 * server of the list in turn; one whose connection drops before the answer is sent once more on
 * a new connection, to the next server when there are several (every method only reads). Every
 * transport or protocol failure throws ServerError with a Portuguese message naming the server
 * address and the method. A JSON-RPC error response throws too when ThrowException is on; with it
 * off it comes back as a failed ServerResult, for CheckResultServ.
 */
class NTRCLIENT_EXPORT TNetConnection
{
public:
    TNetConnection();
    ~TNetConnection();
    TNetConnection(const TNetConnection &) = delete;
    TNetConnection &operator=(const TNetConnection &) = delete;

    void setServerName(const QString &name);
    const QString &serverName() const;
    void setHost(const QString &host);
    const QString &host() const;
    void setPort(int port);
    int port() const;
    void setThrowException(bool on);
    bool throwException() const;

    /** Runs just before every connect; the screen sets host and port in it. */
    std::function<void(TNetConnection &)> beforeConnect;

    /**
     * Raises the before-connect event and readies the connection to the server it set
     * (ServerError for a list without a server or a CA file missing); the first call connects.
     */
    void open();
    void close();
    bool connected() const;

    /** Synchronous call by method name with positional arguments. */
    ServerResult call(const QString &method, const QList<RpcArg> &args);

private:
    void openFor(const QString &what);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ntr
