#include "platform/signature/pdfsigner.h"

#include "platform/core/errors.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cert.h>
#include <cms.h>
#include <nss.h>
#include <p12.h>
#include <pk11pub.h>
#include <secerr.h>

#include <optional>
#include <utility>

namespace ntr {

namespace {

/** NSS asks for a token's password through this; arg is the password, tried only once. */
char *passwordOnce(PK11SlotInfo *, PRBool retry, void *arg)
{
    const auto *password = static_cast<const QByteArray *>(arg);
    if (retry || !password)
        return nullptr;
    return PORT_Strdup(password->constData());
}

/** A PKCS#12 file without friendly names still needs a nickname in the database. */
SECItem *fallbackNickname(SECItem *oldNickname, PRBool *cancel, void *)
{
    *cancel = PR_FALSE;
    if (oldNickname && oldNickname->data)
        return SECITEM_DupItem(oldNickname);
    static const char name[] = "Certificado de assinatura";
    SECItem *item = SECITEM_AllocItem(nullptr, nullptr, sizeof name);
    memcpy(item->data, name, sizeof name);
    return item;
}

/**
 * NSS turns the PKCS#12 friendly names (UCS-2) into nicknames through this; without it, no
 * key can be imported. UTF-8 keeps names such as "Conceição".
 */
PRBool ucs2Conversion(PRBool toUnicode,
                      unsigned char *in,
                      unsigned int inLength,
                      unsigned char *out,
                      unsigned int maxOutLength,
                      unsigned int *outLength,
                      PRBool swapBytes)
{
    QByteArray input(reinterpret_cast<const char *>(in), int(inLength));
    if (swapBytes && !toUnicode) {
        for (qsizetype i = 0; i + 1 < input.size(); i += 2)
            std::swap(input[i], input[i + 1]);
    }
    if (!PORT_UCS2_UTF8Conversion(toUnicode, reinterpret_cast<unsigned char *>(input.data()),
                                  unsigned(input.size()), out, maxOutLength, outLength))
        return PR_FALSE;
    if (swapBytes && toUnicode) {
        for (unsigned int i = 0; i + 1 < *outLength; i += 2)
            std::swap(out[i], out[i + 1]);
    }
    return PR_TRUE;
}

QDateTime fromPrTime(PRTime time)
{
    return QDateTime::fromMSecsSinceEpoch(time / PR_USEC_PER_MSEC);
}

QString brazilianDateTime(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

/** The password as PKCS#12 wants it: UCS-2 big-endian, with its terminating zero. */
QByteArray ucs2Password(const QByteArray &utf8)
{
    QByteArray ucs2;
    for (const QChar c : QString::fromUtf8(utf8)) {
        ucs2.append(char(c.unicode() >> 8));
        ucs2.append(char(c.unicode() & 0xFF));
    }
    ucs2.append(2, '\0');
    return ucs2;
}

} // namespace

struct PdfSigner::Private
{
    std::optional<QTemporaryDir> throwawayDatabase;
    NSSInitContext *context = nullptr;
    QByteArray password;
    CERTCertificate *certificate = nullptr;
    SECKEYPrivateKey *key = nullptr;
    QString name;

    ~Private()
    {
        if (key)
            SECKEY_DestroyPrivateKey(key);
        if (certificate)
            CERT_DestroyCertificate(certificate);
        if (context)
            NSS_ShutdownContext(context);
        password.fill('\0');
    }

    void open(const QString &directory, PRUint32 flags)
    {
        PK11_SetPasswordFunc(passwordOnce);
        PORT_SetUCS2_ASCIIConversionFunction(ucs2Conversion);
        const QByteArray config = "sql:" + QFile::encodeName(directory);
        context = NSS_InitContext(config.constData(), "", "", "", nullptr,
                                  flags | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE);
        if (!context)
            throw Error(QStringLiteral("Não foi possível abrir o banco de certificados NSS '%1'.")
                            .arg(directory));
    }

    void importPkcs12(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Não foi possível ler o arquivo do certificado '%1': o "
                                       "arquivo não existe ou não pode ser lido.")
                            .arg(path));
        QByteArray der = file.readAll();
        throwawayDatabase.emplace();
        if (!throwawayDatabase->isValid())
            throw Error(QStringLiteral("Não foi possível criar a pasta temporária da assinatura."));
        open(throwawayDatabase->path(), 0);

        // The throwaway database has the empty password.
        PK11SlotInfo *slot = PK11_GetInternalKeySlot();
        if (PK11_NeedUserInit(slot))
            PK11_InitPin(slot, nullptr, "");
        PK11_Authenticate(slot, PR_TRUE, nullptr);
        QByteArray ucs2 = ucs2Password(password);
        SECItem passwordItem{siBuffer, reinterpret_cast<unsigned char *>(ucs2.data()),
                             unsigned(ucs2.size())};
        SEC_PKCS12DecoderContext *decoder = SEC_PKCS12DecoderStart(
            &passwordItem, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        const auto decoded = [&] {
            return SEC_PKCS12DecoderUpdate(decoder, reinterpret_cast<unsigned char *>(der.data()),
                                           der.size())
                       == SECSuccess
                   && SEC_PKCS12DecoderVerify(decoder) == SECSuccess;
        };
        const bool ok = decoder && decoded();
        const int error = PORT_GetError();
        // The decoder reads the password again while it imports the key: wiped only after.
        const auto wipe = qScopeGuard([&ucs2] { ucs2.fill('\0'); });
        if (!ok) {
            PK11_FreeSlot(slot);
            if (decoder)
                SEC_PKCS12DecoderFinish(decoder);
            if (error == SEC_ERROR_BAD_PASSWORD
                || error == SEC_ERROR_PKCS12_PRIVACY_PASSWORD_INCORRECT)
                throw Error(
                    QStringLiteral("A senha do certificado '%1' está incorreta.").arg(path));
            throw Error(QStringLiteral("O arquivo '%1' não é um certificado PKCS#12 (.pfx ou .p12) "
                                       "válido.")
                            .arg(path));
        }
        const bool imported = SEC_PKCS12DecoderValidateBags(decoder, fallbackNickname) == SECSuccess
                              && SEC_PKCS12DecoderImportBags(decoder) == SECSuccess;
        const int importError = PORT_GetError();
        CERTCertList *certificates = imported ? SEC_PKCS12DecoderGetCerts(decoder) : nullptr;
        SEC_PKCS12DecoderFinish(decoder);
        PK11_FreeSlot(slot);
        if (!certificates)
            throw Error(QStringLiteral("O certificado '%1' não pôde ser lido (erro %2 do NSS).")
                            .arg(path)
                            .arg(importError));
        for (CERTCertListNode *node = CERT_LIST_HEAD(certificates);
             !CERT_LIST_END(node, certificates) && !key; node = CERT_LIST_NEXT(node)) {
            if ((key = PK11_FindKeyByAnyCert(node->cert, nullptr)))
                certificate = CERT_DupCertificate(node->cert);
        }
        if (!certificate && !CERT_LIST_EMPTY(certificates))
            certificate = CERT_DupCertificate(CERT_LIST_HEAD(certificates)->cert);
        CERT_DestroyCertList(certificates);
        if (!certificate)
            throw Error(QStringLiteral("O arquivo '%1' não traz nenhum certificado.").arg(path));
    }

    void findInDatabase(const QString &directory, const QString &nickname)
    {
        open(directory, NSS_INIT_READONLY);
        certificate = PK11_FindCertFromNickname(nickname.toUtf8().constData(), &password);
        if (!certificate)
            throw Error(QStringLiteral("O certificado '%1' não está no banco de certificados NSS "
                                       "'%2'.")
                            .arg(nickname, directory));
        if (certificate->slot && PK11_NeedLogin(certificate->slot)
            && !PK11_IsLoggedIn(certificate->slot, &password)
            && PK11_Authenticate(certificate->slot, PR_TRUE, &password) != SECSuccess)
            throw Error(QStringLiteral("A senha do banco de certificados NSS '%1' está incorreta.")
                            .arg(directory));
        key = PK11_FindKeyByAnyCert(certificate, &password);
    }

    void checkUsable(const QString &where)
    {
        char *commonName = CERT_GetCommonName(&certificate->subject);
        name = commonName ? QString::fromUtf8(commonName) : QString();
        PORT_Free(commonName);
        if (name.isEmpty())
            name = QString::fromUtf8(certificate->subjectName);
        if (!key)
            throw Error(QStringLiteral("O certificado de %1 (%2) não traz a chave privada; sem "
                                       "ela não é possível assinar. Use o arquivo exportado com a "
                                       "chave privada.")
                            .arg(name, where));
        PRTime notBefore = 0;
        PRTime notAfter = 0;
        CERT_GetCertTimes(certificate, &notBefore, &notAfter);
        switch (CERT_CheckCertValidTimes(certificate, PR_Now(), PR_FALSE)) {
        case secCertTimeExpired:
            throw Error(QStringLiteral("O certificado de %1 venceu em %2; não é possível assinar "
                                       "com ele. Renove o certificado.")
                            .arg(name, brazilianDateTime(fromPrTime(notAfter))));
        case secCertTimeNotValidYet:
            throw Error(QStringLiteral("O certificado de %1 só vale a partir de %2; ainda não é "
                                       "possível assinar com ele.")
                            .arg(name, brazilianDateTime(fromPrTime(notBefore))));
        default:
            break;
        }
    }

    QByteArray cmsSignature(const QByteArray &digest, const QDateTime &signingTime) const;
};

QByteArray PdfSigner::Private::cmsSignature(const QByteArray &digest,
                                            const QDateTime &signingTime) const
{
    NSSCMSMessage *message = NSS_CMSMessage_Create(nullptr);
    auto fail = [message]() -> QByteArray {
        NSS_CMSMessage_Destroy(message);
        throw Error(QStringLiteral("A assinatura não pôde ser criada (erro %1 do NSS).")
                        .arg(PORT_GetError()));
    };
    NSSCMSSignedData *signedData = NSS_CMSSignedData_Create(message);
    if (!signedData)
        return fail();
    NSSCMSContentInfo *info = NSS_CMSMessage_GetContentInfo(message);
    if (NSS_CMSContentInfo_SetContent_SignedData(message, info, signedData) != SECSuccess)
        return fail();
    info = NSS_CMSSignedData_GetContentInfo(signedData);
    if (NSS_CMSContentInfo_SetContent_Data(message, info, nullptr, PR_TRUE) != SECSuccess)
        return fail();
    NSSCMSSignerInfo *signer = NSS_CMSSignerInfo_Create(message, certificate, SEC_OID_SHA256);
    if (!signer
        || NSS_CMSSignerInfo_IncludeCerts(signer, NSSCMSCM_CertChain, certUsageEmailSigner)
               != SECSuccess
        || NSS_CMSSignerInfo_AddSigningTime(signer, PRTime(signingTime.toMSecsSinceEpoch())
                                                        * PR_USEC_PER_MSEC)
               != SECSuccess
        || NSS_CMSSignedData_AddSignerInfo(signedData, signer) != SECSuccess)
        return fail();
    QByteArray hash = digest;
    SECItem digestItem{siBuffer, reinterpret_cast<unsigned char *>(hash.data()),
                       unsigned(hash.size())};
    if (NSS_CMSSignedData_SetDigestValue(signedData, SEC_OID_SHA256, &digestItem) != SECSuccess)
        return fail();

    PLArenaPool *arena = PORT_NewArena(4096);
    SECItem der{siBuffer, nullptr, 0};
    QByteArray *pw = const_cast<QByteArray *>(&password);
    NSSCMSEncoderContext *encoder
        = NSS_CMSEncoder_Start(message, nullptr, nullptr, &der, arena, passwordOnce, pw, nullptr,
                               nullptr, nullptr, nullptr);
    const bool encoded = encoder && NSS_CMSEncoder_Finish(encoder) == SECSuccess;
    QByteArray result
        = encoded ? QByteArray(reinterpret_cast<const char *>(der.data), der.len) : QByteArray();
    PORT_FreeArena(arena, PR_FALSE);
    if (!encoded)
        return fail();
    NSS_CMSMessage_Destroy(message);
    return result;
}

PdfSigner::PdfSigner(const SigningCertificate &certificate)
    : d(std::make_unique<Private>())
{
    d->password = certificate.password;
    if (certificate.source == SigningCertificate::Source::Pkcs12File) {
        d->importPkcs12(certificate.path);
        d->checkUsable(certificate.path);
    } else {
        d->findInDatabase(certificate.path, certificate.nickname);
        d->checkUsable(certificate.path + u':' + certificate.nickname);
    }
}

PdfSigner::~PdfSigner() = default;

QString PdfSigner::signerName() const
{
    return d->name;
}

QByteArray PdfSigner::signature(const PdfBytesToSign &toSign) const
{
    return d->cmsSignature(toSign.sha256, toSign.signingTime);
}

} // namespace ntr
