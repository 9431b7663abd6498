/*
 * Opens a PDF with poppler, has every signature field it lists validated, and turns the status
 * codes into flags plus Portuguese phrases. Signature and certificate are judged separately, so
 * each result carries two verdicts side by side. The NSS directory is process-wide state, which is
 * why it is set before the document is loaded and validated. Results keep the order in which
 * poppler lists the fields.
 */
#include "platform/signature/pdfverification.h"

#include "platform/host/errors.h"

#include <poppler-form.h>
#include <poppler-qt6.h>

#include <QFileInfo>

namespace ntr {

namespace {

// The switch has no default label, so a compiler with switch warnings on can point out an
// enumerator left unhandled. The two vague statuses break out to the final return, which also
// serves a value outside the listed ones.
QString signatureText(Poppler::SignatureValidationInfo::SignatureStatus status)
{
    using S = Poppler::SignatureValidationInfo;
    switch (status) {
    case S::SignatureValid:
        return QStringLiteral("assinatura válida");
    case S::SignatureDigestMismatch:
        return QStringLiteral("o documento foi alterado depois de assinado");
    case S::SignatureInvalid:
        return QStringLiteral("assinatura inválida");
    case S::SignatureDecodingError:
        return QStringLiteral("a assinatura está danificada");
    case S::SignatureNotFound:
        return QStringLiteral("assinatura não encontrada");
    case S::SignatureGenericError:
    case S::SignatureNotVerified:
        break;
    }
    return QStringLiteral("a assinatura não pôde ser verificada");
}

QString certificateText(Poppler::SignatureValidationInfo::CertificateStatus status)
{
    using S = Poppler::SignatureValidationInfo;
    switch (status) {
    case S::CertificateTrusted:
        return QStringLiteral("cadeia do certificado confiável");
    case S::CertificateUntrustedIssuer:
        return QStringLiteral("o emissor do certificado não é confiável");
    case S::CertificateUnknownIssuer:
        return QStringLiteral("a cadeia do certificado não chega a uma autoridade confiável");
    case S::CertificateRevoked:
        return QStringLiteral("o certificado foi revogado");
    case S::CertificateExpired:
        return QStringLiteral("o certificado não era válido na data da assinatura");
    case S::CertificateGenericError:
    case S::CertificateNotVerified:
        break;
    }
    return QStringLiteral("o certificado não pôde ser verificado");
}

} // namespace

QList<SignatureCheck> checkPdfSignatures(const QString &path, const QString &nssDirectory)
{
    // Tested first so that a missing or unreadable file gets its own message instead of being
    // reported as something that is not a PDF.
    if (!QFileInfo(path).isReadable())
        throw Error(QStringLiteral("Não foi possível ler o arquivo '%1'.").arg(path));
    if (!nssDirectory.isEmpty())
        Poppler::setNSSDir(nssDirectory);
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    // Null means poppler could not open the file; locked means it still needs a password. Both end
    // in the same error.
    if (!document || document->isLocked())
        throw Error(QStringLiteral("O arquivo '%1' não é um PDF que se possa ler.").arg(path));

    QList<SignatureCheck> checks;
    // A PDF without signature fields skips the loop and gives an empty list, not an error.
    for (const auto &field : document->signatures()) {
        // Poppler 22.12 reports every chain as a generic failure when told to skip the
        // revocation check, so the check stays on: a certificate naming an OCSP responder is
        // asked about there.
        const Poppler::SignatureValidationInfo info = field->validate(Poppler::FormFieldSignature::ValidateVerifyCertificate);
        SignatureCheck check;
        check.signer = info.signerName();
        check.signingTime = QDateTime::fromSecsSinceEpoch(info.signingTime());
        // Independent of trusted below: an unaltered document whose certificate has an unknown
        // issuer gives valid true and trusted false.
        check.valid = info.signatureStatus() == Poppler::SignatureValidationInfo::SignatureValid;
        check.wholeDocument = info.signsTotalDocument();
        check.trusted
            = info.certificateStatus() == Poppler::SignatureValidationInfo::CertificateTrusted;
        check.signatureStatus = signatureText(info.signatureStatus());
        check.certificateStatus = certificateText(info.certificateStatus());
        checks.append(check);
    }
    return checks;
}

} // namespace ntr
