#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <httplib.h>

#include <map>
#include <memory>

// The real ntr-appserver over a fixture database: SQLite always, PostgreSQL in a temporary
// cluster of the test's own when the PostgreSQL 15 server programs are installed.

enum class Backend { SQLite, PostgreSQL };

struct Reply
{
    int status = 0;
    QJsonObject body;
};

class RunningServer
{
public:
    explicit RunningServer(Backend backend);
    ~RunningServer();

    bool available() const { return m_port > 0; }
    QString whyUnavailable() const { return m_problem; }
    /** Only a machine without the PostgreSQL server programs may skip; any other fault fails. */
    bool skippable() const { return m_notInstalled; }

    /** POSTs body to /rpc/<server> with the key and operator given (empty: header left out). */
    Reply post(const QString &server,
               const QByteArray &body,
               const QString &operatorCode,
               const std::string &authorization);
    Reply call(const QString &method,
               const QJsonArray &params,
               const QString &operatorCode = QStringLiteral("NUTRI01"),
               const QString &server = QStringLiteral("Ntr60000.rdmFichEtiq"));
    std::string bearer() const { return "Bearer " + m_key.toStdString(); }

    /** Row count of every table, as one text: changes when any row is added or removed. */
    QString contentFingerprint();
    bool processRunning() const { return m_server.state() == QProcess::Running; }

private:
    void startPostgres();
    void startServer(const QStringList &databaseArguments);
    QStringList asPostgres(const QStringList &command) const;
    bool run(const QStringList &command, QString *output = nullptr) const;

    Backend m_backend;
    QTemporaryDir m_dir;
    QString m_key;
    QString m_problem;
    int m_pgPort = 0;
    bool m_pgStarted = false;
    bool m_notInstalled = false;
    QProcess m_server;
    int m_port = 0;
    std::unique_ptr<httplib::Client> m_client;
};

/** One server per backend, started at first use and stopped at the end of the run. */
RunningServer &serverFor(Backend backend);
void stopAllServers();
