#pragma once

#include "database/database.h"
#include "platform/data/datapacket.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

#include <functional>

namespace ntr::appserver {

/**
 * One worker thread's own database connection with its prepared statements. Lives and dies
 * on that thread: Qt Sql connections must not cross threads. SQLite is opened read-only.
 */
class WorkerDatabase
{
public:
    WorkerDatabase(const database::DatabaseConfig &config, QString connectionName);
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
     * Runs sql with positional values and returns its rows typed by `fields`: the statement's
     * columns are taken in order, one per field. Throws DatabaseError.
     */
    DataPacket select(const FieldDefs &fields, const QString &sql, const QVariantList &values);

    /** Same, with named values (":P_CDFILIAL"). */
    DataPacket selectNamed(const FieldDefs &fields, const QString &sql, const QVariantMap &values);

    /** Whether sql with the values yields a row. */
    bool exists(const QString &sql, const QVariantList &values);

private:
    QSqlQuery &prepared(const QString &sql);
    /** Prepares (once), binds and executes sql; reconnects and retries once on failure. */
    QSqlQuery &run(const QString &sql, const std::function<void(QSqlQuery &)> &bind);
    DataPacket collect(const FieldDefs &fields, QSqlQuery &query);

    QString m_connectionName;
    QSqlDatabase m_db;
    database::Dialect m_dialect;
    QHash<QString, QSqlQuery> m_statements;
};

} // namespace ntr::appserver
