/*
 * Turns a DatabaseConfig into a named Qt SQL connection and measures how far a PostgreSQL replica
 * lags. addDatabase registers and configures the connection without contacting anything;
 * openDatabase builds on it, opens the result and takes the registration back if that fails.
 * replicaLagSeconds works on a connection the caller already holds and leaves it open for the next
 * call when the query succeeds. Failures leave as DatabaseError, with the driver's reason read
 * before the connection is closed or dropped.
 */
#include "platform/core/databaseconfig.h"

#include "platform/core/errors.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace ntr {

namespace {

/** ";application_name=<program>", or nothing for a name libpq would need quoted. */
QString applicationNameOption()
{
    // A name with a space, such as "my app", does not match, so the option is left out and the
    // connection is made without it.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    const QString name = QCoreApplication::applicationName();
    return plain.match(name).hasMatch() ? QStringLiteral(";application_name=") + name : QString();
}

} // namespace

DatabaseConfig DatabaseConfig::sqliteFile(const QString &path)
{
    DatabaseConfig config;
    config.name = path;
    return config;
}

QSqlDatabase addDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly)
{
    // Checked before anything is registered, so an unknown driver leaves no entry under
    // connectionName.
    if (!QSqlDatabase::isDriverAvailable(config.driver))
        throw DatabaseError(QStringLiteral("O driver de banco de dados \"%1\" não está instalado.")
                                .arg(config.driver));
    QSqlDatabase db = QSqlDatabase::addDatabase(config.driver, connectionName);
    db.setDatabaseName(config.name);
    // SQLite has no server, so host, port and user are ignored here; readOnly in turn affects only
    // this branch. Without the option SQLite creates a missing file on opening, with it the
    // opening fails.
    if (config.driver == QLatin1String("QSQLITE")) {
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    } else {
        // An empty host or user, or port 0, is not passed on, which leaves the choice to the
        // driver; openDatabase words these as "local", "do sistema" and "padrão".
        if (!config.host.isEmpty())
            db.setHostName(config.host);
        if (config.port > 0)
            db.setPort(config.port);
        if (!config.user.isEmpty())
            db.setUserName(config.user);
        // A database host that does not answer fails the call instead of holding it forever;
        // the program's name tells the administrator whose connection it is (pg_stat_activity).
        if (config.driver == QLatin1String("QPSQL"))
            db.setConnectOptions(QStringLiteral("connect_timeout=5") + applicationNameOption());
    }
    return db;
}

QSqlDatabase
openDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly)
{
    QSqlDatabase db = addDatabase(config, connectionName, readOnly);
    if (!db.open()) {
        const QString reason = db.lastError().text();
        // removeDatabase needs every handle on the connection gone, so the local one is emptied
        // first; otherwise Qt warns that the connection is still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        // Each arg call fills all its places in one pass, so a "%2" inside a name or the driver's
        // reason is not replaced in turn.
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

double replicaLagSeconds(QSqlDatabase &replica)
{
    if (!replica.isOpen() && !replica.open())
        throw DatabaseError(replica.lastError().text());
    // With everything received replayed the replica is current however old its last
    // transaction is; otherwise the lag is how long ago the last replayed one committed, or
    // with none replayed since the replica started, how long it has been up.
    QSqlQuery query(replica);
    // On a primary the first test is true and gives 0. A replica that has received nothing by
    // streaming has a NULL receive position, so the comparison is not true and the ELSE branch
    // measures time: last replayed commit at 12:00:00 and now 12:00:30 gives 30.
    if (!query.exec(QStringLiteral(
            "SELECT CASE WHEN NOT pg_is_in_recovery() "
            "OR pg_last_wal_receive_lsn() = pg_last_wal_replay_lsn() THEN 0 "
            "ELSE EXTRACT(EPOCH FROM now() - COALESCE(pg_last_xact_replay_timestamp(), "
            "pg_postmaster_start_time())) END"))
        || !query.next()) {
        const QString text = query.lastError().text();
        // Closing makes the next call reconnect through the isOpen test above instead of reusing a
        // connection that may be dead.
        replica.close();
        throw DatabaseError(text);
    }
    return query.value(0).toDouble();
}

} // namespace ntr
