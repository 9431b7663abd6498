#pragma once

#include <QSqlDatabase>
#include <QString>

#include "platform/ntrcore_export.h"

namespace ntr {

/**
 * Where a database lives: a Qt Sql driver and its connection settings, the keys banco/driver,
 * banco/nome, banco/host, banco/porta and banco/usuario of the host's and the server's files.
 * No password: a server database takes it from PGPASSFILE or the driver's own means.
 */
struct NTRCORE_EXPORT DatabaseConfig
{
    QString driver = QStringLiteral("QSQLITE"); ///< QSQLITE, QPSQL, ...
    QString name;                               ///< SQLite file, or the database name
    QString host;
    int port = 0; ///< 0: the driver's default
    QString user;

    /** An SQLite database file. */
    static DatabaseConfig sqliteFile(const QString &path);
};

/**
 * Adds a connection under connectionName (unique per thread) and opens it; SQLite read-only
 * when readOnly is set. Throws DatabaseError naming the database and the driver's reason;
 * the connection is removed again then.
 */
NTRCORE_EXPORT QSqlDatabase openDatabase(const DatabaseConfig &config,
                                         const QString &connectionName,
                                         bool readOnly);

/**
 * Seconds a PostgreSQL read replica's replay is behind what it has received from the primary,
 * 0 when it has replayed everything (or is no replica). Opens replica when closed; throws
 * DatabaseError when it does not answer, the connection closed again then.
 */
NTRCORE_EXPORT double replicaLagSeconds(QSqlDatabase &replica);

/** The same connection, configured but not opened yet. Throws DatabaseError for a bad driver. */
NTRCORE_EXPORT QSqlDatabase addDatabase(const DatabaseConfig &config,
                                        const QString &connectionName,
                                        bool readOnly);

} // namespace ntr
