#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>

namespace ntr {

/**
 * The raw result of one application-server call, as the connection received it.
 * With the connection's ThrowException off, a JSON-RPC error comes back here with
 * failed set; CheckResultServ turns it into a ServerError.
 */
struct ServerResult
{
    QString method;           ///< the method called, for messages
    QString serverAddress;    ///< "host:port", for messages
    QJsonValue data;          ///< one packet, or an array of packets
    QMap<int, QString> refs;  ///< by-reference arguments as the server left them
    bool failed = false;
    int errorCode = 0;
    QString errorMessage;     ///< the server's text for the user
};

} // namespace ntr
