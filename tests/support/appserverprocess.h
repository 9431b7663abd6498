#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ntr::test {

/**
 * Waits for a started ntr-appserver to print "ouvindo em 127.0.0.1:<porta>" and returns the
 * port, or 0 when it does not within 20 s; seen receives what it printed.
 */
int waitForListeningPort(QProcess &server, QString &seen);

/** The resident memory of a running process in KiB, 0 when it cannot be read. */
long residentKiB(qint64 pid);

/**
 * The real ntr-appserver on a free loopback port, over a fresh SQLite database that ntr-dbgen
 * writes with the arguments given ("--demo", or "--patients N --consultations M"). The server
 * issues NUTRI01's access key into a private file of a temporary directory; the server stops
 * with this object.
 */
class AppServerProcess
{
public:
    AppServerProcess(const QString &appServerPath,
                     const QString &dbgenPath,
                     const QStringList &dbgenArguments);
    /** A second server over the database and access key of another, on a port of its own. */
    AppServerProcess(const QString &appServerPath, const AppServerProcess &sharedWith);
    ~AppServerProcess();
    AppServerProcess(const AppServerProcess &) = delete;
    AppServerProcess &operator=(const AppServerProcess &) = delete;

    bool available() const { return m_port > 0; }
    /** Why the server could not be started; empty when it runs. */
    const QString &problem() const { return m_problem; }
    int port() const { return m_port; }
    qint64 processId() const { return m_server.processId(); }
    const QString &accessKey() const { return m_key; }
    /** The SQLite file behind the server, for a host that shares its database. */
    QString databasePath() const { return m_databasePath; }
    QString keyFilePath() const { return m_keyFile; }
    /**
     * ntr-host settings for NUTRI01 at branch 0001 against this server and its database, with
     * the given layouts directory.
     */
    QByteArray hostSettings(const QString &reportsDirectory) const;

    /**
     * Issues a gateway key named name (ntr-web's kind) into a private file and returns its path,
     * or an empty text when the server refuses; the running server takes it up within a second.
     */
    QString issueGatewayKey(const QString &name);
    /** What the server wrote to its audit trail so far. */
    QString auditTrail() const;

    /** Kills the server at once (SIGKILL), as a crash or a pulled plug would. */
    void kill();
    /** Starts the server again, on the port it had; false when it does not come up. */
    bool restart();
    /** What the server wrote to its log (standard error) so far. */
    QString log() const;

private:
    void start(int port);

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_key;
    QString m_keyFile;  ///< NUTRI01's own key
    QString m_keysFile; ///< the server's file of key hashes
    QString m_databasePath;
    QString m_problem;
    QString m_appServerPath;
    int m_port = 0;
};

} // namespace ntr::test
