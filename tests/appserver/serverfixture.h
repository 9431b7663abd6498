#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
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
    QByteArray text; ///< the body as it came
};

class RunningServer
{
public:
    /** extraArguments go to the server's command line after the fixture's own. */
    explicit RunningServer(Backend backend, const QStringList &extraArguments = {});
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
    /** The Authorization value with the key of NUTRI01, RECEP02, NUTRI03, FANTASMA or the
     *  gateway WEB01. */
    std::string bearer(const QString &operatorCode = QStringLiteral("NUTRI01")) const
    {
        return "Bearer " + m_keys.value(operatorCode).toStdString();
    }

    int port() const { return m_port; }
    qint64 pid() const { return m_server.processId(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString auditPath() const { return path(QStringLiteral("auditoria.log")); }
    QString logPath() const { return path(QStringLiteral("servidor.log")); }
    QString keysFile() const { return path(QStringLiteral("chaves")); }
    /** Sends the signal and returns the exit code (-1 when it did not exit normally in 10 s). */
    int stopWith(int signal);
    /** The PostgreSQL cluster behind the server: stopped and started on the same port. */
    bool stopPostgres();
    bool startPostgresAgain();
    /** The PostgreSQL cluster's port on 127.0.0.1 (user postgres, database postgres). */
    int postgresPort() const { return m_pgPort; }

    /** Where a database lives: its name and the other options that reach it. */
    struct Database
    {
        QString name; ///< for --criar-banco, --banco-nome
        QStringList connection;
    };
    /**
     * A database of its own beside the server's: an SQLite file not made yet, or an empty
     * database created in the server's PostgreSQL cluster. Empty name when it could not be made.
     */
    Database newDatabase(const QString &name);

    /** Row count of every table, as one text: changes when any row is added or removed. */
    QString contentFingerprint();
    bool processRunning() const { return m_server.state() == QProcess::Running; }

private:
    void startPostgres();
    bool pgCtlStart();
    void startServer(const QStringList &databaseArguments, const QStringList &extraArguments);
    QStringList asPostgres(const QStringList &command) const;
    bool run(const QStringList &command, QString *output = nullptr) const;

    Backend m_backend;
    QTemporaryDir m_dir;
    QMap<QString, QString> m_keys;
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
