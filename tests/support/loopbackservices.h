#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace ntr::test {

/**
 * A service of the signature on a loopback port, in a child process that prints its port
 * first: the time-stamping authority of scripts/loopback-tsa, openssl's OCSP responder, or a
 * plain file server.
 * Stopped when destroyed. url() is empty when it did not start.
 */
class LoopbackService
{
public:
    enum class TsaMode { Good, WrongDigest, Refuse };

    static LoopbackService timestampAuthority(const QString &certificate,
                                              const QString &key,
                                              const QString &chain,
                                              TsaMode mode = TsaMode::Good);

    /** openssl ocsp over the authority of folder (ac.crt, ac.key, index.txt) on port. */
    static LoopbackService ocspResponder(const QString &folder, int port);
    /** A plain HTTP server of folder's files on port (Python's http.server). */
    static LoopbackService fileServer(const QString &folder, int port);

    LoopbackService(QString program, QStringList arguments);
    LoopbackService(LoopbackService &&) = default;
    ~LoopbackService();

    const QString &url() const { return m_url; }
    QString problem() const;

private:
    LoopbackService();

    std::unique_ptr<QProcess> m_process;
    QString m_url;
};

/** A port nobody uses, for a service to listen on or for a test that needs none there. */
int freeLoopbackPort();

} // namespace ntr::test
