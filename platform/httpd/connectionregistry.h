#pragma once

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
 * The server's open connections, for what the library leaves to us: a deadline on each
 * request that no trickle of bytes extends, the limit per client address, and the closing of
 * idle connections at a stop. A thread of its own looks at every connection a few times a
 * second and cuts those past their time (a plain one that was sending its request gets a 408
 * first); the library then sees the socket end and frees the connection.
 */
class ConnectionRegistry
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Phase {
        Connected, ///< no request yet: the first must come (TLS handshake included) in time
        Idle,      ///< between requests: the keep-alive wait, then a request line in time
        Receiving, ///< its request line came: the rest must come in time
        Running,   ///< the call runs: no limit of ours
        Answering, ///< the answer leaves: a reader that does not take it is not waited for
    };

    struct Connection
    {
        int fd = -1;
        QString address;
        bool plain = true;    ///< no TLS: a raw 408 may be written to it
        bool counted = false; ///< admitted within the limits, so counted against them
        bool exempt = false;  ///< a trusted proxy's: not held to the limit per address
        std::atomic<Phase> phase = Phase::Connected;
        std::atomic<Clock::rep> since; ///< when the phase began
        bool cut = false;              ///< guarded by the registry
    };

    ConnectionRegistry(std::chrono::seconds requestDeadline,
                       std::chrono::seconds keepAlive,
                       int maxConnections,
                       int maxPerAddress);
    ~ConnectionRegistry();
    ConnectionRegistry(const ConnectionRegistry &) = delete;
    ConnectionRegistry &operator=(const ConnectionRegistry &) = delete;

    /**
     * Whether one more connection from address may open: within the limit over all, and
     * within the limit per address unless exempt (a trusted proxy's).
     */
    bool mayOpen(const QString &address, bool exempt) const;
    Connection *opened(int fd, const QString &address, bool plain, bool exempt);
    void closed(Connection *connection);

    static void enter(Connection *connection, Phase phase);

    /** Cuts every connection not in a request now. */
    void cutIdle();
    bool empty() const;

private:
    bool withinLimits(const QString &address, bool exempt) const;
    void watch();
    void sweep(Clock::time_point now);
    std::chrono::seconds allowance(Phase phase) const;
    static bool endedByClient(const Connection &connection);
    static void cut(Connection &connection, bool tellTimeout);

    const std::chrono::seconds m_requestDeadline;
    const std::chrono::seconds m_keepAlive;
    const int m_maxConnections;
    const int m_maxPerAddress;
    mutable std::mutex m_mutex;
    std::unordered_set<Connection *> m_connections;
    int m_admitted = 0; ///< connections counted against the limits
    QHash<QString, int> m_perAddress;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_watcher;
};

} // namespace ntr::httpd
