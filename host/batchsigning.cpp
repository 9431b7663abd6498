/*
 * Turns the signing and verifying options of a batch line into fields of the request, and runs the
 * verification itself. The constructor registers the options on the caller's parser; after
 * parsing, read either switches the request to Verify or builds the certificate that later signs
 * the sheet. It stores that certificate only when every check has passed, so a refused line leaves
 * request.signing untouched. runVerification then works from the request alone: it checks the
 * PDF's signatures, prints one verdict followed by the details of each signature, and gives the
 * process's exit code.
 */
#include "host/batchsigning.h"

#include "platform/core/errors.h"
#include "platform/hostapi/signaturesettings.h"
#include "platform/signature/pdfverification.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace ntrhost {

namespace {

// Resolved against the current directory at the time of the call. The path need not exist, so a
// wrong name shows up only when the file is opened.
QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

/** The password file's first line; the file must be its owner's alone (mode 600 or 400). */
QString readPasswordFile(const QString &path, ntr::SecretBytes &password)
{
    // The braces zero the structure, and its mode is read only after stat has succeeded.
    struct stat status
    {
    };
    // stat follows symbolic links, so the type and the mode tested are those of the target. A
    // directory, a device or a path that can't be reached gets the same message as a missing file.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return QStringLiteral("O arquivo de senha '%1' não existe.").arg(path);
    // 077 covers the group and other bits, and a single one of them is enough to refuse. Mode 0640
    // leaves 040 and is refused, with 640 shown in the message; 0600 and 0400 leave 0 and pass.
    if ((status.st_mode & 077) != 0)
        return QStringLiteral("O arquivo de senha '%1' pode ser lido por outros usuários (modo "
                              "%2); deixe-o só para você com: chmod 600 '%1'.")
            .arg(path)
            .arg(status.st_mode & 0777, 3, 8, QLatin1Char('0'));
    // The exception becomes a returned text because read reports its faults as strings.
    try {
        password = ntr::SecretBytes::firstLineOfFile(path);
    } catch (const ntr::Error &error) {
        return error.message();
    }
    return {};
}

} // namespace

BatchSigningOptions::BatchSigningOptions(QCommandLineParser &parser)
    : m_assinar(QStringLiteral("assinar"),
                QStringLiteral("Lote: assina digitalmente o PDF de --salvar-como ou "
                               "--visualizar com o "
                               "certificado deste arquivo PKCS#12 (.pfx ou .p12); a senha vem de "
                               "--senha-arquivo."),
                QStringLiteral("CERT.p12"))
    , m_assinarNss(QStringLiteral("assinar-nss"),
                   QStringLiteral("Lote: assina com o certificado de apelido APELIDO do banco de "
                                  "certificados NSS da pasta DIR (a senha do banco, se houver, "
                                  "vem de --senha-arquivo)."),
                   QStringLiteral("DIR:APELIDO"))
    , m_senhaArquivo(QStringLiteral("senha-arquivo"),
                     QStringLiteral("Lote: arquivo (modo 600) cuja primeira linha é a senha do "
                                    "certificado; a senha nunca vai na linha de comando."),
                     QStringLiteral("ARQUIVO"))
    , m_verificar(QStringLiteral("verificar"),
                  QStringLiteral("Lote: verifica as assinaturas digitais do PDF: quem assinou, "
                                 "quando, se cobrem o documento inteiro, se a cadeia é "
                                 "confiável (por --nss, senão pelas autoridades do sistema), a "
                                 "revogação (pelos dados do próprio arquivo, senão pela rede), o "
                                 "nível PAdES, a política e o carimbo do tempo. Sai com 0 só "
                                 "para assinatura válida e confiável do documento inteiro."),
                  QStringLiteral("ARQUIVO.pdf"))
    , m_nss(QStringLiteral("nss"),
            QStringLiteral("Lote, com --verificar: pasta do banco NSS com as autoridades "
                           "confiáveis."),
            QStringLiteral("DIR"))
{
    // The parser keeps its own copy of each option, while the members stay here as the keys for
    // isSet and value.
    for (const QCommandLineOption *option : options())
        parser.addOption(*option);
}

bool BatchSigningOptions::verifying(const QCommandLineParser &parser) const
{
    return parser.isSet(m_verificar);
}

// The pointers lead to members of this object and are good only while it lives. An option left out
// of this list is never registered on the parser.
QList<const QCommandLineOption *> BatchSigningOptions::options() const
{
    return {&m_assinar, &m_assinarNss, &m_senhaArquivo, &m_verificar, &m_nss};
}

// The caller must have filled request.command and request.outputFile already, since the check that
// a PDF is being written depends on both. The result is the first fault found, or an empty text.
QString BatchSigningOptions::read(const QCommandLineParser &parser, BatchRequest &request) const
{
    // Verification replaces whatever command the request held and returns at once, so the signing
    // options are not looked at on such a line.
    if (parser.isSet(m_verificar)) {
        request.command = BatchRequest::Command::Verify;
        request.verifyFile = absolute(parser.value(m_verificar));
        if (parser.isSet(m_nss))
            request.trustDatabase = absolute(parser.value(m_nss));
        return {};
    }
    if (parser.isSet(m_nss))
        return QStringLiteral("A opção --nss só vale com --verificar.");
    const bool file = parser.isSet(m_assinar);
    const bool database = parser.isSet(m_assinarNss);
    // With no certificate chosen the report goes out unsigned and request.signing stays as it was.
    // A password file alone is refused, as there would be nothing for it to open.
    if (!file && !database) {
        if (parser.isSet(m_senhaArquivo))
            return QStringLiteral("A opção --senha-arquivo só vale com --assinar ou "
                                  "--assinar-nss.");
        return {};
    }
    if (file && database)
        return QStringLiteral("Escolha um certificado só: --assinar ou --assinar-nss.");
    const bool writesPdf = request.command == BatchRequest::Command::SaveAs
                           || request.command == BatchRequest::Command::Preview;
    // The suffix is compared in lower case, so laudo.PDF is accepted; laudo.pdf.txt has the suffix
    // txt and is refused.
    if (!writesPdf || QFileInfo(request.outputFile).suffix().toLower() != u"pdf")
        return QStringLiteral("A assinatura digital vale para o PDF de --salvar-como ou "
                              "--visualizar ARQUIVO.pdf.");

    ntr::SigningCertificate certificate;
    if (file) {
        certificate.source = ntr::SigningCertificate::Source::Pkcs12File;
        certificate.path = absolute(parser.value(m_assinar));
        // The password file is compulsory for a PKCS#12 certificate, but optional for an NSS
        // database, which may have no password.
        if (!parser.isSet(m_senhaArquivo))
            return QStringLiteral("A opção --assinar precisa de --senha-arquivo com a senha do "
                                  "certificado.");
    } else {
        const QString value = parser.value(m_assinarNss);
        // The first colon separates the two parts: /db:Ana:2 gives the folder /db and the nickname
        // Ana:2. So a nickname may contain colons, but the folder may not.
        const qsizetype colon = value.indexOf(u':');
        // Catches a missing colon (-1), an empty folder (0) and an empty nickname (colon in the
        // last position).
        if (colon <= 0 || colon == value.size() - 1)
            return QStringLiteral("A opção --assinar-nss espera DIR:APELIDO, p. ex. "
                                  "~/.pki/nssdb:\"Ana Souza\".");
        certificate.source = ntr::SigningCertificate::Source::NssDatabase;
        certificate.path = absolute(value.left(colon));
        certificate.nickname = value.mid(colon + 1);
    }
    if (parser.isSet(m_senhaArquivo)) {
        const QString fault
            = readPasswordFile(absolute(parser.value(m_senhaArquivo)), certificate.password);
        if (!fault.isEmpty())
            return fault;
    }
    // Assigned last, after the password has been read, so the request never carries a half-filled
    // certificate.
    request.signing = certificate;
    return {};
}

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("sim") : QStringLiteral("não");
}

// Shown in the machine's local time zone. An invalid moment formats as an empty text, which is why
// documentTimestampReport puts a dash in its place.
QString brazilian(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// The number fills %1 first; the single call with several texts then fills %2 to %7 in one pass,
// so a percent sign inside a signer's name is not taken for a placeholder.
QString documentTimestampReport(int number, const ntr::SignatureCheck &check)
{
    return QStringLiteral("Carimbo do tempo do documento %1:\n"
                          "  Por: %2\n"
                          "  Data e hora: %3\n"
                          "  Situação: %4\n"
                          "  Cobre o documento inteiro: %5\n"
                          "  Autoridade do carimbo: %6\n"
                          "  Revogação da autoridade do carimbo: %7\n")
        .arg(number)
        .arg(check.signer,
             check.signingTime.isValid() ? brazilian(check.signingTime) : QStringLiteral("-"),
             check.signatureStatus, yesNo(check.wholeDocument), check.certificateStatus,
             check.revocation);
}

QString report(int number, const ntr::SignatureCheck &check)
{
    // Placeholders are filled by number, not by position: the eight texts go to %2 to %9 and the
    // last call fills %10, though the revocation line stands above the level. A new line in this
    // text needs its argument placed by number too.
    QString text
        = QStringLiteral("Assinatura %1:\n"
                         "  Assinado por: %2\n"
                         "  Data e hora: %3\n"
                         "  Situação: %4\n"
                         "  Cobre o documento inteiro: %5\n"
                         "  Certificado: %6\n"
                         "  Revogação: %10\n"
                         "  Nível: %7\n"
                         "  Política: %8\n"
                         "  Segue a política: %9\n")
              .arg(number)
              .arg(check.signer, brazilian(check.signingTime), check.signatureStatus,
                   yesNo(check.wholeDocument), check.certificateStatus, check.level,
                   check.policyByFileHash
                       ? check.policy
                             + QStringLiteral(", na forma antiga (resumo do arquivo inteiro da "
                                              "política)")
                       : check.policy,
                   check.followsPolicy
                       ? yesNo(true)
                       : yesNo(false) + QStringLiteral(" (") + check.policyFault + u')')
              .arg(check.revocation);
    // A valid timestamp time is tested first, so the refused wording appears only when there is no
    // such time to show.
    text += check.timestampTime.isValid()
                ? QStringLiteral("  Carimbo do tempo: %1, por %2\n"
                                 "  Autoridade do carimbo: %3\n"
                                 "  Revogação da autoridade do carimbo: %4\n")
                      .arg(brazilian(check.timestampTime), check.timestampAuthority,
                           check.timestampAuthorityStatus, check.timestampRevocation)
            : check.timestampRefused
                ? QStringLiteral("  Carimbo do tempo: inválido (não é desta assinatura ou "
                                 "foi alterado)\n")
                : QStringLiteral("  Carimbo do tempo: nenhum\n");
    return text;
}

} // namespace

// runBatch calls this before it creates its QGuiApplication and the session, so nothing here can
// count on the host's services or its database. Result 1 stands for a bad verdict, an unsigned
// file and an error alike; only the bad verdict prints to standard output.
int runVerification(const BatchRequest &request)
{
    try {
        const QList<ntr::SignatureCheck> checks = ntr::checkPdfSignatures(
            request.verifyFile, request.trustDatabase, ntr::SignatureSettings());
        // Document timestamps don't count as signatures: a PDF holding only those, or an empty
        // list, is reported as unsigned.
        const bool signature
            = std::any_of(checks.begin(), checks.end(), [](const ntr::SignatureCheck &check) {
                  return !check.documentTimestamp;
              });
        if (!signature) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("O arquivo '%1' não tem assinatura digital.")
                                        .arg(request.verifyFile)));
            return 1;
        }
        // The verdict comes first: a valid signature by an unknown chain proves nothing.
        QString verdict;
        QString details;
        // Signatures and document timestamps are numbered apart: a signature, a timestamp and
        // another signature come out as Assinatura 1, Carimbo 1 and Assinatura 2.
        int number = 0;
        int timestamps = 0;
        for (const ntr::SignatureCheck &check : checks) {
            details += check.documentTimestamp ? documentTimestampReport(++timestamps, check)
                                               : report(++number, check);
            // The first fault in list order stays as the verdict. Later checks still add their
            // details above, so a second fault can be read there.
            if (!verdict.isEmpty())
                continue;
            // Validity and coverage are tested before trust, so a broken item is called invalid
            // even when its authority is also unknown. One check that fails any of these branches
            // denies the whole file.
            if (check.documentTimestamp && (!check.valid || !check.wholeDocument))
                verdict = QStringLiteral("Assinatura NÃO válida: o carimbo do tempo do documento "
                                         "não confere (%1).")
                              .arg(check.signatureStatus);
            else if (check.documentTimestamp && !check.trusted)
                verdict = QStringLiteral("Assinatura NÃO confiável: a autoridade do carimbo do "
                                         "tempo do documento não é confiável (%1).")
                              .arg(check.certificateStatus);
            else if (!check.valid || !check.wholeDocument)
                verdict = QStringLiteral("Assinatura NÃO válida: %1.").arg(check.signatureStatus);
            else if (check.timestampRefused)
                verdict = QStringLiteral("Assinatura NÃO válida: o carimbo do tempo não confere "
                                         "(não é desta assinatura ou foi alterado).");
            else if (!check.trusted)
                verdict
                    = QStringLiteral("Assinatura NÃO confiável: %1.").arg(check.certificateStatus);
            else if (check.timestampTime.isValid() && !check.timestampTrusted)
                verdict = QStringLiteral("Assinatura NÃO confiável: a autoridade do carimbo do "
                                         "tempo não é confiável (%1).")
                              .arg(check.timestampAuthorityStatus);
        }
        // Taken before the success sentence is filled in, because an empty verdict is the only
        // sign that every check passed.
        const bool good = verdict.isEmpty();
        if (good)
            verdict = QStringLiteral("Assinatura válida e confiável.");
        std::printf("%s\n%s", qPrintable(verdict), qPrintable(details));
        std::fflush(stdout);
        return good ? 0 : 1;
    } catch (const ntr::Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
}

} // namespace ntrhost
