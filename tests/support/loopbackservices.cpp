#include "tests/support/loopbackservices.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ntr::test {

LoopbackService LoopbackService::timestampAuthority(const QString &certificate,
                                                    const QString &key,
                                                    const QString &chain,
                                                    TsaMode mode)
{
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
    service.m_process->setWorkingDirectory(folder);
    service.m_process->setProcessChannelMode(QProcess::MergedChannels);
    service.m_process->start(
        QStringLiteral("openssl"),
        {QStringLiteral("ocsp"), QStringLiteral("-index"), QStringLiteral("index.txt"),
         QStringLiteral("-port"), QString::number(port), QStringLiteral("-rsigner"),
         QStringLiteral("ac.crt"), QStringLiteral("-rkey"), QStringLiteral("ac.key"),
         QStringLiteral("-CA"), QStringLiteral("ac.crt"), QStringLiteral("-ignore_err")});
    // It says on standard error when it listens.
    QByteArray said;
    while (!said.contains("waiting") && service.m_process->waitForReadyRead(30000))
        said += service.m_process->readAll();
    if (said.contains("waiting"))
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
    const int port = m_process->readLine().trimmed().toInt();
    if (port > 0)
        m_url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

LoopbackService::~LoopbackService()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

QString LoopbackService::problem() const
{
    return m_url.isEmpty() ? QString::fromLocal8Bit(m_process->readAllStandardError())
                                 + m_process->errorString()
                           : QString();
}

int closedLoopbackPort()
{
    // Bound and closed again: the port was free a moment ago and nobody listens on it now.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace ntr::test
