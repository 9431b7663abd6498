#pragma once

#include <QByteArray>
#include <QString>

namespace ntr::httpd {

/** The server's certificate chain and private key, as PEM files. */
struct TlsFiles
{
    QString certificate;
    QString privateKey; ///< readable by its owner only
};

/** What GnuTLS is given: both files read and checked. */
struct TlsCredentials
{
    QByteArray certificatePem;
    QByteArray privateKeyPem;
};

/**
 * Reads and checks both files: the certificate parses, the key is owner-only (chmod 600),
 * parses without a password and belongs to the certificate. Throws Error naming the file.
 */
TlsCredentials loadTlsCredentials(const TlsFiles &files);

/**
 * TLS 1.2 and 1.3 only, and in 1.2 only suites with an ephemeral key exchange and an AEAD
 * cipher: a stolen server key then reveals no recorded session, and no CBC-SHA1 suite is left.
 */
inline constexpr const char *tlsPriorities
    = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:-CIPHER-ALL:"
      "+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:-MAC-ALL:+AEAD";

} // namespace ntr::httpd
