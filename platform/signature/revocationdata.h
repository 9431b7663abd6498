#pragma once

#include "platform/pdf/pdfsignature.h"

#include <QByteArray>
#include <QList>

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

} // namespace ntr
