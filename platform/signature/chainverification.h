#pragma once

#include "platform/signature/cadesinspection.h"
#include "platform/signature/validationrevision.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace ntr {

/** Whom a chain must end in: the system's store of authorities, or these certificates. */
struct TrustAnchors
{
    bool systemStore = true;
    QList<QByteArray> certificates; ///< DER, when not the system's store
};

/** The authorities trusted to issue in the NSS database NSS was opened with; none when closed. */
TrustAnchors nssTrustAnchors();

/** Whether a signer's chain could be trusted at a time, and how its revocation was learned. */
struct ChainCheck
{
    bool trusted = false;
    QString status;     ///< why not, in Portuguese
    QString revocation; ///< where each certificate's revocation status came from, in Portuguese
};

/**
 * Builds the signer's chain from the certificates of the CMS and of store, ending in anchors,
 * valid at when; then asks, of every certificate of it but the anchor, whether it had been
 * revoked by when: by store's OCSP responses and CRLs when one of them speaks of that time,
 * online (its OCSP responder, else its CRL's address) only for a certificate store says
 * nothing of. A certificate that names neither is reported unchecked.
 */
ChainCheck checkChain(const CadesFacts &facts,
                      const TrustAnchors &anchors,
                      const QDateTime &when,
                      const DocumentSecurityStore &store);

/**
 * The chain of the authority that sealed a timestamp token, checked as a signer's is, at the
 * time the token states: its certificate among those the token carries, for time-stamping only,
 * chained by those and store's to anchors, none of them revoked by then.
 */
ChainCheck checkTimestampChain(const QByteArray &authorityCertificate,
                               const QList<QByteArray> &certificates,
                               const TrustAnchors &anchors,
                               const QDateTime &stamped,
                               const DocumentSecurityStore &store);

} // namespace ntr
