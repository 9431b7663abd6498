/*
 * Builds a CAdES signature in DER in two stages. The constructor fixes the signed attributes from
 * the content's digest, the signer's certificate and the policy; encode then wraps them with a
 * signature value and, if given, a timestamp token. encode changes only copies, so it can run
 * first without a token and again with one for the same signature. SignaturePolicy supplies the
 * policy from a configured text.
 */
#include "platform/signature/cadessignature.h"

#include "platform/core/errors.h"
#include "platform/signature/der.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

namespace ntr {

namespace {

// CMS holds an attribute's values in a SET, even when there is just one.
QByteArray attribute(const char *oid, const QByteArray &value)
{
    return der::sequence({der::oid(oid), der::setOf({value})});
}

} // namespace

SignaturePolicy SignaturePolicy::parse(const QString &setting, const QString &key)
{
    const QStringList parts = setting.split(u';');
    SignaturePolicy policy;
    // Any other number of parts leaves the policy empty, and the check below refuses it with the
    // same message. An address that itself contains a semicolon makes four parts and is refused
    // too.
    if (parts.size() == 3) {
        policy.oid = parts.at(0).trimmed().toLatin1();
        policy.sha256 = QByteArray::fromHex(parts.at(1).trimmed().toLatin1());
        policy.uri = parts.at(2).trimmed().toLatin1();
    }
    static const QRegularExpression dotted(QStringLiteral(R"(^[0-2](\.\d+)+$)"));
    // The pattern accepts "2.16.76" but not "2" or "3.1". The digest must come from 64 hexadecimal
    // digits, which make 32 bytes.
    if (!dotted.match(QString::fromLatin1(policy.oid)).hasMatch() || policy.sha256.size() != 32
        || policy.uri.isEmpty())
        throw Error(QStringLiteral("Configuração inválida: a chave %1 deve ser OID;resumo SHA-256 "
                                   "do documento da política em hexadecimal;endereço do "
                                   "documento (\"%2\").")
                        .arg(key, setting));
    return policy;
}

SignaturePolicy SignaturePolicy::of(const SignatureSettings &settings, bool timestamped)
{
    // The key goes along only so that an error can name the setting to correct.
    return timestamped
               ? parse(settings.timestampPolicy, QStringLiteral("assinatura/politicaComCarimbo"))
               : parse(settings.policy, QStringLiteral("assinatura/politica"));
}

CadesSignature::CadesSignature(QByteArray contentDigest,
                               QByteArray signer,
                               QByteArray issuer,
                               QByteArray serial,
                               QList<QByteArray> chain,
                               SignaturePolicy policy)
    : m_issuer(std::move(issuer))
    , m_serial(std::move(serial))
{
    m_certificates.append(signer);
    for (const QByteArray &certificate : chain) {
        // A chain that repeats the signer's certificate, or one of its own, adds it once.
        if (!m_certificates.contains(certificate))
            m_certificates.append(certificate);
    }
    // ESSCertIDv2 with SHA-256, the default algorithm, which DER leaves out.
    const QByteArray issuerSerial = der::sequence(
        {der::sequence({der::contextConstructed(4, m_issuer)}), der::integerContent(m_serial)});
    const QByteArray certId = der::sequence(
        {der::octetString(QCryptographicHash::hash(signer, QCryptographicHash::Sha256)),
         issuerSerial});
    const QByteArray policyId = der::sequence(
        {der::oid(policy.oid.constData()),
         der::sequence({der::algorithm(oids::sha256), der::octetString(policy.sha256)}),
         der::sequence(
             {der::sequence({der::oid(oids::policyUriQualifier), der::ia5String(policy.uri)})})});
    // Kept under the SET tag because CMS computes the signature over that form, not over the
    // tagged form stored in the message.
    m_signedAttributes = der::setOf(
        {attribute(oids::contentType, der::oid(oids::data)),
         attribute(oids::messageDigest, der::octetString(contentDigest)),
         attribute(oids::signingCertificateV2, der::sequence({der::sequence({certId})})),
         attribute(oids::signaturePolicyIdentifier, policyId)});
}

QByteArray CadesSignature::encode(const QByteArray &signature,
                                  const QByteArray &timestampToken) const
{
    // The SET's tag becomes the [0] IMPLICIT of SignerInfo.signedAttrs.
    QByteArray signedAttrs = m_signedAttributes;
    // Only the tag byte changes, from 0x31 to 0xA0; length and content stay, so the signature
    // still matches.
    signedAttrs[0] = char(0xA0);
    QList<QByteArray> signerInfo{der::integer(1),
                                 der::sequence({m_issuer, der::integerContent(m_serial)}),
                                 der::algorithm(oids::sha256),
                                 signedAttrs,
                                 der::algorithm(oids::sha256WithRsa, true),
                                 der::octetString(signature)};
    // Unsigned attributes lie outside what is signed, so a token made from the signature value can
    // be added without invalidating it. Their tag is [1], 0xA1.
    if (!timestampToken.isEmpty()) {
        QByteArray unsignedAttrs
            = der::setOf({attribute(oids::signatureTimeStampToken, timestampToken)});
        unsignedAttrs[0] = char(0xA1);
        signerInfo.append(unsignedAttrs);
    }
    QByteArray certificates = der::setOf(m_certificates);
    // The certificates field is likewise an implicit [0] in place of the SET tag.
    certificates[0] = char(0xA0);
    // The content info holds its type and no data: the signature is detached, and the content is
    // tied to it by the digest attribute alone.
    const QByteArray signedData
        = der::sequence({der::integer(1), der::setOf({der::algorithm(oids::sha256)}),
                         der::sequence({der::oid(oids::data)}), certificates,
                         der::setOf({der::sequence(signerInfo)})});
    return der::sequence({der::oid(oids::signedData), der::contextConstructed(0, signedData)});
}

} // namespace ntr
