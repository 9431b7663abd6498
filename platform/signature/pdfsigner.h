#pragma once

#include "platform/hostapi/signingcertificate.h"
#include "platform/ntrplatform_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace ntr {

/**
 * Signs PDFs with one certificate through NSS: a detached CMS signature (SHA-256,
 * adbe.pkcs7.detached, certificate chain included) over the whole file. A PKCS#12 file is
 * imported into a throwaway NSS database that lives as long as the signer.
 */
class NTRPLATFORM_EXPORT PdfSigner
{
public:
    /**
     * Opens the certificate and its private key; throws Error with a message the professional
     * can act on: unreadable file, wrong password, no such certificate, no private key,
     * certificate expired or not yet valid.
     */
    explicit PdfSigner(const SigningCertificate &certificate);
    ~PdfSigner();
    PdfSigner(const PdfSigner &) = delete;
    PdfSigner &operator=(const PdfSigner &) = delete;

    /** The certificate holder's name (its common name). */
    QString signerName() const;

    /** The PDF signed, as an incremental update; throws Error when it cannot be signed. */
    QByteArray sign(const QByteArray &pdf, const QDateTime &signingTime) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ntr
