#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace ntr {

/** The signature dictionary of a signature revision, and the room kept for its CMS. */
struct PdfSignatureFields
{
    QByteArray subFilter = "adbe.pkcs7.detached"; ///< or ETSI.CAdES.detached
    QString name;                                 ///< the signer, as the certificate names them
    QString reason;                               ///< left out when empty
    QString location;                             ///< left out when empty
    QDateTime signingTime;                        ///< /M, and what the CMS must say too
    int contentsBytes = 16384;                    ///< room for the DER of the CMS
};

/** What a signature revision asks its signer to sign. */
struct PdfBytesToSign
{
    QByteArray sha256;                 ///< of the bytes the byte range covers
    std::array<qint64, 4> byteRange{}; ///< start and length of the two parts around /Contents
    QDateTime signingTime;             ///< as the signature dictionary's /M
};

/** Makes the DER of the detached CMS signature of what it is given. */
using PdfSignatureMaker = std::function<QByteArray(const PdfBytesToSign &)>;

/**
 * What a verifier needs later to check a signature without going online (PAdES B-LT): the
 * certificates of its chain, and the CRLs and OCSP responses about them, each as DER.
 */
struct PdfValidationData
{
    QList<QByteArray> certificates;
    QList<QByteArray> crls;
    QList<QByteArray> ocspResponses;
    /** Whether to say, in a /VRI entry, that these are about the document's signature. */
    bool perSignature = true;
};

} // namespace ntr
