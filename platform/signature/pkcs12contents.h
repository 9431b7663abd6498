#pragma once

#include "platform/core/secretbytes.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ntr {

/** What a PKCS#12 file (.pfx, .p12) holds. */
struct Pkcs12Contents
{
    /** DER; the certificate of the key first, then the issuers the file brings. */
    QList<QByteArray> certificates;
    /** The private key as PKCS#8 DER, in locked memory; empty when the file has none. */
    SecretBytes privateKey;
};

/**
 * Opens the PKCS#12 file der (read from path) with password, the legacy algorithms of older
 * exports included. Throws Error in Portuguese: not a PKCS#12 file, wrong password, no
 * certificate.
 */
Pkcs12Contents readPkcs12(const QByteArray &der, const SecretBytes &password, const QString &path);

} // namespace ntr
