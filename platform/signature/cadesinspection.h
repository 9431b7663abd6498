#pragma once

#include "platform/ntrplatform_export.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>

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

/** What an RFC 3161 TimeStampToken holds, its seal checked by the certificate it carries. */
struct TimestampTokenFacts
{
    bool sealed = false;
    QByteArray imprint; ///< the digest it stamps
    /** The imprint's algorithm; none when the token names one not of SHA-2. */
    std::optional<QCryptographicHash::Algorithm> imprintAlgorithm;
    QDateTime time;                  ///< UTC; invalid when the token cannot be read
    QString authority;               ///< the common name of the certificate that sealed it
    QByteArray authorityCertificate; ///< DER
    QList<QByteArray> certificates;  ///< DER, those it carries

    /** Whether it is sealed and stamps the data of parts: its imprint is their digest. */
    bool stamps(std::initializer_list<QByteArrayView> parts) const;
};

/** Reads token, a TimeStampToken (a ContentInfo of SignedData over a TSTInfo) in DER. */
NTRPLATFORM_EXPORT TimestampTokenFacts inspectTimestampToken(const QByteArray &token);

} // namespace ntr
