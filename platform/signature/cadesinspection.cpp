/*
 * Decodes a CMS signature and its timestamp token with OpenSSL and copies what they hold into
 * plain structs. inspectCades works on the single signer: it finds the certificate, judges
 * algorithms and attributes, and hands an embedded token to readTimestamp, which relies on
 * inspectTimestampToken. Input that does not decode raises no error; the fields keep their
 * defaults, and readable or an invalid time tells the caller. No certificate chain is judged here.
 * Most OpenSSL pointers are borrowed from the decoded object, so bytes are copied out while it
 * lives.
 */
#include "platform/signature/cadesinspection.h"

#include "platform/signature/cadessignature.h"
#include "platform/signature/opensslobjects_p.h"

#include <QCryptographicHash>

#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace ntr {

namespace {

// A deep copy, so the result outlives the OpenSSL object; null gives an empty array.
QByteArray bytesOf(const ASN1_STRING *string)
{
    return string ? QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(string)),
                               ASN1_STRING_length(string))
                  : QByteArray();
}

QByteArray dotted(const ASN1_OBJECT *object)
{
    char text[128];
    // The final 1 asks for the numeric form even where OpenSSL has a name for the object.
    const int size = OBJ_obj2txt(text, sizeof text, object, 1);
    return size > 0 ? QByteArray(text, size) : QByteArray();
}

/** The single value of a signed or unsigned attribute, in DER; empty when absent. */
QByteArray attributeValue(X509_ATTRIBUTE *attribute)
{
    ASN1_TYPE *value = attribute ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
    // For a SEQUENCE, OpenSSL keeps the complete encoding, tag and length included, so callers can
    // decode the returned bytes again. A value of another type comes back empty, as if absent.
    if (!value || value->type != V_ASN1_SEQUENCE)
        return {};
    return bytesOf(value->value.sequence);
}

X509_ATTRIBUTE *signedAttribute(CMS_SignerInfo *signer, const char *oid)
{
    const OpenSsl<ASN1_OBJECT, ASN1_OBJECT_free> object(OBJ_txt2obj(oid, 1));
    // The search starts after position -1, that is, at the first attribute. The attribute returned
    // still belongs to the signer and must not be freed.
    const int at = CMS_signed_get_attr_by_OBJ(signer, object.get(), -1);
    return at < 0 ? nullptr : CMS_signed_get_attr(signer, at);
}

X509_ATTRIBUTE *unsignedAttribute(CMS_SignerInfo *signer, const char *oid)
{
    const OpenSsl<ASN1_OBJECT, ASN1_OBJECT_free> object(OBJ_txt2obj(oid, 1));
    const int at = CMS_unsigned_get_attr_by_OBJ(signer, object.get(), -1);
    return at < 0 ? nullptr : CMS_unsigned_get_attr(signer, at);
}

/** SignaturePolicyId ::= SEQUENCE { OID, SEQUENCE { AlgorithmIdentifier, OCTET STRING }, ... } */
void readPolicy(const QByteArray &value, CadesFacts &facts)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(value.constData());
    long length = 0;
    int tag = 0;
    int kind = 0;
    const unsigned char *end = cursor + value.size();
    // ASN1_get_object flags an error in bit 0x80. On success it moves the cursor past the header
    // only, so the next read gets the first element inside the SEQUENCE.
    if (ASN1_get_object(&cursor, &length, &tag, &kind, end - cursor) & 0x80
        || tag != V_ASN1_SEQUENCE)
        return;
    const OpenSsl<ASN1_OBJECT, ASN1_OBJECT_free> oid(
        d2i_ASN1_OBJECT(nullptr, &cursor, end - cursor));
    if (!oid)
        return;
    // Stored before the hash is read: a policy identifier with nothing after its OID still reports
    // the OID, with an empty hash.
    facts.policyOid = dotted(oid.get());
    if (ASN1_get_object(&cursor, &length, &tag, &kind, end - cursor) & 0x80
        || tag != V_ASN1_SEQUENCE)
        return;
    // Each decode advances the cursor past what it read, so these two must follow the order of the
    // encoding.
    const OpenSsl<X509_ALGOR, X509_ALGOR_free> algorithm(
        d2i_X509_ALGOR(nullptr, &cursor, end - cursor));
    const OpenSsl<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> hash(
        d2i_ASN1_OCTET_STRING(nullptr, &cursor, end - cursor));
    if (algorithm && hash)
        facts.policyHash = bytesOf(hash.get());
}

// A missing algorithm or one outside these three gives nullopt, with which stamps() answers false.
std::optional<QCryptographicHash::Algorithm> sha2(const X509_ALGOR *algorithm)
{
    switch (algorithm ? OBJ_obj2nid(algorithm->algorithm) : NID_undef) {
    case NID_sha256:
        return QCryptographicHash::Sha256;
    case NID_sha384:
        return QCryptographicHash::Sha384;
    case NID_sha512:
        return QCryptographicHash::Sha512;
    default:
        return std::nullopt;
    }
}

// Copies the token's facts over only when its time could be read; otherwise the raw token stays as
// the sole trace of it.
void readTimestamp(CadesFacts &facts)
{
    const TimestampTokenFacts token = inspectTimestampToken(facts.timestampToken);
    if (!token.time.isValid())
        return;
    facts.timestampTime = token.time;
    // A signature timestamp covers the signature value, so facts.signatureValue must be filled
    // before this runs.
    facts.timestampForThisSignature = token.stamps({facts.signatureValue});
    facts.timestampAuthority = token.authority;
    facts.timestampCertificate = token.authorityCertificate;
    facts.timestampCertificates = token.certificates;
}

} // namespace

bool TimestampTokenFacts::stamps(std::initializer_list<QByteArrayView> parts) const
{
    if (!sealed || !imprintAlgorithm)
        return false;
    QCryptographicHash digest(*imprintAlgorithm);
    // The parts are digested one after another, as if joined, so data held in pieces need not be
    // copied together: "ab" and "c" give the digest of "abc".
    for (const QByteArrayView part : parts)
        digest.addData(part);
    return imprint == digest.result();
}

TimestampTokenFacts inspectTimestampToken(const QByteArray &bytes)
{
    TimestampTokenFacts facts;
    const auto *cursor = reinterpret_cast<const unsigned char *>(bytes.constData());
    const OpenSsl<PKCS7, PKCS7_free> token(d2i_PKCS7(nullptr, &cursor, bytes.size()));
    const OpenSsl<TS_TST_INFO, TS_TST_INFO_free> info(token ? PKCS7_to_TS_TST_INFO(token.get())
                                                            : nullptr);
    // Covers both failures, bytes that are no PKCS7 and a PKCS7 whose content is no TSTInfo, since
    // the second decode is skipped after the first fails.
    if (!info)
        return facts;
    facts.time = asn1Time(TS_TST_INFO_get_time(info.get()));
    TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(info.get());
    facts.imprint = bytesOf(TS_MSG_IMPRINT_get_msg(imprint));
    facts.imprintAlgorithm = sha2(TS_MSG_IMPRINT_get_algo(imprint));
    // The token's own seal, by the certificate it carries; whether that authority is to be
    // trusted is a question of its chain, which the verifier asks as it asks a signer's.
    const OpenSsl<X509_STORE, X509_STORE_free> noRoots(X509_STORE_new());
    // With PKCS7_NOVERIFY the chain is not checked, so an empty store is enough. True means only
    // that the signature matches the content under a certificate in the token.
    facts.sealed
        = PKCS7_verify(token.get(), nullptr, noRoots.get(), nullptr, nullptr, PKCS7_NOVERIFY) == 1;
    STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(token.get());
    STACK_OF(X509) *certificates = token->d.sign ? token->d.sign->cert : nullptr;
    // A token may leave its certificates out; the authority then stays unnamed.
    if (signers && sk_PKCS7_SIGNER_INFO_num(signers) > 0 && certificates) {
        PKCS7_ISSUER_AND_SERIAL *id = sk_PKCS7_SIGNER_INFO_value(signers, 0)->issuer_and_serial;
        for (int i = 0; i < sk_X509_num(certificates); ++i) {
            X509 *certificate = sk_X509_value(certificates, i);
            facts.certificates.append(derOf(certificate, i2d_X509));
            // Issuer and serial together identify the certificate that sealed the token. The
            // others are listed as well, but only the match names the authority.
            if (X509_NAME_cmp(X509_get_issuer_name(certificate), id->issuer) == 0
                && ASN1_INTEGER_cmp(X509_get0_serialNumber(certificate), id->serial) == 0) {
                facts.authority = commonNameOf(certificate);
                facts.authorityCertificate = facts.certificates.constLast();
            }
        }
    }
    return facts;
}

CadesFacts inspectCades(const QByteArray &cms)
{
    CadesFacts facts;
    const auto *cursor = reinterpret_cast<const unsigned char *>(cms.constData());
    // Decoding leaves the cursor just past the structure. The DER comparison below uses it to
    // leave out bytes that follow, such as the zeros that pad a signature in a PDF.
    const OpenSsl<CMS_ContentInfo, CMS_ContentInfo_free> content(
        d2i_CMS_ContentInfo(nullptr, &cursor, cms.size()));
    STACK_OF(CMS_SignerInfo) *signers = content ? CMS_get0_SignerInfos(content.get()) : nullptr;
    // The facts describe one signer, so a CMS with none or with several is reported as not
    // readable.
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1)
        return facts;
    facts.readable = true;
    // OpenSSL writes DER: the same bytes back mean the signature was DER.
    facts.der = derOf(content.get(), i2d_CMS_ContentInfo)
                == cms.left(cursor - reinterpret_cast<const unsigned char *>(cms.constData()));
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(signers, 0);

    // This call hands over a stack with its own references, released below. It is null when the
    // CMS carries no certificates; the count is then -1 and the loop does not run.
    STACK_OF(X509) *certificates = CMS_get1_certs(content.get());
    X509 *signerCertificate = nullptr;
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509 *certificate = sk_X509_value(certificates, i);
        facts.certificates.append(derOf(certificate, i2d_X509));
        if (CMS_SignerInfo_cert_cmp(signer, certificate) == 0)
            signerCertificate = certificate;
    }
    if (signerCertificate) {
        facts.signerCertificate = derOf(signerCertificate, i2d_X509);
        EVP_PKEY *key = X509_get0_pubkey(signerCertificate);
        facts.keyBits = key ? EVP_PKEY_bits(key) : 0;
        X509_ALGOR *digest = nullptr;
        X509_ALGOR *signature = nullptr;
        CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, &signature);
        const int signatureNid = signature ? OBJ_obj2nid(signature->algorithm) : NID_undef;
        // Producers may name the signature algorithm with its digest or as plain RSA, the digest
        // standing apart; both count if the key is RSA. RSA with a SHA-512 digest gives false.
        facts.sha256WithRsa
            = digest && OBJ_obj2nid(digest->algorithm) == NID_sha256
              && (signatureNid == NID_sha256WithRSAEncryption || signatureNid == NID_rsaEncryption)
              && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
        // SigningCertificateV2 ::= SEQUENCE { SEQUENCE OF ESSCertIDv2 }; the first names the
        // signer by the SHA-256 of its certificate.
        const QByteArray v2 = attributeValue(signedAttribute(signer, oids::signingCertificateV2));
        const auto *v2Cursor = reinterpret_cast<const unsigned char *>(v2.constData());
        const OpenSsl<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free> essV2(
            d2i_ESS_SIGNING_CERT_V2(nullptr, &v2Cursor, v2.size()));
        // OpenSSL's check expects the signer first in a list of certificates, so a list of that
        // one is built. An absent attribute decodes to null and leaves the fact false.
        STACK_OF(X509) *signerFirst = sk_X509_new_null();
        sk_X509_push(signerFirst, signerCertificate);
        facts.signingCertificateV2
            = essV2 && OSSL_ESS_check_signing_certs(nullptr, essV2.get(), signerFirst, 1) > 0;
        // Frees the list alone; the certificate in it still belongs to certificates.
        sk_X509_free(signerFirst);
    }
    // signerCertificate points into this stack, so nothing may use it from here on.
    sk_X509_pop_free(certificates, X509_free);

    // Only presence matters. attributeValue would not do, as a time is not a SEQUENCE and would
    // come back empty.
    facts.signingTime = signedAttribute(signer, oids::signingTime) != nullptr;
    readPolicy(attributeValue(signedAttribute(signer, oids::signaturePolicyIdentifier)), facts);
    facts.signatureValue = bytesOf(CMS_SignerInfo_get0_signature(signer));
    facts.timestampToken = attributeValue(unsignedAttribute(signer, oids::signatureTimeStampToken));
    if (!facts.timestampToken.isEmpty())
        readTimestamp(facts);
    return facts;
}

} // namespace ntr
