#pragma once

#include "web/clock.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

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
 * The sessions, in memory only: a restart signs everyone out. A session ends after idleMs
 * without a request, after absoluteMs in all, or on sign-out. Each operator's criteria are
 * kept beside the sessions, so that a session that ended idle gives them back to the next
 * one; signing out forgets them. Safe to call from any thread.
 */
class SessionStore
{
public:
    SessionStore(qint64 idleMs, qint64 absoluteMs, Clock clock);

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
    void dropExpired(qint64 now);

    qint64 m_idleMs;
    qint64 m_absoluteMs;
    Clock m_clock;
    std::mutex m_mutex;
    QHash<QByteArray, Session> m_sessions;
    QHash<QString, QByteArray> m_criteria;
};

/** 256 bits from the system's generator, in hex. */
QByteArray randomToken();

} // namespace ntr::web
