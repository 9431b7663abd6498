#pragma once

#include "platform/data/datapacket.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace ntr::test {

/** One call the scripted server received, in arrival order. */
struct RecordedCall
{
    QString server; ///< the server name of the path, "Ntr60000.rdmFichEtiq" or "Pesquisa"
    QString method;
    qint64 id = 0;      ///< the JSON-RPC id
    QJsonArray params;  ///< exactly as sent: strings, {"$dt":...}, {"$ref":...}
    QString operador;   ///< the X-Operador header
    int remotePort = 0; ///< the client's TCP port: equal ports mean one kept-alive connection
};

/**
 * An in-process application server on a free loopback port that speaks NTR-RPC/1 (HTTP POST
 * /rpc/<server name>, JSON-RPC 2.0) and answers from a script. It serves the remote data module
 * "Ntr60000.rdmFichEtiq" and the search service "Pesquisa"; other server names get HTTP 404 and
 * a missing or wrong bearer key HTTP 401, as the real server does. A method without a script
 * answers the JSON-RPC error -32000 "método não roteirizado: <method>". Calls are recorded from
 * the server's own threads; every public member is thread-safe.
 */
class ScriptedServer
{
public:
    /** Returns the JSON-RPC result object: {"data":..., "refs":{...}} (see reply()). */
    using Handler = std::function<QJsonValue(const QJsonArray &params)>;

    explicit ScriptedServer(QString accessKey = QStringLiteral("chave-de-teste"));
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const;
    /** A loopback port on which nothing listens any more. */
    static int closedPort();
    const QString &accessKey() const;

    /** Answers method from handler (replacing any earlier script for it). */
    void on(const QString &method, Handler handler);
    /** Answers method with a JSON-RPC error. */
    void fail(const QString &method, const QString &message, int code = -32000);
    /** Answers method with body verbatim (HTTP 200), for malformed responses. */
    void rawReply(const QString &method, const QByteArray &body);
    /** Waits this long before answering method (for read time-outs). */
    void delay(const QString &method, std::chrono::milliseconds wait);

    /** The PACKET of fields and rows, in wire form. */
    static QJsonObject packet(const FieldDefs &fields, const QList<QVariantList> &rows = {});
    /** The result object {"data":data,"refs":{"<index>":"<text>",...}}. */
    static QJsonObject reply(const QJsonValue &data, const QMap<int, QString> &refs = {});
    static QJsonObject reply(const DataPacket &packet, const QMap<int, QString> &refs = {});

    QList<RecordedCall> calls() const;
    void clearCalls();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ntr::test
