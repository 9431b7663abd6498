#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ntr::test {
class LoopbackService;
}

namespace ntr::test {

/**
 * A throwaway certificate authority and professionals' certificates made with openssl, as
 * PKCS#12 files under one password, and an NSS database that trusts the authority (certutil,
 * pk12util). problem() is empty when everything was made.
 */
class TestCertificates
{
public:
    static constexpr const char *kPassword = "senha de teste";
    static constexpr const char *kSigner = "Ana Beatriz Sá Nogueira";

    TestCertificates();

    const QString &problem() const { return m_problem; }
    /** Valid now, with its private key and the authority's certificate. */
    QString valid() const { return path(QStringLiteral("valido.p12")); }
    QString expired() const { return path(QStringLiteral("vencido.p12")); }
    QString notYetValid() const { return path(QStringLiteral("futuro.p12")); }
    /** The valid certificate without its private key. */
    QString withoutKey() const { return path(QStringLiteral("sem-chave.p12")); }
    /** Valid, naming the OCSP responder of ocspResponder(); the same, revoked. */
    QString withOcsp() const { return path(QStringLiteral("consultavel.p12")); }
    QString revokedWithOcsp() const { return path(QStringLiteral("revogado.p12")); }
    QString ocspUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_ocspPort); }
    /** openssl's OCSP responder for the authority, on the port the certificates name. */
    LoopbackService ocspResponder() const;
    /**
     * Valid, naming only a CRL (DER) that crlServer() publishes, no OCSP responder; the same,
     * revoked in that list.
     */
    QString withCrl() const { return path(QStringLiteral("com-lcr.p12")); }
    QString revokedWithCrl() const { return path(QStringLiteral("revogado-lcr.p12")); }
    /** A plain HTTP server of the authority's CRL, on the port the certificates name. */
    LoopbackService crlServer() const;
    /** A certificate of the same name from a look-alike authority of the same name. */
    QString lookAlike() const { return path(QStringLiteral("imitacao.p12")); }
    /** The authority's certificate (PEM). */
    QString authority() const { return path(QStringLiteral("ac.crt")); }
    /** A time-stamping certificate from the authority, and its key (PEM). */
    QString tsaCertificate() const { return path(QStringLiteral("tsa.crt")); }
    QString tsaKey() const { return path(QStringLiteral("tsa.key")); }
    /** The same authority's time-stamping certificate for that key, revoked (OCSP). */
    QString revokedTsaCertificate() const { return path(QStringLiteral("tsa-revogada.crt")); }
    /** An NSS database trusting the authority, holding the valid certificate and key. */
    QString nssDatabase() const { return path(QStringLiteral("nss")); }
    /** An NSS database that trusts nothing. */
    QString emptyNssDatabase() const { return path(QStringLiteral("nss-vazio")); }
    /** A file (mode 600) holding the password. */
    QString passwordFile() const { return path(QStringLiteral("senha")); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    bool run(const QString &program, const QStringList &arguments);

    QTemporaryDir m_dir;
    int m_ocspPort;
    int m_crlPort;
    QString m_problem;
};

} // namespace ntr::test
