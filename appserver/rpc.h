#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <exception>

namespace ntr::appserver {

/** JSON-RPC 2.0 error codes of the wire protocol. */
namespace rpccode {
constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;
constexpr int serverError = -32000;
} // namespace rpccode

/** A call refused or failed; message is shown to the user, in Portuguese. */
class RpcError : public std::exception
{
public:
    RpcError(int code, QString message)
        : m_code(code)
        , m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {}
    int code() const noexcept { return m_code; }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    int m_code;
    QString m_message;
    QByteArray m_utf8;
};

/** The kind a method's parameter must have on the wire. */
enum class ArgKind {
    Text,      ///< a JSON string
    DateTime,  ///< {"$dt":"yyyy-MM-ddTHH:mm:ss.zzz"}
    TextOrRef, ///< a JSON string, or {"$ref":"text"} whose value the server hands back
};

/** One decoded argument. */
struct Argument
{
    QString text;
    QDateTime dateTime; ///< wall time held as Qt::UTC
    bool byReference = false;
};

/** Longest text accepted in an argument; longer ones are refused, never cut. */
constexpr int maxTextLength = 1000;

/**
 * Decodes params against the expected kinds. Wrong count, kind, date or a text longer than
 * maxTextLength (maxLengths[i] when given) throw RpcError invalidParams naming the method
 * and the argument.
 */
QList<Argument> decodeArguments(const QString &method,
                                const QJsonArray &params,
                                const QList<ArgKind> &kinds,
                                const QList<int> &maxLengths = {});

/** The zero date-time of the wire protocol, 1899-12-30T00:00:00.000, as decoded arguments hold it.
 */
QDateTime zeroDateTime();

/** What a method returns: the data (packet or array of packets) and by-reference values. */
struct CallResult
{
    QJsonValue data;
    QMap<int, QString> refs;
};

} // namespace ntr::appserver
