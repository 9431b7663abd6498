/*
 * Finds out whether certificates are revoked, from OCSP responses or CRLs, either fetched now or
 * already at hand. Both ways share the same steps: decode the bytes, check that the issuer vouches
 * for them, then look the certificate up. The fetching helpers throw when an answer is
 * unacceptable, while the evidence functions return nothing. A revoked status is an acceptable
 * answer to all of them; fetchValidationData alone turns it into an Error.
 */
#include "platform/signature/revocationdata.h"

#include "platform/core/errors.h"
#include "platform/signature/httpfetch.h"
#include "platform/signature/opensslobjects_p.h"

#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <vector>

namespace ntr {

namespace {

Error revoked(X509 *certificate)
{
    return Error(QStringLiteral("O certificado de %1 foi revogado; não é possível assinar com "
                                "ele.")
                     .arg(commonNameOf(certificate)));
}

Error refusedAnswer(X509 *certificate, const QString &service, const QString &why)
{
    return Error(QStringLiteral("A consulta de revogação do certificado de %1 em %2 não foi "
                                "aceita: %3.")
                     .arg(commonNameOf(certificate), service, why));
}

/** The first URI of the certificate's CRL distribution points; empty when none. */
QString crlAddress(X509 *certificate)
{
    // X509_get_ext_d2i returns a decoded copy that the caller owns, or null when the extension is
    // missing; hence the test of points in the loop and the free at the end.
    auto *points = static_cast<CRL_DIST_POINTS *>(
        X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr));
    QString address;
    for (int i = 0; points && i < sk_DIST_POINT_num(points) && address.isEmpty(); ++i) {
        DIST_POINT_NAME *name = sk_DIST_POINT_value(points, i)->distpoint;
        // Type 0 is a full name, a list that can hold URIs; the other form is a name relative to
        // the CRL's issuer and gives no address.
        if (!name || name->type != 0)
            continue;
        for (int k = 0; k < sk_GENERAL_NAME_num(name->name.fullname) && address.isEmpty(); ++k) {
            GENERAL_NAME *general = sk_GENERAL_NAME_value(name->name.fullname, k);
            if (general->type == GEN_URI)
                address = QString::fromLatin1(
                    reinterpret_cast<const char *>(ASN1_STRING_get0_data(general->d.ia5)),
                    ASN1_STRING_length(general->d.ia5));
        }
    }
    CRL_DIST_POINTS_free(points);
    return address;
}

/** The first OCSP responder of the certificate's authority information; empty when none. */
QString ocspAddress(X509 *certificate)
{
    // Null when the certificate names no responder; the count of a null stack is -1, so the
    // address then stays empty.
    STACK_OF(OPENSSL_STRING) *addresses = X509_get1_ocsp(certificate);
    const QString address = sk_OPENSSL_STRING_num(addresses) > 0
                                ? QString::fromLatin1(sk_OPENSSL_STRING_value(addresses, 0))
                                : QString();
    X509_email_free(addresses);
    return address;
}

bool signedByIssuer(OCSP_BASICRESP *basic, X509 *issuer)
{
    // Signed by the issuer itself or by a responder it delegated to.
    const OpenSsl<X509_STORE, X509_STORE_free> store(X509_STORE_new());
    // The issuer is the only trust anchor in the store, so the certificate of a delegated
    // responder must chain to it.
    X509_STORE_add_cert(store.get(), issuer);
    STACK_OF(X509) *issuerOnly = sk_X509_new_null();
    sk_X509_push(issuerOnly, issuer);
    // OCSP_TRUSTOTHER accepts the issuer itself as signer without a chain check of its own.
    // OCSP_PARTIAL_CHAIN lets the chain end in an issuer that is an intermediate; without it a
    // self-signed root would be needed.
    const int verified
        = OCSP_basic_verify(basic, issuerOnly, store.get(), OCSP_TRUSTOTHER | OCSP_PARTIAL_CHAIN);
    // Frees the stack alone: the issuer was pushed without taking a reference and still belongs to
    // the caller.
    sk_X509_free(issuerOnly);
    return verified == 1;
}

/** The basic response of a successful OCSP answer; null for any other. */
OpenSsl<OCSP_BASICRESP, OCSP_BASICRESP_free> successfulBasic(const QByteArray &answer)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(answer.constData());
    const OpenSsl<OCSP_RESPONSE, OCSP_RESPONSE_free> response(
        d2i_OCSP_RESPONSE(nullptr, &cursor, answer.size()));
    if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return nullptr;
    return OpenSsl<OCSP_BASICRESP, OCSP_BASICRESP_free>(OCSP_response_get1_basic(response.get()));
}

/** The good or revoked status basic gives of certificate; nothing when it gives none. */
std::optional<RevocationEvidence> statusIn(OCSP_BASICRESP *basic, X509 *certificate, X509 *issuer)
{
    // Responders name a certificate by the SHA-1 of its issuer's name and key, some by SHA-256.
    for (const EVP_MD *digest : {EVP_sha1(), EVP_sha256()}) {
        const OpenSsl<OCSP_CERTID, OCSP_CERTID_free> id(
            OCSP_cert_to_id(digest, certificate, issuer));
        int status = -1;
        int reason = 0;
        ASN1_GENERALIZEDTIME *revokedAt = nullptr;
        ASN1_GENERALIZEDTIME *thisUpdate = nullptr;
        ASN1_GENERALIZEDTIME *nextUpdate = nullptr;
        // A certificate the response does not name and one it reports as unknown are treated
        // alike: the next digest is tried, and after both the caller gets nothing.
        if (OCSP_resp_find_status(basic, id.get(), &status, &reason, &revokedAt, &thisUpdate,
                                  &nextUpdate)
                != 1
            || status == V_OCSP_CERTSTATUS_UNKNOWN)
            continue;
        RevocationEvidence evidence;
        evidence.revoked = status == V_OCSP_CERTSTATUS_REVOKED;
        evidence.revokedAt = asn1Time(revokedAt);
        evidence.thisUpdate = asn1Time(thisUpdate);
        evidence.nextUpdate = asn1Time(nextUpdate);
        return evidence;
    }
    return std::nullopt;
}

/** The responder's checked answer about certificate, asked now with a nonce. */
QByteArray askResponder(X509 *certificate, X509 *issuer, const QString &address)
{
    const QString service = QStringLiteral("o serviço OCSP %1").arg(address);
    // Not wrapped in an owner, because OCSP_request_add0_id hands it over to the request, which
    // frees it; an owner here would free it twice.
    OCSP_CERTID *id = OCSP_cert_to_id(EVP_sha1(), certificate, issuer);
    const OpenSsl<OCSP_REQUEST, OCSP_REQUEST_free> request(OCSP_REQUEST_new());
    OCSP_request_add0_id(request.get(), id);
    // A null value with length -1 makes OpenSSL generate a random nonce of its default length.
    OCSP_request_add1_nonce(request.get(), nullptr, -1);
    const QByteArray answer
        = httpFetch(QStringLiteral("O serviço OCSP"), address, "application/ocsp-request",
                    derOf(request.get(), i2d_OCSP_REQUEST));
    const OpenSsl<OCSP_BASICRESP, OCSP_BASICRESP_free> basic = successfulBasic(answer);
    if (!basic)
        throw refusedAnswer(certificate, service, QStringLiteral("a resposta não é de sucesso"));
    // Only 1 means that request and response carry the same nonce. A response without one gives -1
    // and is refused like one with a different nonce, so an older answer sent again does not pass.
    if (OCSP_check_nonce(request.get(), basic.get()) != 1)
        throw refusedAnswer(certificate, service, QStringLiteral("a resposta não é a este pedido"));
    if (!signedByIssuer(basic.get(), issuer))
        throw refusedAnswer(certificate, service,
                            QStringLiteral("a resposta não foi assinada pela autoridade do "
                                           "certificado"));
    // Asks only that there is a status. A revoked certificate passes here, and the caller reads
    // the status from the returned bytes.
    if (!statusIn(basic.get(), certificate, issuer))
        throw refusedAnswer(certificate, service,
                            QStringLiteral("a resposta não fala deste certificado ou o serviço "
                                           "não o conhece"));
    return answer;
}

/** The CRL, when issuer signed it. */
OpenSsl<X509_CRL, X509_CRL_free> issuersCrl(const QByteArray &der, X509 *issuer)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    OpenSsl<X509_CRL, X509_CRL_free> crl(d2i_X509_CRL(nullptr, &cursor, der.size()));
    // The name comparison rejects another authority's list before its signature is tried; the
    // signature then proves that the holder of the issuer's key made it.
    if (!crl || X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuer)) != 0
        || X509_CRL_verify(crl.get(), X509_get0_pubkey(issuer)) != 1)
        return nullptr;
    return crl;
}

/** The CRL at address, checked to be the issuer's. */
QByteArray downloadCrl(X509 *certificate, X509 *issuer, const QString &address)
{
    const QByteArray answer = httpFetch(QStringLiteral("A lista de revogação"), address);
    // Bytes that are no CRL at all end here too, since issuersCrl gives null for them as for
    // another authority's list.
    if (!issuersCrl(answer, issuer))
        throw refusedAnswer(certificate, QStringLiteral("a lista de revogação %1").arg(address),
                            QStringLiteral("a lista não é da autoridade do certificado"));
    return answer;
}

} // namespace

PdfValidationData fetchValidationData(const QList<QByteArray> &chain)
{
    PdfValidationData data;
    data.certificates = chain;
    std::vector<Certificate> certificates;
    // All are decoded before the loop below, which keeps raw pointers to issuers inside this
    // vector; it must not grow after that.
    for (const QByteArray &der : chain)
        certificates.push_back(certificateFrom(der));
    for (const Certificate &certificate : certificates) {
        // A certificate that issued itself is the root, which has no authority above it to ask.
        // For a chain of signer, intermediate and root, two answers are fetched: one for the
        // signer and one for the intermediate.
        if (!certificate || X509_check_issued(certificate.get(), certificate.get()) == X509_V_OK)
            continue;
        X509 *issuer = nullptr;
        for (const Certificate &candidate : certificates) {
            // X509_check_issued compares names, key identifiers and key usage, not the signature.
            // The search does not stop at a match, so the last one in the chain is used.
            if (candidate && X509_check_issued(candidate.get(), certificate.get()) == X509_V_OK)
                issuer = candidate.get();
        }
        if (!issuer)
            throw Error(QStringLiteral("A cadeia do certificado de %1 está incompleta: falta a "
                                       "autoridade que o emitiu.")
                            .arg(commonNameOf(certificate.get())));
        std::optional<RevocationEvidence> evidence;
        // The CRL is consulted only when no responder is named: a responder that fails or gives an
        // unacceptable answer throws and does not fall back to the CRL.
        if (const QString ocsp = ocspAddress(certificate.get()); !ocsp.isEmpty()) {
            data.ocspResponses.append(askResponder(certificate.get(), issuer, ocsp));
            // Reads the status back from the stored bytes, since askResponder returns the answer
            // and not what it says.
            evidence = ocspEvidence(data.ocspResponses.constLast(), certificate.get(), issuer);
        } else if (const QString crl = crlAddress(certificate.get()); !crl.isEmpty()) {
            data.crls.append(downloadCrl(certificate.get(), issuer, crl));
            evidence = crlEvidence(data.crls.constLast(), certificate.get(), issuer);
        } else {
            throw Error(QStringLiteral("O certificado de %1 não indica onde consultar se foi "
                                       "revogado (OCSP ou LCR); os dados de validação "
                                       "(assinatura/dadosDeValidacao) não podem ser obtidos.")
                            .arg(commonNameOf(certificate.get())));
        }
        if (evidence && evidence->revoked)
            throw revoked(certificate.get());
    }
    return data;
}

std::optional<RevocationEvidence>
ocspEvidence(const QByteArray &response, X509 *certificate, X509 *issuer)
{
    // Works from the bytes alone, without the request, so no nonce is compared here; askResponder
    // does that for answers fetched now.
    const OpenSsl<OCSP_BASICRESP, OCSP_BASICRESP_free> basic = successfulBasic(response);
    if (!basic || !signedByIssuer(basic.get(), issuer))
        return std::nullopt;
    return statusIn(basic.get(), certificate, issuer);
}

std::optional<RevocationEvidence>
crlEvidence(const QByteArray &der, X509 *certificate, X509 *issuer)
{
    const OpenSsl<X509_CRL, X509_CRL_free> crl = issuersCrl(der, issuer);
    if (!crl)
        return std::nullopt;
    RevocationEvidence evidence;
    evidence.thisUpdate = asn1Time(X509_CRL_get0_lastUpdate(crl.get()));
    evidence.nextUpdate = asn1Time(X509_CRL_get0_nextUpdate(crl.get()));
    X509_REVOKED *entry = nullptr;
    // Absence from the list leaves revoked false. Only 1 is a revocation: an entry marked as
    // removed from the CRL gives 2 and counts as not revoked. The entry points into crl, so its
    // date is copied out before crl is freed.
    if (X509_CRL_get0_by_cert(crl.get(), &entry, certificate) == 1) {
        evidence.revoked = true;
        evidence.revokedAt = asn1Time(X509_REVOKED_get0_revocationDate(entry));
    }
    return evidence;
}

std::optional<RevocationEvidence> fetchRevocationEvidence(X509 *certificate, X509 *issuer)
{
    // The same preference as in fetchValidationData, but a revoked certificate is returned as
    // evidence instead of thrown, so that the caller can weigh the date.
    if (const QString ocsp = ocspAddress(certificate); !ocsp.isEmpty())
        return ocspEvidence(askResponder(certificate, issuer, ocsp), certificate, issuer);
    if (const QString crl = crlAddress(certificate); !crl.isEmpty())
        return crlEvidence(downloadCrl(certificate, issuer, crl), certificate, issuer);
    return std::nullopt;
}

} // namespace ntr
