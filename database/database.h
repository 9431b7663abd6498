#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace ntr::database {

/** Where the database lives: a Qt Sql driver and its connection settings. */
struct DatabaseConfig
{
    QString driver = QStringLiteral("QSQLITE"); ///< QSQLITE or QPSQL
    QString name;                               ///< SQLite file, or PostgreSQL database name
    QString host;                               ///< PostgreSQL only
    int port = 0;                               ///< PostgreSQL only; 0 means the default
    QString user;                               ///< PostgreSQL only; the password comes from libpq
};

enum class Dialect { SQLite, PostgreSQL };

/**
 * Opens a connection under connectionName (unique per thread). SQLite is opened read-only
 * when readOnly is set. The PostgreSQL password is never passed here: libpq reads it from
 * PGPASSFILE or ~/.pgpass. Throws DatabaseError with the driver's text when it cannot open.
 */
QSqlDatabase
openDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly);

/** The same connection, configured but not opened yet. Throws DatabaseError for a bad driver. */
QSqlDatabase
addDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly);

Dialect dialectOf(const QSqlDatabase &db);

/** SQL that yields a date-time expression as "yyyy-MM-ddTHH:mm:ss.zzz" text in the dialect. */
QString dateTimeText(Dialect dialect, const QString &expression);

/** The bound form of a date-time: local wall time as "yyyy-MM-ddTHH:mm:ss.zzz". */
QString dateTimeToDb(const QDateTime &value);

/**
 * A date-time read back through dateTimeText(); null when the column was null. Like
 * wallDateTime, it is wall time held as Qt::UTC.
 */
QDateTime dateTimeFromDb(const QVariant &value);

/**
 * "yyyy-MM-ddTHH:mm:ss.zzz" as wall time held as Qt::UTC, so that neither parsing nor a later
 * use looks up a time-zone rule (glibc re-reads /etc/localtime for every local conversion);
 * invalid when the text is not exactly that or names no real date and time.
 */
QDateTime wallDateTime(QStringView text);

} // namespace ntr::database
