/*
 * Keeps one entry per refused address and hands finished lines to the note. An address's first
 * refusal is written at once and the next ones are only counted; nothing here runs on a timer, so
 * those counts come out only when the owner calls flush().
 */
#include "platform/httpd/refusallog.h"

namespace ntr::httpd {

RefusalLog::RefusalLog(Note note)
    : m_note(std::move(note))
{}

void RefusalLog::refused(const QString &address, const QString &limit, Clock::time_point now)
{
    if (!m_note)
        return;
    static const QString others = QStringLiteral("outros endereços");
    // With 4096 entries held, a new address shares the one entry of the others, so the table stops
    // at 4097.
    const QString &key
        = m_entries.size() < capacity || m_entries.contains(address) ? address : others;
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        write(key, 1, limit, false);
        m_entries.insert(key, {now, 0, limit});
        return;
    }
    ++it->pending;
    it->limit = limit;
}

void RefusalLog::flush(Clock::time_point now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (now - it->lastLine < period) {
            ++it;
            continue;
        }
        // Once forgotten, the address has its next refusal written at once again.
        if (it->pending == 0) {
            it = m_entries.erase(it);
            continue;
        }
        write(it.key(), it->pending, it->limit, true);
        it->lastLine = now;
        it->pending = 0;
        ++it;
    }
}

void RefusalLog::write(const QString &address, int count, const QString &limit, bool summed) const
{
    m_note(QStringLiteral("conexões recusadas de %1: %2%3 (%4)")
               .arg(address)
               .arg(count)
               .arg(summed ? QStringLiteral(" no último minuto") : QString(), limit));
}

} // namespace ntr::httpd
