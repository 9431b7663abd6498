#include "database/database.h"

#include "platform/host/errors.h"

#include <QSqlError>

namespace ntr::database {

namespace {
const QString dateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
}

QSqlDatabase addDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(config.driver, connectionName);
    if (!db.isValid())
        throw DatabaseError(
            QStringLiteral("Driver de banco de dados indisponível: %1.").arg(config.driver));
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
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    return db;
}

QSqlDatabase
openDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly)
{
    QSqlDatabase db = addDatabase(config, connectionName, readOnly);
    if (!db.open()) {
        const QString text = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DatabaseError(QStringLiteral("Não foi possível abrir o banco de dados %1: %2")
                                .arg(config.name, text));
    }
    return db;
}

Dialect dialectOf(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL") ? Dialect::PostgreSQL : Dialect::SQLite;
}

QString dateTimeText(Dialect dialect, const QString &expression)
{
    // SQLite keeps the text as bound; PostgreSQL is asked for the same text, so no driver
    // time-zone conversion ever touches the wall time.
    if (dialect == Dialect::SQLite)
        return expression;
    return QStringLiteral("TO_CHAR(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')").arg(expression);
}

QString dateTimeToDb(const QDateTime &value)
{
    return value.toString(dateTimeFormat);
}

QDateTime dateTimeFromDb(const QVariant &value)
{
    if (value.isNull())
        return {};
    return QDateTime::fromString(value.toString(), dateTimeFormat);
}

} // namespace ntr::database
