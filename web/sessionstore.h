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
 * without a request, after absoluteMs in all, or on sign-out. Safe to call from any thread.
 */
class SessionStore
{
public:
    SessionStore(qint64 idleMs, qint64 absoluteMs, Clock clock);

    Session open(const QString &operador, const QString &nome);
    /** The live session of token, its idle time restarted; nothing for an ended one. */
    std::optional<Session> touch(const QByteArray &token);
    void close(const QByteArray &token);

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
};

/** 256 bits from the system's generator, in hex. */
QByteArray randomToken();

} // namespace ntr::web
