/*
 * Answers a worker's read queries, mostly as packet JSON, on one of two paths. With SQLite, calls
 * go to SqliteStatements inside onSqlite, which reopens the connection and tries once more after a
 * failure. Otherwise they go through run, which uses the replica while the router allows it and
 * falls back to the primary, itself tried twice; collect then writes the rows. Both paths recover
 * alike: drop the prepared statements, close the connection and let the next use open it.
 */
#include "appserver/workerdatabase.h"

#include "appserver/packetjson.h"
#include "appserver/replicarouter.h"
#include "appserver/sqlitestatements.h"
#include "platform/core/errors.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlRecord>

namespace ntr::appserver {

WorkerDatabase::WorkerDatabase(const ntr::DatabaseConfig &config,
                               const std::optional<ntr::DatabaseConfig> &replica,
                               ReplicaRouter *router,
                               const QString &connectionName)
    : m_primary{connectionName, ntr::openDatabase(config, connectionName, true), {}}
    , m_router(router)
    , m_dialect(database::dialectOf(m_primary.db))
{
    if (m_dialect == database::Dialect::SQLite)
        m_sqlite = std::make_unique<SqliteStatements>(m_primary.db);
    // run uses m_router unchecked whenever m_replica is set, so a replica is kept only together
    // with a router.
    if (!replica || !router)
        return;
    // Opened at the router's first check, so that a replica down at start costs nothing here.
    const QString name = connectionName + QStringLiteral("-leitura");
    m_replica.emplace();
    m_replica->name = name;
    m_replica->db = ntr::addDatabase(*replica, name, true);
}

WorkerDatabase::~WorkerDatabase() = default;

// The order matters: the queries go first, then this handle to the connection, because
// removeDatabase expects that nothing uses the connection any more.
WorkerDatabase::Connection::~Connection()
{
    statements.clear();
    db.close();
    db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

// The reference points into statements, so finish with it before anything adds to that container
// or clears it. Forward-only is set before the query runs, which spares Qt from keeping the rows
// already passed.
QSqlQuery &WorkerDatabase::Connection::prepared(const QString &sql)
{
    auto it = statements.find(sql);
    if (it != statements.end())
        return *it;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw DatabaseError(
            QStringLiteral("Falha ao preparar a consulta: %1").arg(query.lastError().text()));
    return *statements.insert(sql, query);
}

QSqlQuery &WorkerDatabase::Connection::execute(const QString &sql,
                                               const std::function<void(QSqlQuery &)> &bind)
{
    try {
        if (!db.isOpen() && !db.open())
            throw DatabaseError(QStringLiteral("Falha ao conectar ao banco de dados: %1")
                                    .arg(db.lastError().text()));
        QSqlQuery &query = prepared(sql);
        bind(query);
        if (query.exec())
            return query;
        throw DatabaseError(QStringLiteral("Falha ao consultar o banco de dados: %1")
                                .arg(query.lastError().text()));
    } catch (const DatabaseError &) {
        // The failure may have left the connection broken (the database server restarted,
        // the network cut): the next use opens it anew.
        statements.clear();
        db.close();
        throw;
    }
}

QSqlQuery &WorkerDatabase::run(const QString &sql, const std::function<void(QSqlQuery &)> &bind)
{
    if (m_replica) {
        // A check that found the replica down closed it: its statements died with it.
        if (!m_replica->db.isOpen())
            m_replica->statements.clear();
        if (m_router->useReplica(m_replica->db)) {
            try {
                return m_replica->execute(sql, bind);
            } catch (const DatabaseError &e) {
                // The caller does not see a replica failure: the router is told and the same
                // statement goes to the primary. bind may thus run three times for one call, once
                // here and twice in runOnPrimary.
                m_router->replicaFailed(QString::fromUtf8(e.what()));
            }
        }
    }
    return runOnPrimary(sql, bind);
}

QSqlQuery &WorkerDatabase::runOnPrimary(const QString &sql,
                                        const std::function<void(QSqlQuery &)> &bind)
{
    // Every statement only reads, so one that failed on a broken connection is tried once
    // more on a new one. A later call starts the same way, so the worker never stays broken.
    try {
        return m_primary.execute(sql, bind);
    } catch (const DatabaseError &) {
        // execute closed the connection before it threw, so this call opens it anew. An error in
        // the SQL itself fails again here and goes to the caller.
        return m_primary.execute(sql, bind);
    }
}

QByteArray WorkerDatabase::collect(const PacketJson &packet, QSqlQuery &query)
{
    // The query is kept for the next call, so it lets go of its result whatever happens.
    const auto finish = qScopeGuard([&] { query.finish(); });
    packet.requireColumns(query.record().count());
    return packet.write(
        [&] { return query.next(); },
        [&](QByteArray &out, qsizetype i) { packet.appendValue(out, i, query.value(int(i))); });
}

// Returns what work returns, void included. work must be repeatable from its start, since a
// failure midway through the rows drops the text so far and runs it again.
template<typename Work>
auto WorkerDatabase::onSqlite(const Work &work) -> decltype(work())
{
    // As runOnPrimary: a failure may have left the connection broken, so the statement is
    // tried once more on a connection opened anew.
    for (int attempt = 1;; ++attempt) {
        try {
            QSqlDatabase &db = m_primary.db;
            if (!db.isOpen() && !db.open())
                throw DatabaseError(QStringLiteral("Falha ao conectar ao banco de dados: %1")
                                        .arg(db.lastError().text()));
            return work();
        } catch (const DatabaseError &) {
            // The statements are finalised before the close, because SQLite does not fully close a
            // connection that still has some.
            m_sqlite->clear();
            m_primary.db.close();
            if (attempt == 2)
                throw;
        }
    }
}

QByteArray
WorkerDatabase::select(const PacketJson &packet, const QString &sql, const QVariantList &values)
{
    if (m_sqlite)
        return onSqlite([&] { return m_sqlite->select(packet, sql, values); });
    return collect(packet, run(sql, [&](QSqlQuery &query) {
                       for (int i = 0; i < values.size(); ++i)
                           query.bindValue(i, values.at(i));
                   }));
}

QByteArray
WorkerDatabase::selectNamed(const PacketJson &packet, const QString &sql, const QVariantMap &values)
{
    if (m_sqlite)
        return onSqlite([&] { return m_sqlite->select(packet, sql, {}, values); });
    return collect(packet, run(sql, [&](QSqlQuery &query) {
                       for (auto it = values.begin(); it != values.end(); ++it)
                           query.bindValue(QLatin1Char(':') + it.key(), it.value());
                   }));
}

// Only SQLite gets a transaction here; with another database work just runs. BEGIN goes through
// onSqlite, so a broken connection is opened anew first, while work as a whole is not repeated.
void WorkerDatabase::readTogether(const std::function<void()> &work)
{
    if (!m_sqlite) {
        work();
        return;
    }
    onSqlite([&] { m_sqlite->begin(); });
    try {
        work();
    } catch (...) {
        m_sqlite->end();
        throw;
    }
    m_sqlite->end();
}

// An empty answer is remembered too, as "no collation" differs from "not asked yet", so the
// catalogue is not queried again. The text starts with a space so it can follow a column: "ORDER
// BY nome" becomes "ORDER BY nome COLLATE NTR_PT_BR".
QString WorkerDatabase::portugueseCollation()
{
    if (!m_portugueseCollation) {
        const QString icu = QStringLiteral("pt-BR-x-icu");
        if (m_sqlite)
            m_portugueseCollation = QStringLiteral(" COLLATE ")
                                    + QLatin1String(SqliteStatements::portugueseCollation);
        else if (exists(QStringLiteral("SELECT 1 FROM pg_collation WHERE collname = ?"), {icu}))
            m_portugueseCollation = QStringLiteral(" COLLATE \"%1\"").arg(icu);
        else
            m_portugueseCollation = QString();
    }
    return *m_portugueseCollation;
}

bool WorkerDatabase::exists(const QString &sql, const QVariantList &values)
{
    if (m_sqlite)
        return onSqlite([&] { return m_sqlite->exists(sql, values); });
    QSqlQuery &query = run(sql, [&](QSqlQuery &q) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
    });
    // Taken before finish(), which lets go of the result and leaves the kept query ready for its
    // next run.
    const bool found = query.next();
    query.finish();
    return found;
}

} // namespace ntr::appserver
