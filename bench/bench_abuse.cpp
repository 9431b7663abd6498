// ntr-appserver under abuse, all on loopback, every loop bounded in count and time:
//  (a) 100 idle connections from 127.0.0.2 and 100 slow ones (one header byte a second) from
//      127.0.0.3 held open, and the round trip of a legitimate call on a kept-alive connection
//      from 127.0.0.1 meanwhile;
//  (b) a flood of calls with wrong keys from 127.0.0.2 (new connection each), and the
//      legitimate calls per second from 127.0.0.1 meanwhile, against without the flood;
//  (c) resident memory of the server before and after a 1.5 GiB chunked body and 500 MiB of
//      headers, both without a key.
// Usage: bench_abuse   (starts ntr-appserver and ntr-dbgen from its own directory)
#include "tests/support/appserverprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

int connectFrom(const char *source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The port stays zero, so the kernel picks a free one and only the source address is fixed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(quint16(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the bytes, so the loop continues from what has gone. MSG_NOSIGNAL
// makes a connection closed by the peer an error return instead of a SIGPIPE, which would end the
// benchmark.
bool sendAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n
            = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

/** Reads one response (head with Content-Length and body); returns its status, 0 on failure. */
int readResponse(int fd, int timeoutMs)
{
    QByteArray received;
    for (;;) {
        // Searched again after each read, because the head may arrive in pieces.
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = received.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // Skips the 15 characters of "content-length:" and reads up to the end of that header
            // line. Without the header the body counts as empty.
            const qsizetype length
                = at < 0
                      ? 0
                      : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            // The blank line takes 4 bytes: a head of 100 bytes with a length of 50 is complete at
            // 154. The status is the three characters after "HTTP/1.1 ", which start at offset 9.
            if (received.size() >= end + 4 + length)
                return received.mid(9, 3).toInt();
        }
        // The timeout covers one wait, not the whole response; it starts anew after each piece
        // received.
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) <= 0)
            return 0;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return 0;
        received.append(chunk, n);
    }
}

// Builds one complete JSON-RPC request with key as the bearer token. Legitimate and flood calls
// both come from here, so they differ only in key and source address.
QByteArray call(const QByteArray &key)
{
    const QByteArray body
        = R"({"jsonrpc":"2.0","id":1,"method":"GetPaciente","params":["0001","000000000001"]})";
    return "POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + key
           + "\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

/** Legitimate calls on one kept-alive connection for the given time: round trips in ms. */
std::vector<double> legitimateCalls(int port, const QByteArray &key, int milliseconds)
{
    std::vector<double> times;
    const int fd = connectFrom("127.0.0.1", port);
    QElapsedTimer total;
    total.start();
    // The clock is read between calls, so the last one may end after the given time.
    while (total.elapsed() < milliseconds && times.size() < 1000000) {
        QElapsedTimer one;
        one.start();
        // A failed call or a status other than 200 ends the series; the times gathered so far are
        // still returned.
        if (!sendAll(fd, call(key)) || readResponse(fd, 5000) != 200) {
            std::printf("  chamada legítima falhou\n");
            break;
        }
        times.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    ::close(fd);
    return times;
}

// Takes its own copy of the times because it sorts them. An empty series prints nothing, which
// keeps the indexes below valid: with 200 samples the median is index 100 and the p99 index 198.
void summary(const char *what, std::vector<double> times, int milliseconds)
{
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    std::printf("  %s: %zu chamadas em %d ms (%.0f/s); mediana %.2f ms, p99 %.2f ms, máx %.2f ms\n",
                what, times.size(), milliseconds, double(times.size()) * 1000.0 / milliseconds,
                times[times.size() / 2], times[times.size() * 99 / 100], times.back());
}

/** Sends bytes made by next() without a key until the server closes or limit bytes went. */
qint64 pushUntilClosed(int port, const QByteArray &head, const QByteArray &filler, qint64 limit)
{
    const int fd = connectFrom("127.0.0.1", port);
    // Counts the head and the fillers handed over whole; a filler cut off by the close is left
    // out, and a head that fails gives 0. The limit is checked before each filler, so the total
    // can pass it by less than one filler.
    qint64 sent = 0;
    if (sendAll(fd, head))
        for (sent = head.size(); sent < limit && sendAll(fd, filler); sent += filler.size()) {
        }
    ::close(fd);
    return sent;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    ntr::test::AppServerProcess server(bin + QStringLiteral("/ntr-appserver"),
                                       bin + QStringLiteral("/ntr-dbgen"),
                                       {QStringLiteral("--demo")});
    if (!server.available()) {
        std::fprintf(stderr, "bench_abuse: %s\n", qPrintable(server.problem()));
        return 1;
    }
    const int port = server.port();
    const QByteArray key = server.accessKey().toLatin1();
    const qint64 pid = server.processId();
    std::printf("ntr-appserver na porta %d, 2 threads de atendimento\n", port);

    summary("sem abuso", legitimateCalls(port, key, 2000), 2000);

    // (a)
    std::vector<int> idle;
    std::vector<int> slow;
    for (int i = 0; i < 100; ++i) {
        // From addresses of their own, as two workstations would hold them: within the limit
        // per address, which one workstation's own connections share.
        idle.push_back(connectFrom("127.0.0.2", port));
        slow.push_back(connectFrom("127.0.0.3", port));
    }
    std::atomic<bool> crawling{true};
    std::thread crawler([&] {
        const QByteArray head = "POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\nX-Lento: ";
        for (qsizetype i = 0; i < head.size() + 30 && crawling; ++i) {
            for (const int fd : slow)
                ::send(fd, head.constData() + std::min(i, head.size() - 1), 1, MSG_NOSIGNAL);
            for (int t = 0; t < 10 && crawling; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    summary("(a) com 100 conexões ociosas e 100 lentas abertas", legitimateCalls(port, key, 3000),
            3000);
    int stillOpen = 0;
    for (const int fd : idle) {
        pollfd waiting{fd, POLLIN, 0};
        char byte;
        stillOpen += ::poll(&waiting, 1, 0) == 0 || ::recv(fd, &byte, 1, MSG_PEEK) > 0;
    }
    std::printf("  conexões ociosas ainda abertas após 3,5 s: %d de 100 (keepAlive/prazo 10 s)\n",
                stillOpen);
    crawling = false;
    crawler.join();
    for (const int fd : idle)
        ::close(fd);
    for (const int fd : slow)
        ::close(fd);

    // (b)
    std::atomic<bool> flooding{true};
    std::atomic<long> floodAnswers{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 4; ++t)
        flooders.emplace_back([&] {
            for (int i = 0; i < 200000 && flooding; ++i) {
                const int fd = connectFrom("127.0.0.2", port);
                if (fd < 0)
                    continue;
                if (sendAll(fd, call(QByteArray(64, 'f'))) && readResponse(fd, 2000) != 0)
                    ++floodAnswers;
                ::close(fd);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    summary("(b) durante 4 clientes com chave errada de 127.0.0.2",
            legitimateCalls(port, key, 3000), 3000);
    flooding = false;
    for (std::thread &t : flooders)
        t.join();
    std::printf("  respostas 401/429 dadas ao ataque: %ld em ~3,3 s\n", long(floodAnswers));

    // (c)
    const long before = ntr::test::residentKiB(pid);
    const qint64 chunked = pushUntilClosed(
        port, "POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
        "100000\r\n" + QByteArray(0x100000, 'x') + "\r\n", qint64(1536) << 20);
    const long afterChunked = ntr::test::residentKiB(pid);
    const qint64 headers
        = pushUntilClosed(port, "POST /rpc/Ntr60000.rdmFichEtiq HTTP/1.1\r\n",
                          "X-Enchimento: " + QByteArray(1000, 'y') + "\r\n", qint64(500) << 20);
    const long afterHeaders = ntr::test::residentKiB(pid);
    std::printf("(c) memória residente do servidor: %ld KiB antes; %ld KiB após corpo chunked sem "
                "chave (%lld bytes enviados até o servidor fechar); %ld KiB após cabeçalhos sem "
                "fim (%lld bytes enviados)\n",
                before, afterChunked, static_cast<long long>(chunked), afterHeaders,
                static_cast<long long>(headers));
    summary("depois do abuso", legitimateCalls(port, key, 1000), 1000);
    return 0;
}
