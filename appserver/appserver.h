#pragma once

#include "appserver/calllog.h"
#include "appserver/operatorkeys.h"
#include "appserver/settings.h"
#include "platform/httpd/backoff.h"
#include "platform/httpd/httpserver.h"

#include <QByteArray>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace ntr::appserver {

class ReplicaRouter;

/** Who makes a call: the operator, and the gateway that makes it for him, if any. */
struct Caller
{
    QString operatorCode;
    QString gateway; ///< empty: the operator's own key

    /** As the audit names him: "NUTRI01", or "NUTRI01 via WEB01". */
    QString auditName() const
    {
        return gateway.isEmpty() ? operatorCode : operatorCode + QStringLiteral(" via ") + gateway;
    }
};
class WorkerDatabase;

/**
 * The application server: POST /rpc/Ntr60000.rdmFichEtiq (the twelve methods) and POST
 * /rpc/Pesquisa (the patient search), JSON-RPC 2.0 over kept-alive HTTP/1.1, or HTTPS. The
 * operator is the one whose key the call presents (401 for an unknown key, or when X-Operador
 * names someone else), or for a gateway's key the one X-Operador names, checked from the
 * headers before the body is read; then the server name
 * (404), the operator's record and his branch. Each I/O thread has its own database
 * connection, on the read replica when one is set and sound. Lives on the thread that runs the
 * event loop.
 */
class AppServer
{
public:
    /** Reads the keys file and the TLS files. Throws Error. */
    AppServer(ServerSettings settings, CallLog &log);
    ~AppServer();

    /** Listens on the address and port (0: a free one) and returns the port. Throws Error. */
    int bind();
    /** Stops accepting, answers the calls in flight, then calls done. */
    void stop(std::function<void()> done);
    /** Rereads the keys file now (SIGHUP). */
    void reloadKeys();

    /** Answers one admitted request; runs on a thread of the server. */
    httpd::Response handle(const QString &serverName,
                           const QByteArray &body,
                           const Caller &caller,
                           const QString &address);

private:
    std::optional<httpd::Response> admit(httpd::Request &request);
    std::optional<httpd::Response> refuseKey(const httpd::Request &request,
                                             const std::optional<KeyOwner> &owner,
                                             const QString &claimed);
    WorkerDatabase &workerDatabase();
    void checkOperator(WorkerDatabase &db, const QString &operatorCode, const QString *branch);
    void noteKeysProblem(const QString &problem);

    ServerSettings m_settings;
    CallLog &m_log;
    OperatorKeyStore m_keys;
    QString m_keysProblem;
    QTimer m_keysPoll;
    std::optional<ntr::DatabaseConfig> m_replica;
    std::unique_ptr<ReplicaRouter> m_replicaRouter;
    httpd::Backoff m_backoff;
    std::unique_ptr<httpd::Server> m_http;
};

} // namespace ntr::appserver
