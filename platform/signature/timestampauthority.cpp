/*
 * Obtains a time-stamp token over the SHA-256 of some bytes and gives it back only once the reply
 * has been checked. stamp() builds a request around the digest and a random nonce, posts it
 * through httpFetch(), then tests the reply from the outside in: does it parse, was it granted,
 * does it carry the same digest and nonce, does its signature chain to the chosen store. A failed
 * check throws, so no token is returned from a doubtful reply. The object holds only its two
 * settings, and stamp() changes neither.
 */
#include "platform/signature/timestampauthority.h"

#include "platform/core/errors.h"
#include "platform/signature/httpfetch.h"
#include "platform/signature/opensslobjects_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <openssl/rand.h>
#include <openssl/ts.h>

namespace ntr {

namespace {

const QString kService = QStringLiteral("A autoridade de carimbo do tempo");

Error untrusted(const QString &url, const QString &why)
{
    return Error(QStringLiteral("O carimbo do tempo de %1 não foi aceito: %2. A assinatura não "
                                "foi gravada.")
                     .arg(url, why));
}

} // namespace

TimestampAuthority::TimestampAuthority(QString url, QString caFile)
    : m_url(std::move(url))
    , m_caFile(std::move(caFile))
{}

QByteArray TimestampAuthority::stamp(const QByteArray &data) const
{
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    unsigned char nonceBytes[8];
    RAND_bytes(nonceBytes, sizeof nonceBytes);
    // Clearing the top bit keeps the DER INTEGER within eight bytes: a leading 0xFF becomes 0x7F,
    // where 0xFF would need an extra zero byte in front to stay positive.
    nonceBytes[0] &= 0x7F;
    const OpenSsl<BIGNUM, BN_free> nonceNumber(BN_bin2bn(nonceBytes, sizeof nonceBytes, nullptr));
    const OpenSsl<ASN1_INTEGER, ASN1_INTEGER_free> nonce(
        BN_to_ASN1_INTEGER(nonceNumber.get(), nullptr));

    const OpenSsl<TS_REQ, TS_REQ_free> request(TS_REQ_new());
    const OpenSsl<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free> imprint(TS_MSG_IMPRINT_new());
    const OpenSsl<X509_ALGOR, X509_ALGOR_free> algorithm(X509_ALGOR_new());
    X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    // OpenSSL's setters for the imprint and the request copy what they are given, so the local
    // owners still free their own objects. It also fixes the order: the imprint must be complete
    // before the request copies it.
    TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get());
    TS_MSG_IMPRINT_set_msg(
        imprint.get(), reinterpret_cast<unsigned char *>(const_cast<char *>(digest.constData())),
        int(digest.size()));
    TS_REQ_set_version(request.get(), 1);
    TS_REQ_set_msg_imprint(request.get(), imprint.get());
    TS_REQ_set_nonce(request.get(), nonce.get());
    // Asks for the signing certificate inside the token, which the signature check below needs to
    // find the signer.
    TS_REQ_set_cert_req(request.get(), 1);

    const QByteArray reply = httpFetch(kService, m_url, "application/timestamp-query",
                                       derOf(request.get(), i2d_TS_REQ));
    // d2i_TS_RESP moves the pointer it is given, hence a cursor apart from the reply.
    const auto *cursor = reinterpret_cast<const unsigned char *>(reply.constData());
    const OpenSsl<TS_RESP, TS_RESP_free> response(d2i_TS_RESP(nullptr, &cursor, reply.size()));
    if (!response)
        throw untrusted(m_url, QStringLiteral("a resposta não é um carimbo do tempo"));
    TS_STATUS_INFO *status = TS_RESP_get_status_info(response.get());
    const long granted = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status));
    // 0 is granted and 1 is granted with modifications; the other status values mean that no token
    // was issued.
    if (granted != 0 && granted != 1)
        throw Error(QStringLiteral("A autoridade de carimbo do tempo (%1) recusou o pedido "
                                   "(situação %2). A assinatura não foi gravada.")
                        .arg(m_url)
                        .arg(granted));

    TS_TST_INFO *info = TS_RESP_get_tst_info(response.get());
    // A reply without a token leaves info null, which carries through to a null digest and throws
    // below. The nonce can therefore be read from info without another test.
    TS_MSG_IMPRINT *answered = info ? TS_TST_INFO_get_msg_imprint(info) : nullptr;
    const ASN1_STRING *answeredDigest = answered ? TS_MSG_IMPRINT_get_msg(answered) : nullptr;
    if (!answeredDigest
        || QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(answeredDigest)),
                      ASN1_STRING_length(answeredDigest))
               != digest)
        throw untrusted(m_url, QStringLiteral("a autoridade respondeu para outro resumo"));
    const ASN1_INTEGER *answeredNonce = TS_TST_INFO_get_nonce(info);
    if (!answeredNonce || ASN1_INTEGER_cmp(answeredNonce, nonce.get()) != 0)
        throw untrusted(m_url, QStringLiteral("a resposta não é a este pedido"));

    const OpenSsl<X509_STORE, X509_STORE_free> store(X509_STORE_new());
    const QByteArray ca = QFile::encodeName(m_caFile);
    // Tested apart from the loading, so that the message can name the file.
    if (!m_caFile.isEmpty() && !QFileInfo(m_caFile).isReadable())
        throw untrusted(m_url, QStringLiteral("o certificado da autoridade certificadora '%1' "
                                              "(assinatura/caCarimbo) não pode ser lido")
                                   .arg(m_caFile));
    if (m_caFile.isEmpty() ? X509_STORE_set_default_paths(store.get()) != 1
                           : X509_STORE_load_file(store.get(), ca.constData()) != 1)
        throw untrusted(m_url, QStringLiteral("as autoridades confiáveis não puderam ser lidas"));
    TS_VERIFY_CTX *context = TS_VERIFY_CTX_new();
    const OpenSsl<TS_VERIFY_CTX, TS_VERIFY_CTX_free> owned(context);
    TS_VERIFY_CTX_set_flags(context, TS_VFY_VERSION | TS_VFY_SIGNATURE);
    // The context takes over one reference to the store and frees it, while the local owner frees
    // its own; the extra reference keeps the two from releasing the same one.
    TS_VERIFY_CTX_set_store(context, X509_STORE_up_ref(store.get()) == 1 ? store.get() : nullptr);
    if (TS_RESP_verify_response(context, response.get()) != 1)
        throw untrusted(m_url, QStringLiteral("o certificado da autoridade não é confiável "
                                              "(assinatura/caCarimbo) ou a resposta foi alterada"));

    return derOf(TS_RESP_get_token(response.get()), i2d_PKCS7);
}

} // namespace ntr
