#pragma once

#include "platform/core/databaseconfig.h"
#include "web/clock.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class QSqlQuery;

namespace ntr::web {

/** A signed-in operator's session. */
struct Session
{
    QByteArray token; ///< 256 random bits, hex: the cookie's value
    QByteArray csrf;  ///< 256 random bits, hex: what every state-changing request repeats
    QString operador;
    QString nome;
    qint64 openedAt = 0;
    qint64 lastSeen = 0;
};

/**
 * The sessions, in the configured database (SQLite on one machine, the PostgreSQL primary of
 * a cluster), so that every ntr-web on it serves every session and a restart signs nobody
 * out; the database holds the token's hash, never the token. A session ends after idleMs
 * without a request, after absoluteMs in all, or on sign-out. Each operator's criteria are
 * kept beside the sessions, so that a session that ended idle gives them back to the next
 * one; signing out forgets them. The clock is the wall clock that every ntr-web shares. Safe
 * to call from any thread: each thread has its own connection.
 */
class SessionStore
{
public:
    /** Creates the two tables when missing; DatabaseError when the database cannot. */
    SessionStore(DatabaseConfig database, qint64 idleMs, qint64 absoluteMs, Clock clock);
    ~SessionStore();
    SessionStore(const SessionStore &) = delete;
    SessionStore &operator=(const SessionStore &) = delete;

    Session open(const QString &operador, const QString &nome);
    /** The live session of token, its idle time restarted; nothing for an ended one. */
    std::optional<Session> touch(const QByteArray &token);
    /** Ends the session and forgets its operator's kept criteria. */
    void close(const QByteArray &token);
    /** Milliseconds the session has left if no request comes: the idle or the absolute end. */
    qint64 remainingMs(const Session &session) const;

    /** Keeps criteria (a JSON object, already checked) for the operator's next session. */
    void keepCriteria(const QString &operador, const QByteArray &criteria);
    /** The criteria kept for the operator; empty when none. */
    QByteArray keptCriteria(const QString &operador);

    /** Compares in constant time, so the token cannot be guessed byte by byte. */
    static bool sameSecret(const QByteArray &a, const QByteArray &b);

private:
    bool expired(const Session &session, qint64 now) const;
    QSqlDatabase connection();
    /**
     * Runs statement with values on this thread's connection; a statement that fails on a
     * broken connection (the database restarted) is run once more on a new one.
     */
    QSqlQuery run(const QString &statement, const QVariantList &values = {});

    DatabaseConfig m_database;
    QString m_connectionPrefix;
    qint64 m_idleMs;
    qint64 m_absoluteMs;
    Clock m_clock;
};

/** 256 bits from the system's generator, in hex. */
QByteArray randomToken();

/** Milliseconds since the epoch: the clock that several ntr-web on a database share. */
Clock wallClock();

} // namespace ntr::web
