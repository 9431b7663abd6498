#pragma once

#include "platform/httpd/refusallog.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace ntr::httpd {

/**
 * The server's open connections, for what the library leaves to us: deadlines on each
 * request's headers and body that no trickle of bytes extends, the limits over all and per
 * client address with their refusals logged, and the closing of idle connections at a stop. A
 * thread of its own looks at every connection a few times a second and cuts those past their time
 * (a plain one that was sending its request gets a 408 first); the library then sees the socket end
 * and frees the connection.
 */
class ConnectionRegistry
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Phase {
        Connected, ///< no request yet: its headers must come (TLS handshake included) in time
        Idle,      ///< between requests: the keep-alive wait, then a request line in time
        Receiving, ///< its request line came: its headers must come in time
        Uploading, ///< its headers came: its body must come in time
        Running,   ///< the call runs: no limit of ours
        Answering, ///< the answer leaves: a reader that does not take it is not waited for
    };

    struct Connection
    {
        int fd = -1;
        QString address;
        bool plain = true;    ///< no TLS: a raw 408 may be written to it
        bool trusted = false; ///< a trusted proxy's: not held to the limit per address
        std::atomic<Phase> phase = Phase::Connected;
        std::atomic<Clock::rep> since; ///< when the phase began
        bool cut = false;              ///< guarded by the registry
    };

    struct Deadlines
    {
        std::chrono::seconds headers; ///< from accept, or a later request's line
        std::chrono::seconds body;    ///< from the end of the headers
        std::chrono::seconds keepAlive;
    };

    /** note: where refusals for a limit are told; none: nowhere. */
    ConnectionRegistry(Deadlines deadlines,
                       int maxConnections,
                       int maxPerAddress,
                       RefusalLog::Note note = {});
    ~ConnectionRegistry();
    ConnectionRegistry(const ConnectionRegistry &) = delete;
    ConnectionRegistry &operator=(const ConnectionRegistry &) = delete;

    /**
     * Counts a connection just accepted on fd against the limit over all and, unless trusted
     * (a proxy's), the limit per address; false, counting nothing, when it would pass one.
     * Called from the one accepting thread, so the newest connection is the one refused.
     */
    bool admit(int fd, const QString &address, bool trusted);
    /** The library could not take the connection admitted on fd. */
    void dropAdmitted(int fd);
    /** The library's thread took the connection admitted on fd. */
    Connection *opened(int fd, bool plain);
    void closed(Connection *connection);

    static void enter(Connection *connection, Phase phase);
    /**
     * A request's line came. The first request's headers are still timed from the accept, so
     * that a handshake and a request line trickled in turn get no more than one deadline.
     */
    static void requestBegins(Connection *connection);

    /** Cuts every connection not in a request now. */
    void cutIdle();
    bool empty() const;

private:
    struct Admitted
    {
        QString address;
        bool trusted = false;
        Clock::time_point at;
    };

    void uncount(const QString &address, bool trusted);
    void dropStale(Clock::time_point now);
    void watch();
    void sweep(Clock::time_point now);
    std::chrono::seconds allowance(Phase phase) const;
    static bool endedByClient(const Connection &connection);
    static void cut(Connection &connection, bool tellTimeout);

    const Deadlines m_deadlines;
    const int m_maxConnections;
    const int m_maxPerAddress;
    RefusalLog m_refusals; ///< guarded by the mutex
    mutable std::mutex m_mutex;
    std::unordered_set<Connection *> m_connections;
    int m_admitted = 0; ///< connections counted against the limits
    QHash<QString, int> m_perAddress;
    /** Admitted and handed to the library, not yet taken by its thread; by descriptor. */
    QHash<int, Admitted> m_handedOver;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_watcher;
};

} // namespace ntr::httpd
