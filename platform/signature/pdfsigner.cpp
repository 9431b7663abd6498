/*
 * Opens one signing certificate through NSS, from a PKCS#12 file or an NSS database, and makes CMS
 * signatures with its key. The constructor opens the certificate and checks its key and dates, and
 * throws if either will not do, so signing starts from a checked state. A signature request takes
 * a ready SHA-256 digest, builds the signed attributes, signs them with RSA and, when an authority
 * is configured, has the signature value timestamped. The authority's certificates stay in the
 * shared private state, so validation data must be requested after signing if it is to cover them.
 */
#include "platform/signature/pdfsigner.h"

#include "platform/core/errors.h"
#include "platform/signature/cadesinspection.h"
#include "platform/signature/cadessignature.h"
#include "platform/signature/pkcs12contents.h"
#include "platform/signature/revocationdata.h"
#include "platform/signature/timestampauthority.h"

#include <QFile>

#include <cert.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>

#include <sys/prctl.h>

#include <optional>
#include <utility>

namespace ntr {

namespace {

constexpr int kMinimumRsaBits = 2048;

/** NSS asks for a token's password through this; arg is the password, tried only once. */
char *passwordOnce(PK11SlotInfo *, PRBool retry, void *arg)
{
    // The callers that may need a password pass the address of the SecretBytes as NSS's last
    // argument. Returning null ends the attempt: without the retry test NSS would keep asking and
    // get the same wrong password each time.
    const auto *password = static_cast<const SecretBytes *>(arg);
    if (retry || !password)
        return nullptr;
    // NSS wipes the copy it is given before it frees it.
    return PORT_Strdup(password->c_str());
}

QDateTime fromPrTime(PRTime time)
{
    // PRTime counts microseconds since the epoch and Qt wants milliseconds, so 1700000000000000
    // becomes 1700000000000.
    return QDateTime::fromMSecsSinceEpoch(time / PR_USEC_PER_MSEC);
}

QString brazilianDateTime(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace

/**
 * While a certificate is open the process cannot be dumped or traced by another user, so
 * that neither the password nor the key leaves it in a core file.
 */
class NotDumpable
{
public:
    NotDumpable()
        : m_before(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0))
    {
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
    ~NotDumpable()
    {
        // Dumping is turned back on only if it was on before. A stored 0 means it was already off
        // and stays off; -1 means the first prctl failed, so there is no known state to restore.
        if (m_before > 0)
            ::prctl(PR_SET_DUMPABLE, m_before, 0, 0, 0);
    }
    NotDumpable(const NotDumpable &) = delete;
    NotDumpable &operator=(const NotDumpable &) = delete;

private:
    int m_before;
};

// Owns every NSS object of the signer. It is filled step by step and a step may throw halfway, so
// each pointer stays null until its object exists and the destructor tests it.
struct PdfSigner::Private
{
    // Must stay the first member: members are destroyed in reverse order, so dumping is allowed
    // again only after the password below is gone.
    NotDumpable notDumpable;
    SignatureSettings settings;
    NSSInitContext *context = nullptr;
    SecretBytes password;
    CERTCertificate *certificate = nullptr;
    /** The issuers a PKCS#12 file brings, kept while the chain is built from them. */
    QList<CERTCertificate *> chainCertificates;
    SECKEYPrivateKey *key = nullptr;
    QString name;

    // The key and the certificates are released before the context, because NSS cannot shut down
    // cleanly while references to its objects are held.
    ~Private()
    {
        if (key)
            SECKEY_DestroyPrivateKey(key);
        if (certificate)
            CERT_DestroyCertificate(certificate);
        for (CERTCertificate *issuer : chainCertificates)
            CERT_DestroyCertificate(issuer);
        if (context)
            NSS_ShutdownContext(context);
    }

    // Starts an NSS context of its own, which can coexist with other uses of NSS in the process.
    // An empty directory gives an empty configuration and relies on flags that do without a
    // database; otherwise the "sql:" prefix selects the SQLite format. The password callback is
    // set first, for the later calls that ask for one.
    void open(const QString &directory, PRUint32 flags)
    {
        PK11_SetPasswordFunc(passwordOnce);
        const QByteArray config
            = directory.isEmpty() ? QByteArray() : "sql:" + QFile::encodeName(directory);
        context = NSS_InitContext(config.constData(), "", "", "", nullptr,
                                  flags | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE);
        if (!context)
            throw Error(QStringLiteral("Não foi possível abrir o banco de certificados NSS '%1'.")
                            .arg(directory));
    }

    // Loads the certificates and the key of a PKCS#12 file into NSS memory. NSS has to be open
    // before the certificates and the key can be imported.
    void importPkcs12(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Não foi possível ler o arquivo do certificado '%1': o "
                                       "arquivo não existe ou não pode ser lido.")
                            .arg(path));
        const QByteArray der = file.readAll();
        // No database: the key lives as a session object of NSS's memory-only token and is
        // never written to disk.
        open(QString(), NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB | NSS_INIT_FORCEOPEN);
        Pkcs12Contents contents = readPkcs12(der, password, path);
        for (qsizetype i = 0; i < contents.certificates.size(); ++i) {
            QByteArray &bytes = contents.certificates[i];
            SECItem item{siBuffer, reinterpret_cast<unsigned char *>(bytes.data()),
                         unsigned(bytes.size())};
            // The last two arguments make the certificate temporary and have NSS copy the DER, so
            // it stays valid after contents is gone.
            CERTCertificate *temporary = CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item,
                                                                 nullptr, PR_FALSE, PR_TRUE);
            if (!temporary)
                throw Error(QStringLiteral("O certificado '%1' não pôde ser lido (erro %2 do "
                                           "NSS).")
                                .arg(path)
                                .arg(PORT_GetError()));
            // The first certificate is taken as the signer's and the rest as issuers, so
            // readPkcs12 has to return the signer's first.
            if (i == 0)
                certificate = temporary;
            else
                chainCertificates.append(temporary);
        }
        // Returning with a null key is not a success: checkUsable, which the constructor calls
        // next, turns it into the error about the missing private key.
        if (contents.privateKey.isEmpty())
            return;
        SECItem keyItem{
            siBuffer,
            reinterpret_cast<unsigned char *>(const_cast<char *>(contents.privateKey.data())),
            unsigned(contents.privateKey.size())};
        SECKEYPublicKey *publicKey = CERT_ExtractPublicKey(certificate);
        // NSS derives the key's identifier from the public value, which for RSA is the modulus.
        // The item points into publicKey, so publicKey may be destroyed only after the import.
        SECItem *publicValue
            = publicKey && publicKey->keyType == rsaKey ? &publicKey->u.rsa.modulus : nullptr;
        PK11SlotInfo *slot = PK11_GetInternalSlot();
        // PR_FALSE makes the key a session object rather than a permanent one, and PR_TRUE marks
        // it private. The returned key holds its own reference to the slot, so the slot can be
        // freed right after.
        const SECStatus imported = PK11_ImportDERPrivateKeyInfoAndReturnKey(
            slot, &keyItem, nullptr, publicValue, PR_FALSE, PR_TRUE, KU_ALL, &key, nullptr);
        PK11_FreeSlot(slot);
        if (publicKey)
            SECKEY_DestroyPublicKey(publicKey);
        if (imported != SECSuccess)
            throw Error(QStringLiteral("A chave privada do certificado '%1' não pôde ser lida "
                                       "(erro %2 do NSS).")
                            .arg(path)
                            .arg(PORT_GetError()));
    }

    void findInDatabase(const QString &directory, const QString &nickname)
    {
        // Read-only, since signing needs no change to the user's database.
        open(directory, NSS_INIT_READONLY);
        certificate = PK11_FindCertFromNickname(nickname.toUtf8().constData(), &password);
        if (!certificate)
            throw Error(QStringLiteral("O certificado '%1' não está no banco de certificados NSS "
                                       "'%2'.")
                            .arg(nickname, directory));
        // The login comes before the key search, so that a wrong password gets its own message
        // instead of looking like a certificate without a private key. A certificate with no slot,
        // or a token that needs no login, skips it.
        if (certificate->slot && PK11_NeedLogin(certificate->slot)
            && !PK11_IsLoggedIn(certificate->slot, &password)
            && PK11_Authenticate(certificate->slot, PR_TRUE, &password) != SECSuccess)
            throw Error(QStringLiteral("A senha do banco de certificados NSS '%1' está incorreta.")
                            .arg(directory));
        // May leave key null; checkUsable reports that.
        key = PK11_FindKeyByAnyCert(certificate, &password);
    }

    // Expects an open certificate and refuses one that cannot sign. The name is worked out first
    // because the error messages use it; it falls back to the whole subject when there is no
    // common name.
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
        // ICP-Brasil's policies admit RSA keys of 2048 bits or more for SHA-256 signatures.
        if (SECKEY_GetPrivateKeyType(key) != rsaKey
            || PK11_GetPrivateModulusLen(key) * 8 < kMinimumRsaBits)
            throw Error(QStringLiteral("O certificado de %1 usa uma chave que a política de "
                                       "assinatura ICP-Brasil não admite (é preciso RSA de %2 "
                                       "bits ou mais).")
                            .arg(name)
                            .arg(kMinimumRsaBits));
        // The dates are read only for the messages; the decision comes from
        // CERT_CheckCertValidTimes. PR_FALSE keeps an override stored on the certificate from
        // hiding an expired date.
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

    QList<QByteArray> chain() const;
    QByteArray rsaSha256(const QByteArray &data) const;
    QByteArray cmsSignature(const QByteArray &digest) const;

    /** The certificates of the last timestamp's authority, for its validation data. */
    mutable QList<QByteArray> timestampChain;
};

QList<QByteArray> PdfSigner::Private::chain() const
{
    QList<QByteArray> certificates;
    // PR_TRUE asks for the root too. NSS looks for issuers among the certificates it knows, which
    // is why those of a PKCS#12 file are kept alive in chainCertificates. If no chain can be
    // built, the signer's certificate alone is returned.
    CERTCertificateList *list = CERT_CertChainFromCert(certificate, certUsageEmailSigner, PR_TRUE);
    if (!list)
        return {QByteArray(reinterpret_cast<const char *>(certificate->derCert.data),
                           int(certificate->derCert.len))};
    for (int i = 0; i < list->len; ++i)
        certificates.append(QByteArray(reinterpret_cast<const char *>(list->certs[i].data),
                                       int(list->certs[i].len)));
    CERT_DestroyCertificateList(list);
    return certificates;
}

QByteArray PdfSigner::Private::rsaSha256(const QByteArray &data) const
{
    // SEC_SignData hashes the data itself, so callers pass the raw bytes and not a digest. It
    // allocates the result, which is copied before being freed.
    SECItem signature{siBuffer, nullptr, 0};
    if (SEC_SignData(&signature, reinterpret_cast<const unsigned char *>(data.constData()),
                     int(data.size()), key, SEC_OID_PKCS1_SHA256_WITH_RSA_ENCRYPTION)
        != SECSuccess)
        throw Error(QStringLiteral("A assinatura não pôde ser criada com a chave de %1 (erro %2 "
                                   "do NSS).")
                        .arg(name)
                        .arg(PORT_GetError()));
    QByteArray bytes(reinterpret_cast<const char *>(signature.data), int(signature.len));
    SECITEM_FreeItem(&signature, PR_FALSE);
    return bytes;
}

QByteArray PdfSigner::Private::cmsSignature(const QByteArray &digest) const
{
    const auto bytesOf = [](const SECItem &item) {
        return QByteArray(reinterpret_cast<const char *>(item.data), int(item.len));
    };
    // The policy depends on whether a timestamp will follow, and it goes into the signed
    // attributes, so it has to be settled before signing.
    const CadesSignature cades(digest, bytesOf(certificate->derCert),
                               bytesOf(certificate->derIssuer), bytesOf(certificate->serialNumber),
                               chain(),
                               SignaturePolicy::of(settings, !settings.timestampUrl.isEmpty()));
    const QByteArray signature = rsaSha256(cades.signedAttributes());
    if (settings.timestampUrl.isEmpty())
        return cades.encode(signature);
    const TimestampAuthority authority(settings.timestampUrl, settings.timestampCaFile);
    // The timestamp covers the signature value, not the document, so it can only be requested once
    // the RSA signature exists. The token is then added in the encoding without touching what was
    // signed.
    const QByteArray token = authority.stamp(signature);
    timestampChain = inspectCades(token).certificates;
    return cades.encode(signature, token);
}

PdfSigner::PdfSigner(const SigningCertificate &certificate, const SignatureSettings &settings)
    : d(std::make_unique<Private>())
{
    d->settings = settings;
    // Checked before the certificate is opened, so that a wrong setting costs no password.
    SignaturePolicy::of(settings, !settings.timestampUrl.isEmpty());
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
    return d->cmsSignature(toSign.sha256);
}

std::optional<PdfValidationData> PdfSigner::validationData() const
{
    if (!d->settings.validationData)
        return std::nullopt;
    // Without a timestamped signature beforehand, timestampChain is empty and only the signer's
    // chain is covered.
    PdfValidationData data = fetchValidationData(d->chain());
    if (!d->timestampChain.isEmpty()) {
        const PdfValidationData authority = fetchValidationData(d->timestampChain);
        for (const QByteArray &certificate : authority.certificates) {
            // Both chains can share issuers, so a certificate already present is not added twice.
            if (!data.certificates.contains(certificate))
                data.certificates.append(certificate);
        }
        data.crls += authority.crls;
        data.ocspResponses += authority.ocspResponses;
    }
    return data;
}

} // namespace ntr
