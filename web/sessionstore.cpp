/*
 * Keeps signed-in sessions and each operator's criteria as database rows. Every statement goes
 * through run(), which takes the calling thread's connection from connection(), so the store holds
 * no lock. open() hands the raw token out once, and touch() and close() find its row again by
 * hashing what they are given. No timer ends a session: the limits are checked against the clock
 * at each call, and an ended row goes when touch() meets it or the next open() sweeps.
 */
#include "web/sessionstore.h"

#include "database/schema.h"
#include "platform/core/errors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ntr::web {

namespace {

/** A thread's connections of every store, removed when the thread ends. */
struct ThreadConnections
{
    QStringList names;
    ~ThreadConnections()
    {
        for (const QString &name : std::as_const(names)) {
            // The handle is a temporary, gone before removeDatabase() runs, which must find no
            // copy of the connection in use.
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

thread_local ThreadConnections threadConnections;
// Numbers the stores of this process, so that two stores used on one thread never share a
// connection name.
std::atomic<int> storesMade{0};

// Writing the last request's time once a second is enough for limits of minutes, and spares
// the database a write per status poll.
constexpr qint64 touchGranularityMs = 1000;

// Hashes the token's hex text, not the bytes behind it; writing and looking up must use this same
// form or no row matches.
QString tokenHash(const QByteArray &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}

} // namespace

Clock steadyClock()
{
    return [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
}

Clock wallClock()
{
    return [] {
        return QDateTime::currentMSecsSinceEpoch();
    };
}

QByteArray randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return bytes.toHex();
}

bool SessionStore::sameSecret(const QByteArray &a, const QByteArray &b)
{
    // sodium_memcmp reads one length from both sides, so the sizes must agree first. Two empty
    // values count as different: a missing secret never matches another missing one.
    return a.size() == b.size() && !a.isEmpty()
           && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

SessionStore::SessionStore(DatabaseConfig database, qint64 idleMs, qint64 absoluteMs, Clock clock)
    : m_database(std::move(database))
    , m_connectionPrefix(QStringLiteral("ntr-web-sessoes-%1-").arg(++storesMade))
    , m_idleMs(idleMs)
    , m_absoluteMs(absoluteMs)
    , m_clock(std::move(clock))
{
    // A clinic's database has them from its schema; a sessions file of ntr-web's own gets
    // them here.
    for (const QString &statement : ntr::database::webSessionStatements())
        run(statement);
}

// Connections stay with the threads that opened them, since Qt allows a connection to be used only
// from its own thread.
SessionStore::~SessionStore() = default;

QSqlDatabase SessionStore::connection()
{
    // The system may reuse a thread's id; ThreadConnections has removed the old name by then, so
    // the new thread starts with a fresh connection.
    const QString name
        = m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()), 16);
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase added = addDatabase(m_database, name, false);
        // Several threads and several ntr-web write the same SQLite file: wait for its lock.
        if (m_database.driver == QLatin1String("QSQLITE"))
            added.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        threadConnections.names << name;
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen() && !db.open())
        throw DatabaseError(
            QStringLiteral("Não foi possível abrir o banco de dados das sessões: %1")
                .arg(db.lastError().text()));
    return db;
}

QSqlQuery SessionStore::run(const QString &statement, const QVariantList &values)
{
    for (int attempt = 1;; ++attempt) {
        QSqlQuery query(connection());
        query.setForwardOnly(true);
        // PostgreSQL prepares no table definition: a statement without values runs as it is.
        bool ran = values.isEmpty() ? query.exec(statement) : query.prepare(statement);
        for (int i = 0; ran && !values.isEmpty() && i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        ran = ran && (values.isEmpty() || query.exec());
        if (ran)
            return query;
        // The reason is read before the query is let go, and the query is let go before the
        // connection closes under it. Any failure leads here, so a faulty statement also runs
        // twice before it throws.
        const QString reason = query.lastError().text();
        query = QSqlQuery();
        connection().close();
        if (attempt == 2)
            throw DatabaseError(
                QStringLiteral("Erro do banco de dados nas sessões: %1").arg(reason));
    }
}

// Reaching a limit already ends the session, as in open()'s sweep: with idleMs 600000 and lastSeen
// 1000000, both end it at 1600000, when remainingMs() gives 0.
bool SessionStore::expired(const Session &session, qint64 now) const
{
    return now - session.lastSeen >= m_idleMs || now - session.openedAt >= m_absoluteMs;
}

Session SessionStore::open(const QString &operador, const QString &nome)
{
    const qint64 now = m_clock();
    run(QStringLiteral("DELETE FROM NTRWEB_SESSAO WHERE ULTIMO <= ? OR ABERTA <= ?"),
        {now - m_idleMs, now - m_absoluteMs});
    Session session{randomToken(), randomToken(), operador, nome, now, now};
    run(QStringLiteral("INSERT INTO NTRWEB_SESSAO (HASHTOKEN, CDOPERADOR, NMOPERADOR, CSRF, "
                       "ABERTA, ULTIMO) VALUES (?, ?, ?, ?, ?, ?)"),
        {tokenHash(session.token), operador, nome, QString::fromLatin1(session.csrf), now, now});
    return session;
}

std::optional<Session> SessionStore::touch(const QByteArray &token)
{
    if (token.isEmpty())
        return std::nullopt;
    const QString hash = tokenHash(token);
    QSqlQuery found = run(QStringLiteral("SELECT CDOPERADOR, NMOPERADOR, CSRF, ABERTA, ULTIMO "
                                         "FROM NTRWEB_SESSAO WHERE HASHTOKEN = ?"),
                          {hash});
    if (!found.next())
        return std::nullopt;
    // Session's field order differs from the SELECT's column order, hence the indexes 2, 0, 1.
    Session session{token,
                    found.value(2).toString().toLatin1(),
                    found.value(0).toString(),
                    found.value(1).toString(),
                    found.value(3).toLongLong(),
                    found.value(4).toLongLong()};
    // Ends the read before the same connection writes, so that no open SELECT stands in the way of
    // the DELETE or UPDATE.
    found.finish();
    const qint64 now = m_clock();
    if (expired(session, now)) {
        run(QStringLiteral("DELETE FROM NTRWEB_SESSAO WHERE HASHTOKEN = ?"), {hash});
        return std::nullopt;
    }
    // With ULTIMO at 5000, a request at 5400 writes nothing and one at 6000 writes 6000. The row
    // may lag by up to 999 ms, so the idle end can come that much early.
    if (now - session.lastSeen >= touchGranularityMs)
        run(QStringLiteral("UPDATE NTRWEB_SESSAO SET ULTIMO = ? WHERE HASHTOKEN = ?"), {now, hash});
    session.lastSeen = now;
    return session;
}

void SessionStore::close(const QByteArray &token)
{
    // Gives the operator whose criteria go. A token already expired stops here and leaves them
    // kept; a live one clears them for his other sessions too.
    const std::optional<Session> session = touch(token);
    if (!session)
        return;
    run(QStringLiteral("DELETE FROM NTRWEB_SESSAO WHERE HASHTOKEN = ?"), {tokenHash(token)});
    run(QStringLiteral("DELETE FROM NTRWEB_CRITERIOS WHERE CDOPERADOR = ?"), {session->operador});
}

qint64 SessionStore::remainingMs(const Session &session) const
{
    const qint64 now = m_clock();
    // Opened at 0, last seen at 50, with limits 100 idle and 120 in all: at 60 this is min(90, 60)
    // = 60.
    return std::max<qint64>(
        0, std::min(session.lastSeen + m_idleMs - now, session.openedAt + m_absoluteMs - now));
}

void SessionStore::keepCriteria(const QString &operador, const QByteArray &criteria)
{
    // The upsert both SQLite and PostgreSQL read.
    run(QStringLiteral("INSERT INTO NTRWEB_CRITERIOS (CDOPERADOR, TXCRITERIOS) VALUES (?, ?) "
                       "ON CONFLICT (CDOPERADOR) DO UPDATE SET TXCRITERIOS = excluded.TXCRITERIOS"),
        {operador, QString::fromUtf8(criteria)});
}

QByteArray SessionStore::keptCriteria(const QString &operador)
{
    QSqlQuery found
        = run(QStringLiteral("SELECT TXCRITERIOS FROM NTRWEB_CRITERIOS WHERE CDOPERADOR = ?"),
              {operador});
    return found.next() ? found.value(0).toString().toUtf8() : QByteArray();
}

} // namespace ntr::web
