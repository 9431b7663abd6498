/*
 * Decides whether a signer's or time-stamping authority's certificate led to an accepted root at a
 * given past moment, and whether it or an issuer below that root had been revoked by then. Both
 * public checks parse the leaf and hand it to one shared routine, which lets OpenSSL build and
 * verify the chain and then walks it from the leaf upwards. Revocation evidence comes from the
 * document's own store first and from the network when the store has none that fits the time. The
 * first failure ends the walk and leaves its reason in the status, while the revocation text tells
 * where the answers came from.
 */
#include "platform/signature/chainverification.h"

#include "platform/core/errors.h"
#include "platform/signature/opensslobjects_p.h"
#include "platform/signature/revocationdata.h"

#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <pk11pub.h>

#include <QStringList>

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace ntr {

namespace {

/**
 * Whether evidence tells of the certificate at when: issued after it, or current then. The
 * authorities' clocks may differ from the time-stamping authority's by some minutes.
 */
bool speaksOf(const RevocationEvidence &evidence, const QDateTime &when)
{
    // With when at 12:00, evidence issued at 11:52 passes the next test, since 11:52 plus ten
    // minutes is 12:02; evidence from 11:45 must instead still be current at 12:00.
    constexpr qint64 kClockSkewSeconds = 10 * 60;
    if (!evidence.thisUpdate.isValid())
        return false;
    if (evidence.thisUpdate.addSecs(kClockSkewSeconds) >= when)
        return true;
    // Evidence without a nextUpdate has no end to its validity, so it counts for any later moment.
    return evidence.thisUpdate <= when
           && (!evidence.nextUpdate.isValid() || when <= evidence.nextUpdate);
}

// A revocation dated after when does not count, so a signature made before it stands. One with no
// date counts for any moment.
bool revokedBy(const RevocationEvidence &evidence, const QDateTime &when)
{
    return evidence.revoked && (!evidence.revokedAt.isValid() || evidence.revokedAt <= when);
}

/** What store's data say of certificate at when; nothing when none of them speaks of it. */
std::optional<RevocationEvidence> fromStore(const DocumentSecurityStore &store,
                                            X509 *certificate,
                                            X509 *issuer,
                                            const QDateTime &when)
{
    // OCSP responses are tried before CRLs and the first evidence that fits the time is returned,
    // even if a later entry says otherwise. An entry that yields no evidence or misses the time is
    // passed over.
    for (const QByteArray &response : store.ocspResponses) {
        const std::optional<RevocationEvidence> evidence
            = ocspEvidence(response, certificate, issuer);
        if (evidence && speaksOf(*evidence, when))
            return evidence;
    }
    for (const QByteArray &crl : store.crls) {
        const std::optional<RevocationEvidence> evidence = crlEvidence(crl, certificate, issuer);
        if (evidence && speaksOf(*evidence, when))
            return evidence;
    }
    return std::nullopt;
}

// Turns an X509_V_ERR_* code into a clause without a final full stop. Codes not listed share the
// text about not reaching an authority, worded for the kind of anchors in use.
QString chainFault(int error, bool systemStore)
{
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("o certificado não era válido na data da assinatura");
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return QStringLiteral("a cadeia do certificado está adulterada");
    // The text can name time-stamping because that is the one purpose a caller here asks chainOf
    // to check.
    case X509_V_ERR_INVALID_PURPOSE:
        return QStringLiteral("o certificado não é de carimbo do tempo");
    default:
        return systemStore ? QStringLiteral("a cadeia do certificado não chega a uma autoridade "
                                            "confiável do sistema")
                           : QStringLiteral("a cadeia do certificado não chega a uma autoridade "
                                            "confiável do banco NSS");
    }
}

/** The message of error without its final full stop, to go inside a sentence. */
QString clause(const Error &error)
{
    QString text = error.message();
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

TrustAnchors nssTrustAnchors()
{
    TrustAnchors anchors;
    // Set before the early return, so that a closed database gives an empty set of anchors instead
    // of falling back to the system's store.
    anchors.systemStore = false;
    if (!NSS_IsInitialized())
        return anchors;
    CERTCertList *list = PK11_ListCerts(PK11CertListAll, nullptr);
    for (CERTCertListNode *node = list ? CERT_LIST_HEAD(list) : nullptr;
         list && !CERT_LIST_END(node, list); node = CERT_LIST_NEXT(node)) {
        CERTCertTrust trust;
        if (CERT_GetCertTrust(node->cert, &trust) != SECSuccess)
            continue;
        // Being a trusted CA for any one of the three uses (SSL, e-mail or object signing) is
        // enough to become an anchor. The DER bytes are copied, so they outlive the list destroyed
        // below.
        const unsigned int flags = trust.sslFlags | trust.emailFlags | trust.objectSigningFlags;
        if (flags & CERTDB_TRUSTED_CA)
            anchors.certificates.append(
                QByteArray(reinterpret_cast<const char *>(node->cert->derCert.data),
                           int(node->cert->derCert.len)));
    }
    if (list)
        CERT_DestroyCertList(list);
    return anchors;
}

namespace {

/**
 * The chain of leaf through carried and store's certificates to anchors at when, for purpose
 * (an X509_PURPOSE_*, 0 for any), and the revocation of each certificate of it.
 */
ChainCheck chainOf(const Certificate &leaf,
                   const QList<QByteArray> &carried,
                   int purpose,
                   const TrustAnchors &anchors,
                   const QDateTime &when,
                   const DocumentSecurityStore &store)
{
    ChainCheck check;
    const OpenSsl<X509_STORE, X509_STORE_free> roots(X509_STORE_new());
    if (anchors.systemStore)
        X509_STORE_set_default_paths(roots.get());
    // The store takes its own reference to each certificate added, so anchor may be freed at the
    // end of its turn. Anchors that do not parse are skipped.
    for (const QByteArray &der : anchors.certificates) {
        if (const Certificate anchor = certificateFrom(der))
            X509_STORE_add_cert(roots.get(), anchor.get());
    }
    // These certificates help to build the path but cannot end it. The stack owns what release()
    // hands over, and the context merely borrows the stack, so it is freed by hand below.
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    for (const QList<QByteArray> &list : {carried, store.certificates}) {
        for (const QByteArray &der : list) {
            if (X509 *certificate = certificateFrom(der).release())
                sk_X509_push(untrusted, certificate);
        }
    }
    const OpenSsl<X509_STORE_CTX, X509_STORE_CTX_free> context(X509_STORE_CTX_new());
    X509_STORE_CTX_init(context.get(), roots.get(), leaf.get(), untrusted);
    // Validity is judged at when instead of now, so a certificate that has expired since the
    // signature still passes.
    X509_STORE_CTX_set_time(context.get(), 0, time_t(when.toSecsSinceEpoch()));
    if (purpose)
        X509_STORE_CTX_set_purpose(context.get(), purpose);
    const bool chained = X509_verify_cert(context.get()) == 1;
    // The get1 form returns a chain with its own references, which must be freed here; it stays
    // null when verification failed.
    STACK_OF(X509) *chain = chained ? X509_STORE_CTX_get1_chain(context.get()) : nullptr;
    if (!chained)
        check.status = chainFault(X509_STORE_CTX_get_error(context.get()), anchors.systemStore);

    bool inFile = false;
    QStringList online;
    QStringList unchecked;
    check.trusted = chained;
    // The chain runs from leaf to anchor with each issuer right after its certificate. With three
    // certificates i takes 0 and 1, so the anchor serves as issuer but is not checked itself; a
    // chain of one asks nothing.
    for (int i = 0; chain && check.trusted && i + 1 < sk_X509_num(chain); ++i) {
        X509 *certificate = sk_X509_value(chain, i);
        X509 *issuer = sk_X509_value(chain, i + 1);
        const QString name = commonNameOf(certificate);
        std::optional<RevocationEvidence> evidence = fromStore(store, certificate, issuer, when);
        inFile = inFile || evidence.has_value();
        // The network is asked just for this certificate, and a failed query rejects the chain: an
        // unknown status is not taken for a good one. An empty answer without an error leaves the
        // chain accepted and lists the name as unchecked.
        if (!evidence) {
            try {
                evidence = fetchRevocationEvidence(certificate, issuer);
            } catch (const Error &error) {
                check.trusted = false;
                check.status = QStringLiteral("não foi possível saber se o certificado de %1 foi "
                                              "revogado (%2)")
                                   .arg(name, clause(error));
                break;
            }
            (evidence ? online : unchecked).append(name);
        }
        // Clearing trusted also ends the loop through its condition, so issuers further up are not
        // queried.
        if (evidence && revokedBy(*evidence, when)) {
            check.trusted = false;
            check.status = QStringLiteral("o certificado de %1 foi revogado em %2")
                               .arg(name, evidence->revokedAt.toLocalTime().toString(
                                              QStringLiteral("dd/MM/yyyy HH:mm")));
        }
    }
    // Freeing a null stack does nothing, so this also holds when no chain was built.
    sk_X509_pop_free(chain, X509_free);
    sk_X509_pop_free(untrusted, X509_free);

    // One clause per kind of source, joined by semicolons: a leaf settled by the store and an
    // issuer asked online give two. With none, as when the chain failed, the text says it was not
    // verified.
    QStringList sources;
    if (inFile)
        sources.append(QStringLiteral("pelos dados de validação do próprio arquivo"));
    if (!online.isEmpty())
        sources.append(QStringLiteral("consultada na rede agora para %1 (o arquivo não traz "
                                      "dados de validação deles)")
                           .arg(online.join(QStringLiteral(", "))));
    if (!unchecked.isEmpty())
        sources.append(QStringLiteral("não verificada para %1 (o certificado não indica onde "
                                      "consultar)")
                           .arg(unchecked.join(QStringLiteral(", "))));
    check.revocation
        = sources.isEmpty() ? QStringLiteral("não verificada") : sources.join(QStringLiteral("; "));
    return check;
}

} // namespace

ChainCheck checkChain(const CadesFacts &facts,
                      const TrustAnchors &anchors,
                      const QDateTime &when,
                      const DocumentSecurityStore &store)
{
    const Certificate signer = certificateFrom(facts.signerCertificate);
    if (!signer)
        return {false, QStringLiteral("a assinatura não traz o certificado de quem assinou"),
                QStringLiteral("não verificada")};
    // Purpose 0 leaves the certificate's intended use unchecked.
    return chainOf(signer, facts.certificates, 0, anchors, when, store);
}

ChainCheck checkTimestampChain(const QByteArray &authorityCertificate,
                               const QList<QByteArray> &certificates,
                               const TrustAnchors &anchors,
                               const QDateTime &stamped,
                               const DocumentSecurityStore &store)
{
    const Certificate authority = certificateFrom(authorityCertificate);
    if (!authority)
        return {false, QStringLiteral("o carimbo não traz o certificado da autoridade"),
                QStringLiteral("não verificada")};
    // The purpose makes OpenSSL refuse an authority whose certificate is not meant for
    // time-stamping.
    return chainOf(authority, certificates, X509_PURPOSE_TIMESTAMP_SIGN, anchors, stamped, store);
}

} // namespace ntr
