// The whole request as the application server reads it from a connection, through the HTTP
// library and the server's access hook and handler: request line, headers, key, X-Operador,
// X-Forwarded-For, Content-Length or chunked body with trailers, several requests kept alive
// on one connection. Each input is sent on a fresh loopback connection, which is then
// half-closed; the server's own threads answer until it closes.
#include "fuzz/demoserver.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

namespace {

ntr::fuzz::DemoServer *demo = nullptr;
int port = 0;

/**
 * Sends the bytes, half-closes, and reads until the server closes, or once it answered until
 * nothing more comes for a moment (a kept-alive connection the server closes only when it next
 * looks at it), at most 5 s. An input that says nothing the server answers (a request without
 * its end) is left after a short wait: the server's own deadline closes it later, and waiting
 * for that deadline would make every such input cost seconds.
 */
void exchange(const uint8_t *data, size_t size)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    size_t sent = 0;
    bool halfClosed = false;
    QElapsedTimer timer;
    timer.start();
    char buffer[65536];
    constexpr qint64 quietAfterAnswerMs = 2;
    constexpr qint64 answerWaitMs = 10;
    qint64 lastAnswer = -1;
    qint64 halfClosedAt = -1;
    const auto waiting = [&] {
        const qint64 now = timer.elapsed();
        if (now >= 5000)
            return false;
        if (lastAnswer >= 0)
            return now - lastAnswer < quietAfterAnswerMs;
        return halfClosedAt < 0 || now - halfClosedAt < answerWaitMs;
    };
    while (waiting()) {
        pollfd ready{fd, short(POLLIN | (halfClosed ? 0 : POLLOUT)), 0};
        if (::poll(&ready, 1, 1) <= 0)
            continue;
        if ((ready.revents & POLLOUT) && !halfClosed) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            if (n < 0 || sent == size) {
                ::shutdown(fd, SHUT_WR);
                halfClosed = true;
                halfClosedAt = timer.elapsed();
            }
        }
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            lastAnswer = timer.elapsed();
        }
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    demo = new ntr::fuzz::DemoServer;
    port = demo->server->bind();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    exchange(data, size);
    return 0;
}
