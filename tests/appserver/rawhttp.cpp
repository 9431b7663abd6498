/*
 * Talks to a server over a bare loopback socket, so that a test decides exactly which bytes go out
 * and when. The constructor connects, send writes raw bytes, and response or receive collects what
 * comes back in m_received, which is handed over and emptied at the end of each call. The free
 * functions at the end build a request and take a response apart, without a connection.
 */
#include "rawhttp.h"

#include <QElapsedTimer>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawConnection::RawConnection(int port, int receiveBuffer, const char *source)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect because TCP agrees on its window scaling during the handshake.
    if (receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (source) {
        // The port stays 0, so the system picks one and only the source address is fixed.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(m_fd);
        // Marks the object as not connected, and keeps the destructor from closing the descriptor
        // a second time.
        m_fd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawConnection::send(const QByteArray &bytes)
{
    // One call may take only part of the bytes, so the loop goes on from what was accepted.
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n
            = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void RawConnection::endSending()
{
    ::shutdown(m_fd, SHUT_WR);
}

namespace {

bool complete(const QByteArray &received)
{
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = received.left(end).toLower();
    const qsizetype at = head.indexOf("content-length:");
    // 15 is the length of "content-length:". If it is the last header, no '\r' follows in head,
    // the count turns negative and mid takes the rest.
    const qsizetype length
        = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
    return received.size() >= end + 4 + length;
}

} // namespace

QByteArray RawConnection::response(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Each wait gets only what is left of ms, so many small pieces cannot stretch the total. On a
    // timeout or a closed connection the caller gets whatever had arrived.
    while (!complete(m_received) && timer.elapsed() < ms) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, int(ms - timer.elapsed())) <= 0)
            break;
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        m_received.append(chunk, n);
    }
    return std::exchange(m_received, QByteArray());
}

QByteArray RawConnection::receive(qsizetype bytes, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (m_received.size() < bytes && timer.elapsed() < ms) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, int(ms - timer.elapsed())) <= 0)
            break;
        char chunk[65536];
        // Reads no more than is still missing: with 100 wanted and 30 held, at most 70. The rest
        // stays in the socket, where it can hold the server back.
        const ssize_t n = ::recv(
            m_fd, chunk, size_t(qMin<qsizetype>(sizeof chunk, bytes - m_received.size())), 0);
        if (n <= 0)
            break;
        m_received.append(chunk, n);
    }
    return std::exchange(m_received, QByteArray());
}

bool RawConnection::closedByServer(int ms)
{
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, ms) <= 0)
        return false;
    char chunk[4096];
    // Peeking leaves the bytes for a later read. Unread data gives n > 0 and counts as open, so an
    // answer has to be read before its close can be seen; a reset counts as closed.
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_PEEK);
    return n <= 0;
}

int statusOf(const QByteArray &response)
{
    if (!response.startsWith("HTTP/1."))
        return 0;
    // "HTTP/1.1 " is nine characters long, so the three digits start at 9; text that is no number
    // gives 0.
    return response.mid(9, 3).toInt();
}

QByteArray bodyOf(const QByteArray &response)
{
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

QByteArray
postRequest(const QByteArray &server, const QByteArray &body, const QList<QByteArray> &headers)
{
    QByteArray request = "POST /rpc/" + server + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &header : headers)
        request += header + "\r\n";
    // The length is counted in bytes from the body itself, so the two agree.
    request += "Content-Type: application/json\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return request;
}
