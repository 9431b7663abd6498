#pragma once

#include "platform/pdf/pdfsignature.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <optional>

#include <openssl/x509.h>

namespace ntr {

/**
 * The validation data of a signer's chain (DER certificates, the signer first), fetched now:
 * for every certificate but the root, an OCSP response from the responder its authority
 * information names, else the CRL its distribution point names. Each answer is checked: an
 * OCSP response must be successful, signed for that certificate's issuer and say "good"; a
 * CRL must be the issuer's and not list the certificate. Throws Error in Portuguese when a
 * certificate names neither, a service does not answer, or a certificate is revoked.
 */
PdfValidationData fetchValidationData(const QList<QByteArray> &chain);

/** What one OCSP response or CRL, checked to be the issuer's, says of a certificate. */
struct RevocationEvidence
{
    bool revoked = false;
    QDateTime revokedAt; ///< UTC, when revoked
    QDateTime thisUpdate;
    QDateTime nextUpdate; ///< invalid when the answer names none
};

/**
 * What the OCSP response (DER) says of certificate, when it is a successful answer about it
 * signed by issuer or a responder issuer delegated to; nothing otherwise.
 */
std::optional<RevocationEvidence>
ocspEvidence(const QByteArray &response, X509 *certificate, X509 *issuer);
/** What the CRL (DER) says of certificate, when issuer signed it; nothing otherwise. */
std::optional<RevocationEvidence>
crlEvidence(const QByteArray &crl, X509 *certificate, X509 *issuer);

/**
 * Asks now where certificate says its revocation is told: its OCSP responder, else its CRL's
 * address; nothing when it names neither. Throws Error in Portuguese when the service does not
 * answer or its answer is not the issuer's about certificate.
 */
std::optional<RevocationEvidence> fetchRevocationEvidence(X509 *certificate, X509 *issuer);

} // namespace ntr
