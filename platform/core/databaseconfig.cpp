/*
 * Builds Qt Sql connections from a DatabaseConfig. addDatabase registers and configures a
 * connection without contacting the database; openDatabase calls it, opens the result and takes
 * the registration back if that fails. Qt keeps connections by name, so using a name again
 * replaces the earlier connection.
 */
#include "platform/core/databaseconfig.h"

#include "platform/core/errors.h"

#include <QSqlError>

namespace ntr {

DatabaseConfig DatabaseConfig::sqliteFile(const QString &path)
{
    DatabaseConfig config;
    // The driver keeps its default, QSQLITE, for which the name is the file's path.
    config.name = path;
    return config;
}

QSqlDatabase
addDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly)
{
    // Checked before anything is registered, so an unknown driver leaves no entry under
    // connectionName.
    if (!QSqlDatabase::isDriverAvailable(config.driver))
        throw DatabaseError(QStringLiteral("O driver de banco de dados \"%1\" não está instalado.")
                                .arg(config.driver));
    QSqlDatabase db = QSqlDatabase::addDatabase(config.driver, connectionName);
    db.setDatabaseName(config.name);
    if (config.driver == QLatin1String("QSQLITE")) {
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    } else {
        if (!config.host.isEmpty())
            db.setHostName(config.host);
        if (config.port > 0)
            db.setPort(config.port);
        if (!config.user.isEmpty())
            db.setUserName(config.user);
        // A database host that does not answer fails the call instead of holding it forever.
        if (config.driver == QLatin1String("QPSQL"))
            db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    return db;
}

QSqlDatabase
openDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly)
{
    QSqlDatabase db = addDatabase(config, connectionName, readOnly);
    if (!db.open()) {
        const QString reason = db.lastError().text();
        // Qt wants no QSqlDatabase copy in use when a connection is removed, so db is emptied
        // first; the reason is read before that, while the connection still exists.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DatabaseError(QStringLiteral("Não foi possível abrir o banco de dados \"%1\": %2")
                                .arg(config.name, reason));
    }
    return db;
}

} // namespace ntr
