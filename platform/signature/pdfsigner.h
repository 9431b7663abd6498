#pragma once

#include "platform/hostapi/signaturesettings.h"
#include "platform/hostapi/signingcertificate.h"
#include "platform/ntrplatform_export.h"
#include "platform/pdf/pdfsignature.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace ntr {

/**
 * Signs PDFs with one certificate through NSS: a PAdES signature (ETSI.CAdES.detached, a DER
 * CAdES with the policy of settings, SHA-256 with RSA, the chain included) over the whole
 * file, with a timestamp when settings name an authority. A PKCS#12 file's key goes into NSS's
 * memory-only token, never to disk, for as long as the signer lives. While a signer lives the
 * process cannot be dumped; its copy of the password is in locked memory, wiped when it goes.
 */
class NTRPLATFORM_EXPORT PdfSigner
{
public:
    /**
     * Opens the certificate and its private key; throws Error with a message the professional
     * can act on: unreadable file, wrong password, no such certificate, no private key,
     * certificate expired or not yet valid, a key the policy does not admit, a policy setting
     * that cannot be read.
     */
    PdfSigner(const SigningCertificate &certificate, const SignatureSettings &settings);
    ~PdfSigner();
    PdfSigner(const PdfSigner &) = delete;
    PdfSigner &operator=(const PdfSigner &) = delete;

    /** The certificate holder's name (its common name). */
    QString signerName() const;

    /** The DER of the CMS over what toSign digests, at its signing time; throws Error. */
    QByteArray signature(const PdfBytesToSign &toSign) const;

    /**
     * With assinatura/dadosDeValidacao, the chain and its revocation data, and those of the
     * last signature's timestamp authority, fetched now (see fetchValidationData, which
     * throws); without, none.
     */
    std::optional<PdfValidationData> validationData() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ntr
