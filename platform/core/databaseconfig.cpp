#include "platform/core/databaseconfig.h"

#include "platform/core/errors.h"

#include <QSqlError>

namespace ntr {

DatabaseConfig DatabaseConfig::sqliteFile(const QString &path)
{
    DatabaseConfig config;
    config.name = path;
    return config;
}

QSqlDatabase addDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly)
{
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
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DatabaseError(
            config.driver == QLatin1String("QSQLITE")
                ? QStringLiteral("Não foi possível abrir o banco de dados \"%1\" (SQLite). "
                                 "Confira se o arquivo existe e se este usuário pode lê-lo e, "
                                 "na pasta dele, gravar. O SQLite respondeu: %2")
                      .arg(config.name, reason.trimmed())
                : QStringLiteral("Não foi possível abrir o banco de dados \"%1\" no servidor "
                                 "%2, porta %3, como o usuário %4. Confira se o %5 está no ar e "
                                 "aceita conexões desse endereço (banco/host, banco/porta), o "
                                 "nome do banco e do usuário (banco/nome, banco/usuario) e a "
                                 "senha no ~/.pgpass ou PGPASSFILE deste usuário. O driver "
                                 "respondeu: %6")
                      .arg(config.name,
                           config.host.isEmpty() ? QStringLiteral("local") : config.host,
                           config.port > 0 ? QString::number(config.port)
                                           : QStringLiteral("padrão"),
                           config.user.isEmpty() ? QStringLiteral("do sistema") : config.user,
                           config.driver == QLatin1String("QPSQL") ? QStringLiteral("PostgreSQL")
                                                                   : config.driver,
                           reason.simplified()));
    }
    return db;
}

} // namespace ntr
