/*
 * Runs small network services for tests as child processes on this machine. A service counts as
 * ready once m_url is set, which happens only after the child has announced itself; otherwise the
 * URL stays empty and problem() gives the reason. The timestamp authority reports its own port,
 * while the OCSP responder and the file server are given one by the caller, for which
 * freeLoopbackPort() can supply a number. The child ends with its object.
 */
#include "tests/support/loopbackservices.h"

#include <QRandomGenerator>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ntr::test {

LoopbackService LoopbackService::timestampAuthority(const QString &certificate,
                                                    const QString &key,
                                                    const QString &chain,
                                                    TsaMode mode)
{
    // The script is found through NTR_SOURCE_DIR, so that variable must be set to the source tree
    // before the call.
    QStringList arguments{qEnvironmentVariable("NTR_SOURCE_DIR")
                              + QStringLiteral("/scripts/loopback-tsa"),
                          certificate, key, chain};
    if (mode == TsaMode::WrongDigest)
        arguments.append(QStringLiteral("--wrong-digest"));
    if (mode == TsaMode::Refuse)
        arguments.append(QStringLiteral("--refuse"));
    return LoopbackService(QStringLiteral("python3"), arguments);
}

LoopbackService LoopbackService::ocspResponder(const QString &folder, int port)
{
    LoopbackService service;
    // index.txt, ac.crt and ac.key are relative names, so they are looked up in this folder.
    service.m_process->setWorkingDirectory(folder);
    // The wait below watches standard output; without merging, the message on standard error would
    // never end it.
    service.m_process->setProcessChannelMode(QProcess::MergedChannels);
    service.m_process->start(
        QStringLiteral("openssl"),
        {QStringLiteral("ocsp"), QStringLiteral("-index"), QStringLiteral("index.txt"),
         QStringLiteral("-port"), QString::number(port), QStringLiteral("-rsigner"),
         QStringLiteral("ac.crt"), QStringLiteral("-rkey"), QStringLiteral("ac.key"),
         QStringLiteral("-CA"), QStringLiteral("ac.crt"), QStringLiteral("-ignore_err")});
    // It says on standard error when it listens.
    QByteArray said;
    // The text is collected across reads, since the word may arrive in pieces. The loop also ends
    // when the child exits or stays silent for 30 s, and then no URL is set.
    while (!said.contains("waiting") && service.m_process->waitForReadyRead(30000))
        said += service.m_process->readAll();
    if (said.contains("waiting"))
        service.m_url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    return service;
}

LoopbackService LoopbackService::fileServer(const QString &folder, int port)
{
    LoopbackService service;
    service.m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The -u option turns off Python's output buffering; written to a pipe, the "Serving" line
    // could otherwise stay in the buffer until the wait ran out.
    service.m_process->start(QStringLiteral("python3"),
                             {QStringLiteral("-u"), QStringLiteral("-m"),
                              QStringLiteral("http.server"), QStringLiteral("--bind"),
                              QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), folder,
                              QString::number(port)});
    // It says on standard output when it serves.
    QByteArray said;
    while (!said.contains("Serving") && service.m_process->waitForReadyRead(30000))
        said += service.m_process->readAll();
    if (said.contains("Serving"))
        service.m_url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    return service;
}

LoopbackService::LoopbackService()
    : m_process(std::make_unique<QProcess>())
{}

LoopbackService::LoopbackService(QString program, QStringList arguments)
    : m_process(std::make_unique<QProcess>())
{
    m_process->start(program, arguments);
    if (!m_process->waitForReadyRead(30000))
        return;
    // The first line must be the bare port number: "40123" gives 40123, while other text converts
    // to 0 and leaves the URL empty.
    const int port = m_process->readLine().trimmed().toInt();
    if (port > 0)
        m_url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

LoopbackService::~LoopbackService()
{
    // The pointer is null in an object whose process has been moved to another, as returning by
    // value may do.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waiting ensures that the child is gone, and its port released, before the QProcess is
        // destroyed.
        m_process->waitForFinished();
    }
}

QString LoopbackService::problem() const
{
    // Reading takes the text out of the buffer, so a second call does not repeat the child's error
    // output.
    return m_url.isEmpty() ? QString::fromLocal8Bit(m_process->readAllStandardError())
                                 + m_process->errorString()
                           : QString();
}

int freeLoopbackPort()
{
    // Below the kernel's range for outgoing connections, which other processes of a busy
    // machine take at any moment: a port chosen now is still free when a service binds it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // bounded(12000) yields 0 to 11999, so the ports run from 20000 to 31999, below 32768
        // where Linux starts its outgoing range by default.
        const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        // With Linux defaults, an IPv6 socket on the any address covers IPv4 as well, so a port
        // held by either kind of listener makes bind fail.
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        // The probe is bound but never listens, and closing it frees the port for the service. If
        // no socket could be made, bind fails as well and the next attempt follows.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    // After 100 failed attempts 0 tells the caller that there is no port.
    return 0;
}

} // namespace ntr::test
