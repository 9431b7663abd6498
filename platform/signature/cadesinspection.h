#pragma once

#include "platform/ntrplatform_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace ntr {

/** What a PDF signature's CMS holds, read with OpenSSL, for the verifier's report. */
struct CadesFacts
{
    bool readable = false;
    bool der = false;                  ///< encoded in DER, as PAdES asks
    bool signingCertificateV2 = false; ///< present and naming the signer's certificate
    bool signingTime = false;          ///< a signing-time attribute, which PAdES forbids
    bool sha256WithRsa = false;        ///< SHA-256 digests and an RSA signature
    int keyBits = 0;                   ///< of the signer's public key
    QByteArray policyOid;              ///< dotted; empty without a policy identifier
    QByteArray policyHash;             ///< the SHA-256 the policy identifier names
    QByteArray signatureValue;
    QByteArray timestampToken; ///< empty without one
    bool timestampForThisSignature = false;
    QDateTime timestampTime; ///< UTC
    QString timestampAuthority;
    QByteArray timestampCertificate;         ///< DER, the authority's that sealed the token
    QList<QByteArray> timestampCertificates; ///< DER, those the token carries
    QByteArray signerCertificate;            ///< DER
    QList<QByteArray> certificates;          ///< DER, the signer's included
};

/** Reads cms (a DER or BER ContentInfo of SignedData); readable is false when it is not one. */
NTRPLATFORM_EXPORT CadesFacts inspectCades(const QByteArray &cms);

} // namespace ntr
