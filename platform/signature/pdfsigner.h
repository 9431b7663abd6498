#pragma once

#include "platform/hostapi/signingcertificate.h"
#include "platform/ntrplatform_export.h"
#include "platform/pdf/pdfsignature.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace ntr {

/**
 * Signs PDFs with one certificate through NSS: the detached CMS signature (SHA-256,
 * adbe.pkcs7.detached, certificate chain included) of a PDF writer's signature revision. A PKCS#12
 * file is imported into a throwaway NSS database that lives as long as the signer.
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

    /** The DER of the CMS over what toSign digests, at its signing time; throws Error. */
    QByteArray signature(const PdfBytesToSign &toSign) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ntr
