#pragma once

#include "database/database.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace ntr::appserver {

class PacketJson;
class ReplicaRouter;
class SqliteStatements;

/**
 * One worker thread's own database connection with its prepared statements. Lives and dies
 * on that thread: Qt Sql connections must not cross threads. SQLite is opened read-only.
 * With a read replica, each call reads from it while the router finds it sound, else from the
 * primary; a call that fails on the replica is served by the primary. On SQLite the statements
 * run on the connection's own handle (SqliteStatements).
 */
class WorkerDatabase
{
public:
    WorkerDatabase(const ntr::DatabaseConfig &config,
                   const std::optional<ntr::DatabaseConfig> &replica,
                   ReplicaRouter *router,
                   const QString &connectionName);
    ~WorkerDatabase();
    WorkerDatabase(const WorkerDatabase &) = delete;
    WorkerDatabase &operator=(const WorkerDatabase &) = delete;

    database::Dialect dialect() const { return m_dialect; }

    /** A date-time column as text in this dialect (see database::dateTimeText). */
    QString dt(const QString &expression) const
    {
        return database::dateTimeText(m_dialect, expression);
    }

    /**
     * The COLLATE clause that, after a text column in ORDER BY, gives Brazilian Portuguese
     * order ("Fábio" before "Francisca", "Márcia" before "Maria"): SQLite's connections carry
     * a collation of their own, PostgreSQL has ICU's; empty on a PostgreSQL without ICU, whose
     * default order is then the best it offers.
     */
    QString portugueseCollation();

    /**
     * Runs sql with positional values and returns its rows as the packet's JSON text: the
     * statement's columns are taken in order, one per field. Throws DatabaseError.
     */
    QByteArray select(const PacketJson &packet, const QString &sql, const QVariantList &values);

    /** Same, with named values (":P_CDFILIAL"). */
    QByteArray selectNamed(const PacketJson &packet, const QString &sql, const QVariantMap &values);

    /** Whether sql with the values yields a row. */
    bool exists(const QString &sql, const QVariantList &values);

    /**
     * Runs the statements of work as one read: on SQLite they take the database file's lock
     * once instead of once each, and all read the same state of the database.
     */
    void readTogether(const std::function<void()> &work);

private:
    /** One database connection with the statements prepared on it. */
    struct Connection
    {
        QString name;
        QSqlDatabase db;
        QHash<QString, QSqlQuery> statements;

        ~Connection();
        QSqlQuery &prepared(const QString &sql);
        /** Prepares (once), binds and executes sql. Throws DatabaseError, closed after it. */
        QSqlQuery &execute(const QString &sql, const std::function<void(QSqlQuery &)> &bind);
    };

    /** Runs sql on the replica when sound, else on the primary, retrying once on failure. */
    QSqlQuery &run(const QString &sql, const std::function<void(QSqlQuery &)> &bind);
    QSqlQuery &runOnPrimary(const QString &sql, const std::function<void(QSqlQuery &)> &bind);
    static QByteArray collect(const PacketJson &packet, QSqlQuery &query);
    /** Runs work on the SQLite connection, once more on a new one if it fails. */
    template<typename Work>
    auto onSqlite(const Work &work) -> decltype(work());

    Connection m_primary;
    std::optional<Connection> m_replica;
    ReplicaRouter *m_router;
    database::Dialect m_dialect;
    std::optional<QString> m_portugueseCollation;
    /** SQLite only; declared last, so its statements are finalised before the connection
     *  closes. */
    std::unique_ptr<SqliteStatements> m_sqlite;
};

} // namespace ntr::appserver
