#include "web/sessionstore.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

namespace ntr::web {

Clock steadyClock()
{
    return [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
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
    return a.size() == b.size() && !a.isEmpty()
           && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

SessionStore::SessionStore(qint64 idleMs, qint64 absoluteMs, Clock clock)
    : m_idleMs(idleMs)
    , m_absoluteMs(absoluteMs)
    , m_clock(std::move(clock))
{}

bool SessionStore::expired(const Session &session, qint64 now) const
{
    return now - session.lastSeen >= m_idleMs || now - session.openedAt >= m_absoluteMs;
}

void SessionStore::dropExpired(qint64 now)
{
    m_sessions.removeIf([&](const auto &entry) { return expired(entry.value(), now); });
}

Session SessionStore::open(const QString &operador, const QString &nome)
{
    const std::lock_guard lock(m_mutex);
    const qint64 now = m_clock();
    dropExpired(now);
    Session session{randomToken(), randomToken(), operador, nome, now, now};
    m_sessions.insert(session.token, session);
    return session;
}

std::optional<Session> SessionStore::touch(const QByteArray &token)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(token);
    if (found == m_sessions.end())
        return std::nullopt;
    const qint64 now = m_clock();
    if (expired(*found, now)) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    found->lastSeen = now;
    return *found;
}

void SessionStore::close(const QByteArray &token)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_sessions.constFind(token);
    if (found == m_sessions.cend())
        return;
    m_criteria.remove(found->operador);
    m_sessions.erase(found);
}

qint64 SessionStore::remainingMs(const Session &session) const
{
    const qint64 now = m_clock();
    return std::max<qint64>(
        0, std::min(session.lastSeen + m_idleMs - now, session.openedAt + m_absoluteMs - now));
}

void SessionStore::keepCriteria(const QString &operador, const QByteArray &criteria)
{
    const std::lock_guard lock(m_mutex);
    m_criteria.insert(operador, criteria);
}

QByteArray SessionStore::keptCriteria(const QString &operador)
{
    const std::lock_guard lock(m_mutex);
    return m_criteria.value(operador);
}

} // namespace ntr::web
