#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "platform/hostapi/signaturesettings.h"
#include "platform/ntrplatform_export.h"

namespace ntr {

/** What a check of one signature of a PDF found. */
struct SignatureCheck
{
    /** A document timestamp (PAdES B-LTA): signer is its authority, signingTime its time. */
    bool documentTimestamp = false;
    QString signer;
    QDateTime signingTime;
    bool valid = false;         ///< the signed bytes are those the signer signed
    bool wholeDocument = false; ///< the signature covers the whole file as it is now
    bool trusted = false;       ///< the chain ends in a trusted root (NSS database or system)
    QString signatureStatus;    ///< in Portuguese
    QString certificateStatus;  ///< in Portuguese
    QString revocation;         ///< where the revocation status came from, in Portuguese

    QString level;                 ///< "PAdES B-B", "PAdES B-T", "PAdES B-LT", or why none
    QString policy;                ///< the policy named, or "nenhuma"
    bool followsPolicy = false;    ///< the policy's attributes, algorithms and key size are there
    bool policyByFileHash = false; ///< named by the hash of the whole policy file, the old form
    QString policyFault;           ///< why not, in Portuguese
    QDateTime timestampTime;       ///< invalid without a valid timestamp
    bool timestampRefused = false; ///< a token that is not this signature's, or not sealed
    QString timestampAuthority;
    bool timestampTrusted = false;    ///< its authority's chain trusted and unrevoked then
    QString timestampAuthorityStatus; ///< in Portuguese
    QString timestampRevocation;      ///< where its authority's revocation came from
};

/**
 * Checks every signature of the PDF at path (the signed bytes with poppler, the CMS and the
 * chain with OpenSSL). The chain must end in an authority the NSS database in nssDirectory
 * trusts, or, when that is empty, one of the system's store, at the time of the signature's
 * timestamp (else now), and its certificates not revoked then: by the file's own validation
 * data, online only for those it has none of. A signature is held to the policy of settings, the
 * one with a timestamp when it carries one, whose authority's chain and revocation are checked
 * as the signer's, at the time it states. A document timestamp is checked as one: its token
 * sealed over the bytes its range covers, nothing but validation data after it, its
 * authority's chain as a signature timestamp's; it comes after the signatures, and makes a
 * long-term signature it covers PAdES B-LTA. Throws Error when the file cannot be read as a PDF.
 * Once per process: NSS keeps the first database it opens.
 */
NTRPLATFORM_EXPORT QList<SignatureCheck> checkPdfSignatures(const QString &path,
                                                            const QString &nssDirectory,
                                                            const SignatureSettings &settings);

} // namespace ntr
