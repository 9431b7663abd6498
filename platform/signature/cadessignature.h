#pragma once

#include "platform/hostapi/signaturesettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ntr {

/** The signature policy a signature names: its identifier, the hash of its document, where. */
struct SignaturePolicy
{
    QByteArray oid;    ///< dotted
    QByteArray sha256; ///< of the policy document, 32 bytes
    QByteArray uri;

    /** From "OID;SHA-256 in hexadecimal;URI"; throws Error naming key, the setting. */
    static SignaturePolicy parse(const QString &setting, const QString &key);
    /** The policy settings name for a signature with a timestamp or without; throws Error. */
    static SignaturePolicy of(const SignatureSettings &settings, bool timestamped);
};

/** Object identifiers of the attributes and algorithms a CAdES signature is made of. */
namespace oids {
inline constexpr const char *data = "1.2.840.113549.1.7.1";
inline constexpr const char *signedData = "1.2.840.113549.1.7.2";
inline constexpr const char *contentType = "1.2.840.113549.1.9.3";
inline constexpr const char *messageDigest = "1.2.840.113549.1.9.4";
inline constexpr const char *signingTime = "1.2.840.113549.1.9.5";
inline constexpr const char *signingCertificateV2 = "1.2.840.113549.1.9.16.2.47";
inline constexpr const char *signaturePolicyIdentifier = "1.2.840.113549.1.9.16.2.15";
inline constexpr const char *signatureTimeStampToken = "1.2.840.113549.1.9.16.2.14";
inline constexpr const char *policyUriQualifier = "1.2.840.113549.1.9.16.5.1";
inline constexpr const char *sha256 = "2.16.840.1.101.3.4.2.1";
inline constexpr const char *sha256WithRsa = "1.2.840.113549.1.1.11";
} // namespace oids

/**
 * A CAdES detached signature (ETSI EN 319 122-1 baseline B-B) in DER: SignedData without
 * content, the chain's certificates, and one SignerInfo whose signed attributes are
 * content-type, message-digest, signing-certificate-v2 (SHA-256, with the issuer and serial
 * number) and signature-policy-identifier, with no signing-time: the PDF's /M holds the time.
 * The signature (SHA-256 with RSA) is made outside over signedAttributes(), then given to
 * encode(); a timestamp token over that signature goes in as an unsigned attribute.
 */
class CadesSignature
{
public:
    /**
     * signer and chain are DER certificates (chain may hold the signer again); issuer is the
     * signer's issuer Name in DER and serial the content of its serial number INTEGER.
     */
    CadesSignature(QByteArray contentDigest,
                   QByteArray signer,
                   QByteArray issuer,
                   QByteArray serial,
                   QList<QByteArray> chain,
                   SignaturePolicy policy);

    /** The DER SET of the signed attributes: what the private key signs. */
    const QByteArray &signedAttributes() const { return m_signedAttributes; }

    /** The ContentInfo of the whole signature, with the timestamp token when one is given. */
    QByteArray encode(const QByteArray &signature, const QByteArray &timestampToken = {}) const;

private:
    QByteArray m_issuer;
    QByteArray m_serial;
    QList<QByteArray> m_certificates;
    QByteArray m_signedAttributes;
};

} // namespace ntr
