#include "platform/httpd/connectionregistry.h"

#include <QByteArray>

#include <sys/socket.h>

namespace ntr::httpd {

namespace {

/** How often the connections are looked at: a deadline is kept to within this. */
constexpr std::chrono::milliseconds sweepInterval{100};

} // namespace

ConnectionRegistry::ConnectionRegistry(Deadlines deadlines,
                                       int maxConnections,
                                       int maxPerAddress,
                                       RefusalLog::Note note)
    : m_deadlines(deadlines)
    , m_maxConnections(maxConnections)
    , m_maxPerAddress(maxPerAddress)
    , m_refusals(std::move(note))
    , m_watcher([this] { watch(); })
{}

ConnectionRegistry::~ConnectionRegistry()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_watcher.join();
}

bool ConnectionRegistry::admit(int fd, const QString &address, bool trusted)
{
    std::lock_guard lock(m_mutex);
    // A descriptor closed before its connection was ever taken is free again.
    if (const auto stale = m_handedOver.constFind(fd); stale != m_handedOver.cend()) {
        uncount(stale->address, stale->trusted);
        m_handedOver.erase(stale);
    }
    const auto now = Clock::now();
    if (m_admitted >= m_maxConnections) {
        m_refusals.refused(
            address, QStringLiteral("limite de %1 conexões no total").arg(m_maxConnections), now);
        return false;
    }
    if (!trusted && m_perAddress.value(address) >= m_maxPerAddress) {
        m_refusals.refused(
            address, QStringLiteral("limite de %1 conexões por endereço").arg(m_maxPerAddress),
            now);
        return false;
    }
    ++m_admitted;
    if (!trusted)
        ++m_perAddress[address];
    m_handedOver.insert(fd, {address, trusted, now});
    return true;
}

void ConnectionRegistry::dropAdmitted(int fd)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_handedOver.constFind(fd); it != m_handedOver.cend()) {
        uncount(it->address, it->trusted);
        m_handedOver.erase(it);
    }
}

ConnectionRegistry::Connection *ConnectionRegistry::opened(int fd, bool plain)
{
    auto *connection = new Connection;
    connection->fd = fd;
    connection->plain = plain;
    connection->since = Clock::now().time_since_epoch().count();
    std::lock_guard lock(m_mutex);
    const auto handed = m_handedOver.constFind(fd);
    if (handed != m_handedOver.cend()) {
        connection->address = handed->address;
        connection->trusted = handed->trusted;
        // The headers' deadline runs from the accept.
        connection->since = handed->at.time_since_epoch().count();
        m_handedOver.erase(handed);
    } else {
        // Dropped as stale meanwhile: counted again, so that closing it balances.
        ++m_admitted;
        ++m_perAddress[connection->address];
    }
    m_connections.insert(connection);
    return connection;
}

void ConnectionRegistry::closed(Connection *connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_connections.erase(connection);
        uncount(connection->address, connection->trusted);
    }
    delete connection;
}

void ConnectionRegistry::uncount(const QString &address, bool trusted)
{
    --m_admitted;
    if (trusted)
        return;
    auto it = m_perAddress.find(address);
    if (it != m_perAddress.end() && --*it == 0)
        m_perAddress.erase(it);
}

void ConnectionRegistry::dropStale(Clock::time_point now)
{
    // Taken by the library's thread within microseconds; one it never took (it failed to
    // set the connection up) must not hold a place for ever.
    for (auto it = m_handedOver.begin(); it != m_handedOver.end();) {
        if (now - it->at < m_deadlines.headers) {
            ++it;
            continue;
        }
        uncount(it->address, it->trusted);
        it = m_handedOver.erase(it);
    }
}

void ConnectionRegistry::enter(Connection *connection, Phase phase)
{
    // The time first: the watcher reads the phase, then the time, and so never pairs a new
    // phase with the time of the one before.
    connection->since.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    connection->phase.store(phase, std::memory_order_release);
}

void ConnectionRegistry::requestBegins(Connection *connection)
{
    if (connection->phase.load(std::memory_order_acquire) == Phase::Connected)
        connection->phase.store(Phase::Receiving, std::memory_order_release);
    else
        enter(connection, Phase::Receiving);
}

void ConnectionRegistry::cutIdle()
{
    std::lock_guard lock(m_mutex);
    for (Connection *connection : m_connections) {
        const Phase phase = connection->phase.load(std::memory_order_acquire);
        if ((phase == Phase::Connected || phase == Phase::Idle) && !connection->cut) {
            connection->cut = true;
            cut(*connection, false);
        }
    }
}

bool ConnectionRegistry::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_connections.empty();
}

std::chrono::seconds ConnectionRegistry::allowance(Phase phase) const
{
    switch (phase) {
    case Phase::Idle:
        // The library closes a quiet connection after the keep-alive wait; one that trickles
        // a request line has the headers' deadline beyond it.
        return m_deadlines.keepAlive + m_deadlines.headers;
    case Phase::Running:
        return std::chrono::seconds::max();
    case Phase::Connected:
    case Phase::Receiving:
        return m_deadlines.headers;
    case Phase::Uploading:
    case Phase::Answering:
        break;
    }
    return m_deadlines.body;
}

void ConnectionRegistry::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, sweepInterval);
        sweep(Clock::now());
    }
}

void ConnectionRegistry::sweep(Clock::time_point now)
{
    dropStale(now);
    m_refusals.flush(now);
    for (Connection *connection : m_connections) {
        if (connection->cut)
            continue;
        const Phase phase = connection->phase.load(std::memory_order_acquire);
        const auto since
            = Clock::time_point(Clock::duration(connection->since.load(std::memory_order_relaxed)));
        const std::chrono::seconds allowed = allowance(phase);
        if (phase == Phase::Idle && now - since >= sweepInterval && endedByClient(*connection)) {
            connection->cut = true;
            cut(*connection, false);
            continue;
        }
        if (allowed == std::chrono::seconds::max() || now - since < allowed)
            continue;
        connection->cut = true;
        cut(*connection,
            (phase == Phase::Receiving || phase == Phase::Uploading) && connection->plain);
    }
}

bool ConnectionRegistry::endedByClient(const Connection &connection)
{
    // Idle for a whole sweep, so no request of the client waits in the library's buffer; a
    // client that sent its end of the stream would otherwise hold its place until the
    // keep-alive wait is over, since the library does not look at the socket again.
    char next = 0;
    return ::recv(connection.fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void ConnectionRegistry::cut(Connection &connection, bool tellTimeout)
{
    if (tellTimeout) {
        // The library is only reading this connection now, so these bytes cannot interleave
        // with an answer of its own.
        static const QByteArray body = QByteArrayLiteral("Tempo limite da requisição esgotado.\n");
        static const QByteArray timeout
            = "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: "
              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] const ssize_t sent
            = ::send(connection.fd, timeout.constData(), size_t(timeout.size()),
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(connection.fd, SHUT_RDWR);
}

} // namespace ntr::httpd
