#pragma once

#include <QByteArray>

// A plain TCP connection to the server on loopback, for what a well-behaved HTTP client never
// sends: partial heads, huge declared bodies, idle or slow connections.
class RawConnection
{
public:
    /** receiveBuffer: the socket's receive buffer in bytes (0: the system's); a small one
     *  makes the server wait for this client to take its answers. source: the loopback
     *  address to connect from (127.0.0.2...), null: the system's choice. */
    explicit RawConnection(int port, int receiveBuffer = 0, const char *source = nullptr);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_fd >= 0; }
    /** Sends all of bytes; false once the server closed the connection. */
    bool send(const QByteArray &bytes);
    /** Half-closes: the server reads the end of the stream, and may still answer. */
    void endSending();
    /** What arrives within ms, up to the first complete response (head and body). */
    QByteArray response(int ms);
    /** What arrives within ms, up to bytes in all. */
    QByteArray receive(qsizetype bytes, int ms);
    /** Whether the server closed the connection, waiting at most ms for it. */
    bool closedByServer(int ms);

private:
    int m_fd = -1;
    QByteArray m_received;
};

/** The status code of a raw HTTP response, 0 when there is none. */
int statusOf(const QByteArray &response);
/** The body of a raw HTTP response. */
QByteArray bodyOf(const QByteArray &response);
/** A POST of body to /rpc/<server> with the headers given (each "Name: value"). */
QByteArray
postRequest(const QByteArray &server, const QByteArray &body, const QList<QByteArray> &headers);
