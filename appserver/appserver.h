#pragma once

#include "appserver/accesskey.h"
#include "appserver/calllog.h"
#include "appserver/settings.h"

#include <QByteArray>

#include <memory>

namespace httplib {
class Server;
}

namespace ntr::appserver {

class WorkerDatabase;

/** Largest request body accepted; larger ones get HTTP 413. */
constexpr size_t maxBodySize = 1024 * 1024;

/**
 * The HTTP server: POST /rpc/Ntr60000.rdmFichEtiq (the twelve methods) and POST /rpc/Pesquisa
 * (the patient search), JSON-RPC 2.0 over kept-alive HTTP/1.1 with TCP_NODELAY. Checks the
 * access key of every call (401), the server name (404), the operator (X-Operador) and his
 * branch. Each worker thread has its own database connection.
 */
class AppServer
{
public:
    AppServer(ServerSettings settings, AccessKey key, CallLog &log);
    ~AppServer();

    /** Binds the address and port (0: a free one) and returns the port. Throws Error. */
    int bind();
    /** Serves until stop(); calls in flight finish first. */
    void listen();
    /** Safe from any thread. */
    void stop();

    /** Handles one request body for a server name; returns the JSON-RPC response body. */
    QByteArray
    dispatch(const QString &serverName, const QByteArray &body, const QString &operatorCode);

private:
    WorkerDatabase &workerDatabase();
    void checkOperator(WorkerDatabase &db, const QString &operatorCode, const QString *branch);

    ServerSettings m_settings;
    AccessKey m_key;
    CallLog &m_log;
    std::unique_ptr<httplib::Server> m_http;
};

} // namespace ntr::appserver
