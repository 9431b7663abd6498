#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>

namespace ntr::httpd {

/**
 * Refused keys per client address: after failuresAllowed refusals an address must wait, one
 * second, then twice as long with each further refusal, up to maxWait; a key accepted from
 * it forgives it. The table is bounded; when it is full it makes room only among addresses
 * not waiting, so no flood of new addresses frees one that is. Safe from every thread.
 */
class Backoff
{
public:
    using Clock = std::chrono::steady_clock;

    Backoff(int failuresAllowed, std::chrono::seconds maxWait, qsizetype capacity = 10000);

    bool waiting(const QString &address, Clock::time_point now = Clock::now()) const;
    /** How long address must still wait; zero when it may go ahead. */
    Clock::duration remaining(const QString &address, Clock::time_point now = Clock::now()) const;
    void noteFailure(const QString &address, Clock::time_point now = Clock::now());
    void forgive(const QString &address);

private:
    struct Entry
    {
        int failures = 0;
        Clock::time_point until;
    };

    const int m_failuresAllowed;
    const std::chrono::seconds m_maxWait;
    const qsizetype m_capacity;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace ntr::httpd
