/*
 * Reads the certificate and key files, has GnuTLS parse them and match one to the other, and
 * returns their PEM text. The GnuTLS objects made on the way serve the checks only and are
 * released before the function ends. The certificate is checked first, as the key is then tested
 * against it.
 */
#include "platform/httpd/tlsfiles.h"

#include "platform/core/errors.h"
#include "platform/core/keyfile.h"

#include <QFile>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <memory>

namespace ntr::httpd {

namespace {

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Borrows the bytes without copying, so the array must outlive the datum; the cast is there
// because the GnuTLS field is not const.
gnutls_datum_t datum(const QByteArray &bytes)
{
    return {reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.constData())),
            unsigned(bytes.size())};
}

} // namespace

TlsCredentials loadTlsCredentials(const TlsFiles &files)
{
    if (files.certificate.isEmpty() || files.privateKey.isEmpty())
        throw Error(QStringLiteral("Para HTTPS informe servidor/certificado e "
                                   "servidor/chavePrivada juntos."));
    const std::optional<QByteArray> certificate = readAll(files.certificate);
    // The temporary from value_or shares its buffer with certificate, which keeps the pointer
    // valid to the end of the function.
    const gnutls_datum_t certificateDatum = datum(certificate.value_or(QByteArray()));
    gnutls_x509_crt_t *chain = nullptr;
    unsigned chainLength = 0;
    if (!certificate
        || gnutls_x509_crt_list_import2(&chain, &chainLength, &certificateDatum,
                                        GNUTLS_X509_FMT_PEM, 0)
               < 0)
        throw Error(QStringLiteral("Certificado PEM inválido ou não encontrado: %1")
                        .arg(files.certificate));
    // The import allocates each certificate and the array holding them, so both need releasing,
    // the certificates first.
    for (unsigned i = 0; i < chainLength; ++i)
        gnutls_x509_crt_deinit(chain[i]);
    gnutls_free(chain);

    // Comes before the read, so a key file that fails this check is never loaded.
    requireOwnerOnly(files.privateKey, QStringLiteral("da chave privada"));
    const std::optional<QByteArray> key = readAll(files.privateKey);
    if (!key)
        throw Error(
            QStringLiteral("Não foi possível ler a chave privada %1.").arg(files.privateKey));
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) < 0)
        throw Error(QStringLiteral("TLS indisponível neste sistema (biblioteca GnuTLS)."));
    // From here on every throw below also frees the credentials.
    const std::unique_ptr<gnutls_certificate_credentials_st,
                          decltype(&gnutls_certificate_free_credentials)>
        owner(credentials, &gnutls_certificate_free_credentials);
    const gnutls_datum_t keyDatum = datum(*key);
    const int loaded = gnutls_certificate_set_x509_key_mem(credentials, &certificateDatum,
                                                           &keyDatum, GNUTLS_X509_FMT_PEM);
    // This code is negative too, so it has to be tested before the general failure below.
    if (loaded == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
        throw Error(QStringLiteral("A chave privada %1 não é a do certificado %2.")
                        .arg(files.privateKey, files.certificate));
    if (loaded < 0)
        throw Error(QStringLiteral("Chave privada PEM inválida (RSA ou EC, sem senha): %1")
                        .arg(files.privateKey));
    return {*certificate, *key};
}

} // namespace ntr::httpd
