#pragma once

#include "platform/core/wireformat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>

#include <exception>

namespace ntr::appserver {

namespace rpccode = wire::code;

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

using wire::ArgKind;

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

/** What a method returns: the data (packet or array of packets, as JSON text) and
 *  by-reference values. */
struct CallResult
{
    QByteArray data;
    QMap<int, QString> refs;
};

} // namespace ntr::appserver
