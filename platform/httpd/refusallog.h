#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>

namespace ntr::httpd {

/**
 * Connections refused for a limit, told in at most one line per client address a minute: the
 * first refusal at once, those after it summed up once its minute is over, so that a flood
 * neither fills the log nor goes unseen. Not thread-safe: its owner serialises the calls.
 */
class RefusalLog
{
public:
    using Clock = std::chrono::steady_clock;
    using Note = std::function<void(const QString &)>;

    static constexpr std::chrono::seconds period{60};
    /** Addresses told apart at once; past them refusals are summed as other addresses'. */
    static constexpr qsizetype capacity = 4096;

    explicit RefusalLog(Note note);

    /** A connection from address was refused; limit says which, as the log shows it. */
    void refused(const QString &address, const QString &limit, Clock::time_point now);
    /** Writes the sums of the minutes that are over and forgets the quiet addresses. */
    void flush(Clock::time_point now);

private:
    struct Entry
    {
        Clock::time_point lastLine;
        int pending = 0; ///< refused since the last line
        QString limit;
    };

    void write(const QString &address, int count, const QString &limit, bool summed) const;

    Note m_note;
    QHash<QString, Entry> m_entries;
};

} // namespace ntr::httpd
