// Signing the sheet: certificates a professional may bring (good and bad), the signed PDF
// checked by poppler's pdfsig and PDFBox's PDF/A-1b preflight, and where the stamp goes.
#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportoutputs.h"
#include "platform/signature/cadesinspection.h"
#include "platform/signature/pdfsigner.h"
#include "platform/signature/signedpdf.h"
#include "platform/signature/validationrevision.h"
#include "platform/ui/signingcertificatedialog.h"
#include "tests/signature/signedsheet.h"
#include "tests/support/loopbackservices.h"
#include "tests/support/pdftools.h"
#include "tests/support/testcertificates.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <optional>

namespace {

using namespace ntr;
using namespace ntr::test;
using namespace Qt::StringLiterals;

const QString signer = QString::fromUtf8(TestCertificates::kSigner);
const QString crn = kSheetCrn;

// The certificates are made once and shared by every test of the suite. The tests read them and
// write their own files to temporary folders, so they do not depend on the order they run in.
class Signing : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_certificates = new TestCertificates; }
    static void TearDownTestSuite()
    {
        delete s_certificates;
        s_certificates = nullptr;
    }
    // A fatal failure in SetUp keeps GoogleTest from running the test's body, so a problem in
    // making the certificates is reported as itself and not as a failed signature.
    void SetUp() override { ASSERT_EQ(s_certificates->problem(), QString()); }

    static SigningCertificate pkcs12(const QString &path, const char *password)
    {
        return {SigningCertificate::Source::Pkcs12File, path, {}, SecretBytes(password)};
    }
    static SigningCertificate goodPkcs12()
    {
        return pkcs12(s_certificates->valid(), TestCertificates::kPassword);
    }

    static TestCertificates *s_certificates;
};

TestCertificates *Signing::s_certificates = nullptr;

// Three independent readers judge the same file: pdfsig the signature and its trust, PDFBox the
// archival format, and Qt's PDF module the text that the stamp put on the page.
TEST_F(Signing, ASignedSheetIsValidWholeTrustedAndStillPdfA)
{
    QTemporaryDir dir;
    const QString path = writeSignedSheet(dir, goodPkcs12());

    const ToolReport check = pdfsig(path, s_certificates->nssDatabase());
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    for (const QString &expected :
         {u"Signature is Valid."_s, u"Total document signed"_s, u"Certificate is Trusted."_s,
          u"Signer Certificate Common Name: "_s + signer, u"ETSI.CAdES.detached"_s})
        EXPECT_TRUE(check.output.contains(expected)) << check.output.toStdString();

    const ToolReport archive = preflightA1b(path);
    EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
    EXPECT_TRUE(archive.output.contains(u"is a valid PDF/A-1b file"_s))
        << archive.output.toStdString();

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 2);
    // The expected text stops before the date, since the moment of signing is not known here. Both
    // pages must carry it, as each record ends in a signature block.
    const QString stamp = u"Assinado digitalmente por %1 — %2 — "_s.arg(signer, crn);
    for (int page = 0; page < pdf.pageCount(); ++page)
        EXPECT_TRUE(pdf.getAllText(page).text().contains(stamp)) << page;
}

TEST_F(Signing, OneChangedByteMakesTheSignatureInvalid)
{
    QTemporaryDir dir;
    const QString path = writeSignedSheet(dir, goodPkcs12());
    const QString changed = dir.filePath(u"alterada.pdf"_s);
    // The changed byte lies in the middle of the first range the signature covers and the file
    // keeps its length, so the verdict is about the content and not about a broken structure.
    ASSERT_TRUE(copyWithByteChanged(path, changed, firstSignedRangeMiddle(path)));
    const ToolReport check = pdfsig(changed, s_certificates->nssDatabase());
    EXPECT_FALSE(check.output.contains(u"Signature is Valid."_s)) << check.output.toStdString();
}

/** Signing fails with a message holding expected, and leaves no file behind. */
void expectNoSheet(const char *what,
                   const SigningCertificate &certificate,
                   const SignatureSettings &settings,
                   const QString &expected)
{
    QTemporaryDir dir;
    try {
        // Reaching the next line means a sheet was signed, which is itself the failure. Only Error
        // is caught; any other exception leaves the function and fails the test.
        writeSignedSheet(dir, certificate, settings);
        ADD_FAILURE() << what << ": signed";
    } catch (const Error &error) {
        EXPECT_TRUE(error.message().contains(expected))
            << what << ": " << error.message().toStdString();
    }
    // The folder was empty at the start, so this also finds a half-written or temporary file left
    // next to the sheet.
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << what;
}

// An empty name means the file could not be opened or was written only in part. The QFile is
// destroyed on return, which closes it, so the tool that gets the name can read all of it.
QString writtenFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

TEST_F(Signing, TheCmsIsDerCadesWithTheSigningCertificateThePolicyAndNoSigningTime)
{
    QTemporaryDir dir;
    const QString cms
        = writtenFile(dir, u"assinatura.der"_s, signatureCms(writeSignedSheet(dir, goodPkcs12())));
    ASSERT_FALSE(cms.isEmpty());
    // OpenSSL prints the whole structure as text, and the checks below look for names and
    // identifiers in it. This keeps the test independent of the program's own CMS reader.
    const ToolReport print = runTool(
        u"openssl"_s, {u"cms"_s, u"-cmsout"_s, u"-print"_s, u"-inform"_s, u"DER"_s, u"-in"_s, cms});
    ASSERT_EQ(print.exitCode, 0) << print.output.toStdString();
    for (const QString &expected :
         {u"id-smime-aa-signingCertificateV2"_s, u"id-smime-aa-ets-sigPolicyId"_s,
          u"2.16.76.1.7.1.11.1.3"_s, u"http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der"_s,
          u"sha256WithRSAEncryption"_s, u"pkcs7-data"_s})
        EXPECT_TRUE(print.output.contains(expected)) << expected.toStdString();
    // The printout would name the attribute if it were there, so its absence can be read from the
    // text.
    EXPECT_FALSE(print.output.contains(u"signingTime"_s)) << print.output.toStdString();

    // OpenSSL writes back DER: a BER signature (indefinite lengths, unsorted sets) would differ.
    const QString again = dir.filePath(u"de-novo.der"_s);
    const ToolReport rewrite
        = runTool(u"openssl"_s, {u"cms"_s, u"-cmsout"_s, u"-inform"_s, u"DER"_s, u"-in"_s, cms,
                                 u"-outform"_s, u"DER"_s, u"-out"_s, again});
    ASSERT_EQ(rewrite.exitCode, 0) << rewrite.output.toStdString();
    QFile written(cms);
    QFile rewritten(again);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly) && rewritten.open(QIODevice::ReadOnly));
    // DER allows a single encoding for a given content. If OpenSSL's rewriting gives the same
    // bytes, the signature was already DER.
    EXPECT_EQ(written.readAll(), rewritten.readAll());
}

TEST_F(Signing, ThePolicyIsASettingReadBeforeTheCertificateIsOpened)
{
    SignatureSettings settings;
    // The setting has three parts parted by semicolons: identifier, hash and address. Here "abc"
    // stands where a hash of 64 hexadecimal digits belongs.
    settings.policy = u"2.16.76.1.7.1.11.1.3;abc;http://exemplo"_s;
    try {
        // The certificate is a good one, so the refusal can only come from the setting. The error
        // must name the setting's key, which tells the user what to correct.
        PdfSigner refused(goodPkcs12(), settings);
        ADD_FAILURE() << "opened";
    } catch (const Error &error) {
        EXPECT_TRUE(error.message().contains(u"assinatura/politica"_s))
            << error.message().toStdString();
    }
}

TEST_F(Signing, ThePolicyIsNamedByItsOwnHashAndTheWholeFileFormIsStillAcceptedAsTheOldOne)
{
    // Both values have 64 hexadecimal digits, so the two forms look alike in the setting and only
    // their value tells them apart.
    const QString ownHash = u"23e4be4b9b362172e4ebb0e72b86a133ece5aad843d8651c6e38a0ba3f08fc60"_s;
    const QString fileHash = u"23da544aef71f7a75dc85fa6e17a83875741e4baef41ec178258a5c86ace54dd"_s;
    const QString uri = u"http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der"_s;
    const struct
    {
        const char *what;
        QString hash; ///< empty: the default setting
        QString policyLine;
        bool oldForm;
    } cases[] = {
        {"by default", {}, u"Segue a política: sim"_s, false},
        {"the whole file's hash, as sheets signed before", fileHash, u"Segue a política: sim"_s,
         true},
        {"another hash", QString(64, u'0'), u"Segue a política: não (indica outra política"_s,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SignatureSettings settings;
        // An empty hash leaves settings.policy untouched, so that row tests the default and not a
        // value written here.
        if (!c.hash.isEmpty())
            settings.policy = u"2.16.76.1.7.1.11.1.3;%1;%2"_s.arg(c.hash, uri);
        QTemporaryDir dir;
        const QString path = writeSignedSheet(dir, goodPkcs12(), settings);
        // The inspected hash is raw bytes, and toHex() gives lower-case digits, which is how the
        // constants above are written.
        EXPECT_EQ(inspectCades(signatureCms(path)).policyHash.toHex(),
                  (c.hash.isEmpty() ? ownHash : c.hash).toLatin1());
        const ToolReport run
            = runTool(QStringLiteral(NTR_HOST_PATH), {u"--batch"_s, u"--verificar"_s, path,
                                                      u"--nss"_s, s_certificates->nssDatabase()});
        // The exit code is 0 in all three rows, even when another policy is named: the report says
        // so, but the signature is not refused for it.
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(c.policyLine)) << run.output.toStdString();
        // Compared both ways: the remark about the old form must appear for the whole file's hash
        // and must be missing in the other two rows.
        EXPECT_EQ(run.output.contains(u"na forma antiga (resumo do arquivo inteiro da política)"_s),
                  c.oldForm)
            << run.output.toStdString();
    }
}

TEST_F(Signing, WhileACertificateIsOpenTheProcessCannotBeDumpedAndItsKeyIsOnNoDisk)
{
    QTemporaryDir temporary;
    const QByteArray previous = qgetenv("TMPDIR");
    // Temporary files now go to a folder that starts empty, so anything a library wrote there
    // while opening the key would be seen.
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    // The process has to start out dumpable, or the 0 expected further down would prove nothing
    // about the signer.
    ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    {
        // The inner block sets the signer's lifetime: the protection is checked while it exists
        // and again right after it is destroyed.
        const PdfSigner pdfSigner(goodPkcs12(), {});
        // With 0, Linux writes no core dump of the process and keeps ordinary processes of the
        // same user from attaching to it, which are two ways a key could leave memory.
        EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        EXPECT_TRUE(QDir(temporary.path()).isEmpty())
            << QDir(temporary.path())
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   .join(u' ')
                   .toStdString();
    }
    // The signer must put the flag back when it is destroyed, so the rest of the program can be
    // debugged as before.
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    qputenv("TMPDIR", previous);
}

TEST_F(Signing, ATimestampFromTheAuthorityIsCheckedAndCarried)
{
    LoopbackService tsa = LoopbackService::timestampAuthority(
        s_certificates->tsaCertificate(), s_certificates->tsaKey(), s_certificates->authority());
    ASSERT_FALSE(tsa.url().isEmpty()) << tsa.problem().toStdString();
    SignatureSettings settings;
    settings.timestampUrl = tsa.url();
    settings.timestampCaFile = s_certificates->authority();
    QTemporaryDir dir;
    const QString path = writeSignedSheet(dir, goodPkcs12(), settings);

    const ToolReport check = pdfsig(path, s_certificates->nssDatabase());
    EXPECT_TRUE(check.output.contains(u"Signature is Valid."_s)) << check.output.toStdString();
    const CadesFacts facts = inspectCades(signatureCms(path));
    ASSERT_FALSE(facts.timestampToken.isEmpty());
    // A signature with a timestamp names the policy of time references.
    EXPECT_EQ(facts.policyOid, QByteArray("2.16.76.1.7.1.12.1.3"));
    EXPECT_EQ(facts.timestampAuthority, u"Carimbo do Tempo de Teste"_s);
    // The stamped time comes from the authority and the comparison from this process, so two
    // minutes are allowed in either direction.
    EXPECT_LE(qAbs(facts.timestampTime.secsTo(QDateTime::currentDateTimeUtc())), 120);
    const QString token = writtenFile(dir, u"carimbo.der"_s, facts.timestampToken);
    // A signature timestamp is made over the signature value and not over the document, so that
    // value's SHA-256 is what OpenSSL has to find in the token.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(facts.signatureValue, QCryptographicHash::Sha256).toHex());
    // The option -token_in says that the file is a bare token. OpenSSL would otherwise expect a
    // whole response from the authority, with its status around the token.
    const ToolReport verify
        = runTool(u"openssl"_s, {u"ts"_s, u"-verify"_s, u"-in"_s, token, u"-token_in"_s,
                                 u"-digest"_s, digest, u"-CAfile"_s, s_certificates->authority()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    EXPECT_TRUE(verify.output.contains(u"Verification: OK"_s)) << verify.output.toStdString();

    // The token is outside what the signature covers: its own seal is what guards it.
    EXPECT_TRUE(facts.timestampForThisSignature);
    QByteArray forged = signatureCms(path);
    const qsizetype tokenAt = forged.indexOf(facts.timestampToken);
    ASSERT_GE(tokenAt, 0);
    const qsizetype authoritySignature = tokenAt + facts.timestampToken.size() - 1;
    // One bit of the token's last byte is turned over. The length stays the same, so the CMS can
    // still be read and the answer depends on the seal alone.
    forged[authoritySignature] = char(forged.at(authoritySignature) ^ 0x01);
    EXPECT_FALSE(inspectCades(forged).timestampForThisSignature);
}

TEST_F(Signing, ATimestampThatCannotBeHadLeavesNoFileAndSaysWhy)
{
    using Mode = LoopbackService::TsaMode;
    const struct
    {
        const char *what;
        // With a value, an authority runs and behaves as the mode says.
        std::optional<Mode> mode; ///< none: nobody listens
        QString caFile;
        QString expected;
    } cases[] = {
        {"authority down", std::nullopt, s_certificates->authority(), u"não respondeu"_s},
        {"authority refuses", Mode::Refuse, s_certificates->authority(), u"recusou o pedido"_s},
        {"another digest", Mode::WrongDigest, s_certificates->authority(),
         u"respondeu para outro resumo"_s},
        {"untrusted authority", Mode::Good, s_certificates->path(u"imitacao-ac.crt"_s),
         u"não é confiável"_s},
    };
    for (const auto &c : cases) {
        // Declared outside the if, so that the authority is still running when expectNoSheet signs
        // further down.
        std::optional<LoopbackService> tsa;
        SignatureSettings settings;
        settings.timestampCaFile = c.caFile;
        // A free port, where a connection finds nobody. It stays in use only when the row has no
        // mode; otherwise the running authority's address replaces it.
        settings.timestampUrl = u"http://127.0.0.1:%1/"_s.arg(freeLoopbackPort());
        if (c.mode) {
            tsa.emplace(LoopbackService::timestampAuthority(s_certificates->tsaCertificate(),
                                                            s_certificates->tsaKey(),
                                                            s_certificates->authority(), *c.mode));
            ASSERT_FALSE(tsa->url().isEmpty()) << tsa->problem().toStdString();
            settings.timestampUrl = tsa->url();
        }
        // The untrusted row has an authority that answers correctly. What differs is the CA file,
        // which belongs to another authority, so the failure comes from the check of trust.
        expectNoSheet(c.what, goodPkcs12(), settings, c.expected);
    }
}

// A sheet is signed with everything it needs for the long term, then its last revision is cut off
// and put back in altered forms, to see which ones still count as validation data and nothing
// else.
TEST_F(Signing, ValidationDataFromTheResponderMakeItLongTermAndStillPdfA)
{
    const LoopbackService ocsp = s_certificates->ocspResponder();
    ASSERT_FALSE(ocsp.url().isEmpty()) << ocsp.problem().toStdString();
    const LoopbackService tsa = LoopbackService::timestampAuthority(
        s_certificates->tsaCertificate(), s_certificates->tsaKey(), s_certificates->authority());
    ASSERT_FALSE(tsa.url().isEmpty()) << tsa.problem().toStdString();
    SignatureSettings settings;
    settings.timestampUrl = tsa.url();
    settings.timestampCaFile = s_certificates->authority();
    settings.validationData = true;
    QTemporaryDir dir;
    const QString path = writeSignedSheet(
        dir, pkcs12(s_certificates->withOcsp(), TestCertificates::kPassword), settings);

    // The validation data come in a revision of their own, after the signed bytes.
    const ToolReport check = pdfsig(path, s_certificates->nssDatabase());
    EXPECT_TRUE(check.output.contains(u"Signature is Valid."_s)) << check.output.toStdString();
    const ToolReport archive = preflightA1b(path);
    EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    // The signed revision ends at the %%EOF before the DSS.
    const qsizetype dss = pdf.indexOf("/Type /DSS");
    ASSERT_GT(dss, 0);
    // One OCSP response for the professional's certificate, one for the timestamp authority's.
    const qsizetype ocsps = pdf.indexOf("/OCSPs [", dss);
    ASSERT_GT(ocsps, 0);
    // The text from "/OCSPs [" up to its closing bracket is searched, and each reference ends in "
    // R": "41 0 R 42 0 R" counts as two.
    EXPECT_EQ(pdf.mid(ocsps, pdf.indexOf(']', ocsps) - ocsps).count(" R"), 2);
    // The search goes backwards from the DSS and finds the end of the signed revision. The 6 takes
    // in the five characters of %%EOF and the line break after them, so the tail starts at the
    // first byte added later.
    const qint64 signedEnd = pdf.lastIndexOf("%%EOF", dss) + 6;
    const QByteArray signedPart = pdf.left(signedEnd);
    const QByteArray tail = pdf.mid(signedEnd);
    const qsizetype pages = tail.indexOf("/Pages ");
    ASSERT_GT(pages, 0);
    QByteArray otherPages = tail;
    // "/Pages " has 7 characters, so the digit goes in front of the object number: "/Pages 3 0 R"
    // becomes "/Pages 93 0 R", a catalog that names other pages.
    otherPages.insert(pages + 7, '9');
    QByteArray typedStream = tail;
    // The added "/Type /XObject " makes the stream's dictionary 15 bytes longer, so the objects
    // behind it no longer start where the table says they do.
    typedStream.replace("<< /Filter /FlateDecode", "<< /Type /XObject /Filter /FlateDecode");
    const struct
    {
        const char *what;
        QByteArray tail;
        bool accepted;
    } tails[] = {
        {"the writer's validation data", tail, true},
        {"the catalog's pages changed too", otherPages, false},
        {"objects moved from where the table says", typedStream, false},
        {"a signed object written again",
         tail + "1 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n", false},
        {"nothing but blanks after the signature", QByteArray("\n"), false},
    };
    // Each tail is joined to the same signed part, and signedEnd tells the check where the
    // signature's cover ends. The fault it reports is printed when the verdict is not the expected
    // one.
    for (const auto &t : tails)
        EXPECT_EQ(revisionsAfterSignature(signedPart + t.tail, signedEnd).onlyValidationData,
                  t.accepted)
            << t.what << ": "
            << revisionsAfterSignature(signedPart + t.tail, signedEnd).fault.toStdString();
    // A second opinion on the structure of the complete file. qpdf ends with another code than 0
    // even for mere warnings.
    const ToolReport qpdf = runTool(u"qpdf"_s, {u"--check"_s, path});
    EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output.toStdString();
}

TEST_F(Signing, ValidationDataThatCannotBeHadLeaveNoFileAndSayWhy)
{
    const struct
    {
        const char *what;
        QString certificate;
        // The responder runs in the first two rows, which shows that the refusal there comes from
        // the certificate and not from a service out of reach.
        bool responder;
        QString expected;
    } cases[] = {
        {"no responder named", s_certificates->valid(), true, u"não indica onde consultar"_s},
        {"revoked", s_certificates->revokedWithOcsp(), true, u"foi revogado"_s},
        {"responder down", s_certificates->withOcsp(), false, u"não respondeu"_s},
    };
    for (const auto &c : cases) {
        std::optional<LoopbackService> ocsp;
        if (c.responder)
            ocsp.emplace(s_certificates->ocspResponder());
        SignatureSettings settings;
        // No timestamp is asked for, so the only thing that can be missing is the answer about the
        // signer's certificate.
        settings.validationData = true;
        expectNoSheet(c.what, pkcs12(c.certificate, TestCertificates::kPassword), settings,
                      c.expected);
    }
}

TEST_F(Signing, ACertificateOfAnNssDatabaseSignsToo)
{
    QTemporaryDir dir;
    // For an NSS database the path names the database and the third value is the certificate's
    // nickname. The password is left empty.
    const QString path = writeSignedSheet(
        dir, {SigningCertificate::Source::NssDatabase, s_certificates->nssDatabase(), signer, {}});
    const ToolReport check = pdfsig(path, s_certificates->nssDatabase());
    EXPECT_TRUE(check.output.contains(u"Signature is Valid."_s)) << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(u"Total document signed"_s)) << check.output.toStdString();
}

// The certificates fail in different ways, and each message must name its own reason, so the user
// knows whether to retype the password, choose another file or get a new certificate.
TEST_F(Signing, ACertificateThatCannotSignSaysWhyInPortuguese)
{
    const struct
    {
        const char *what;
        SigningCertificate certificate;
        // Only part of the message. For the expired and the not yet valid certificate it stops
        // before the date, which the row does not know.
        QString expected;
    } cases[] = {
        {"wrong password", pkcs12(s_certificates->valid(), "errada"), u"A senha do certificado"_s},
        {"expired", pkcs12(s_certificates->expired(), TestCertificates::kPassword),
         u"O certificado de %1 venceu em"_s.arg(signer)},
        {"not yet valid", pkcs12(s_certificates->notYetValid(), TestCertificates::kPassword),
         u"O certificado de %1 só vale a partir de"_s.arg(signer)},
        {"no private key", pkcs12(s_certificates->withoutKey(), TestCertificates::kPassword),
         u"não traz a chave privada"_s},
        {"unreadable file", pkcs12(s_certificates->path(u"nao-existe.p12"_s), "x"),
         u"o arquivo não existe ou não pode ser lido"_s},
        {"not a certificate", pkcs12(s_certificates->passwordFile(), "x"),
         u"não é um certificado PKCS#12"_s},
        {"unknown nickname",
         {SigningCertificate::Source::NssDatabase, s_certificates->nssDatabase(), u"Outra"_s, {}},
         u"O certificado 'Outra' não está no banco de certificados NSS"_s},
    };
    for (const auto &c : cases) {
        try {
            // No sheet is needed: the constructor opens and checks the certificate, so the refusal
            // comes before any document is touched.
            PdfSigner refused(c.certificate, {});
            ADD_FAILURE() << c.what << ": opened";
        } catch (const Error &error) {
            EXPECT_TRUE(error.message().contains(c.expected))
                << c.what << ": " << error.message().toStdString();
        }
    }
}

TEST(ArchivalPdf, EveryPdfWrittenIsPdfA1bWithItsMetadata)
{
    QTemporaryDir dir;
    SheetRecords records;
    const ReportLayout layout = signatureBlockLayout();
    // Author and subject are not given here; they are taken from the records, which is what the
    // next two checks confirm.
    const PdfDocumentInfo info = reportDocumentInfo(layout.title, &records.set, u"NUTRI01"_s);
    EXPECT_EQ(info.author, signer);
    EXPECT_EQ(info.subject, u"000000000001"_s);
    const QString saved = dir.filePath(u"salvar-como.pdf"_s);
    const QString previewed = dir.filePath(u"visualizacao.pdf"_s);
    // Two ways lead to a PDF: directly from the layout and its data, or from pages already filled,
    // as a preview has them. Both get the same document information and must pass the same checks.
    writeReportPdf(layout, {&records.set}, saved, info);
    writePagesPdf(fillReport(layout, {&records.set}), layout.page, info, previewed);

    for (const QString &path : {saved, previewed}) {
        const ToolReport archive = preflightA1b(path);
        EXPECT_TRUE(qpdfAccepts(path));
        EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The metadata can be searched in the file's raw bytes because PDF/A-1 does not allow the
        // XMP stream to be compressed.
        const QString xmp = QString::fromUtf8(file.readAll());
        for (const QString &entry :
             {u"<rdf:li xml:lang='x-default'>Ficha de Teste</rdf:li>"_s,
              u"<dc:creator><rdf:Seq><rdf:li>%1</rdf:li>"_s.arg(signer),
              u"<rdf:li xml:lang='x-default'>000000000001</rdf:li></rdf:Alt></dc:description>"_s,
              u"<pdfaid:part>1</pdfaid:part>"_s})
            EXPECT_TRUE(xmp.contains(entry)) << path.toStdString() << ": " << entry.toStdString();
    }
}

// The stamp -------------------------------------------------------------------------------

FilledPage pageWith(bool signatureBlock)
{
    FilledPage page;
    // An A4 page in millimetres. Its centre is at 105, which is where a stamp at the foot is
    // expected.
    page.sizeMm = QSizeF(210, 297);
    page.fonts = {QFont(u"Liberation Sans"_s)};
    TextRun name;
    // The line is drawn on both kinds of page. Only the registration printed under it makes it a
    // signature block, so a line over other text must not be taken for one by itself.
    name.text = signatureBlock ? crn : u"Observações"_s;
    name.box = QRectF(90, 102, 30, 4);
    name.baseline = QPointF(90, 105);
    page.texts = {name};
    // The line runs from 50 to 130, which puts its centre at 90, away from the page's centre at
    // 105. The test can thus tell the two places apart.
    page.lines = {{QLineF(50, 100, 130, 100), 0.3, Qt::black}};
    return page;
}

TEST(SignatureStamp, GoesOverEachSignatureLineAtTheFootOfARecordWithoutAProfessional)
{
    // A fixed moment, so the whole text can be compared, including the leading zeros of day and
    // month.
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5));
    const QString text = signatureStampText(signer, crn, when);
    EXPECT_EQ(text, u"Assinado digitalmente por %1 — CRN-3 45821 — 09/03/2026 14:05"_s.arg(signer));

    enum class Stamp { None, OverTheLine, AtTheFoot };
    // The same ends as the line that pageWith draws. With them the sink can know the line for a
    // signature line even on a page without the registration.
    const QPair<double, double> signatureLine{50, 130};
    const struct
    {
        const char *what;
        // With no spans, a page that lacks the registration is passed on unstamped unless it is
        // the last. With the line's span, the same page counts as the end of a record and is
        // stamped at its foot.
        QList<QPair<double, double>> lineSpans;
        QList<bool> blocks;
        QList<Stamp> stamps;
        // Looked at only for pages that get a stamp. A record without a professional is stamped
        // with the signer's name but without the registration.
        QList<bool> namesTheRegistration;
    } cases[] = {
        {"a block on each page",
         {},
         {true, true},
         {Stamp::OverTheLine, Stamp::OverTheLine},
         {true, true}},
        {"a layout without blocks",
         {},
         {false, false},
         {Stamp::None, Stamp::AtTheFoot},
         {false, true}},
        {"a record without a professional, then one with",
         {signatureLine},
         {false, true},
         {Stamp::AtTheFoot, Stamp::OverTheLine},
         {false, true}},
    };
    for (const auto &c : cases) {
        PageCollector collector;
        SignatureStampSink sink(collector, signer, {{crn}, c.lineSpans}, when);
        for (const bool block : c.blocks)
            sink.addPage(pageWith(block));
        // The sink has to keep the last page back: whether it needs a stamp at its foot depends on
        // its being the last, which is known only when finish() is called.
        EXPECT_TRUE(collector.pages.size() < c.blocks.size()) << c.what << ": the last is held";
        sink.finish();
        ASSERT_EQ(collector.pages.size(), c.blocks.size()) << c.what;
        for (int index = 0; index < collector.pages.size(); ++index) {
            const FilledPage &page = collector.pages.at(index);
            const Stamp expected = c.stamps.at(index);
            // pageWith puts one text on the page, so a second one is the stamp. This is an ASSERT
            // because the lines below read that last text as the stamp.
            ASSERT_EQ(page.texts.size(), expected == Stamp::None ? 1 : 2)
                << c.what << " page " << index;
            if (expected == Stamp::None)
                continue;
            const TextRun &stamp = page.texts.last();
            EXPECT_TRUE(stamp.text.startsWith(u"Assinado digitalmente por %1 — "_s.arg(signer)))
                << c.what;
            EXPECT_EQ(stamp.text.contains(crn), c.namesTheRegistration.at(index))
                << c.what << " page " << index;
            const bool overTheLine = expected == Stamp::OverTheLine;
            // Over the line the centre is (50 + 130) / 2 = 90; at the foot it is half the page's
            // width, 210 / 2 = 105.
            EXPECT_NEAR(stamp.box.center().x(), overTheLine ? 90 : 105, 0.01) << c.what;
            // Heights grow downwards, so above the line at 100 means a smaller value, and the foot
            // of a page 297 high means more than 250.
            if (overTheLine)
                EXPECT_LT(stamp.baseline.y(), 100) << c.what;
            else
                EXPECT_GT(stamp.baseline.y(), 250) << c.what;
        }
    }
}

// The dialog -------------------------------------------------------------------------------

TEST(SigningCertificateDialog, OffersTheChosenCertificateOnceAndForgetsThePassword)
{
    SigningCertificateDialog dialog;
    QPushButton *sign = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(sign->isEnabled()) << "no file chosen yet";
    dialog.edtArquivo->setText(u"/home/ana/certificado.pfx"_s);
    dialog.edtSenha->setText(u"segredo"_s);
    EXPECT_TRUE(sign->isEnabled());
    EXPECT_EQ(dialog.edtSenha->echoMode(), QLineEdit::Password);

    // Taking the certificate also empties the password field, which is checked below. The caller's
    // SecretBytes then holds the password and the dialog no longer shows it.
    const SigningCertificate file = dialog.takeCertificate();
    EXPECT_EQ(file.source, SigningCertificate::Source::Pkcs12File);
    EXPECT_EQ(file.path, u"/home/ana/certificado.pfx"_s);
    EXPECT_EQ(file.password, SecretBytes("segredo"));
    EXPECT_TRUE(dialog.edtSenha->text().isEmpty());

    dialog.rbtBancoNss->setChecked(true);
    // The nickname is cleared explicitly, so the check does not depend on what the dialog put
    // there when it opened. The button must follow the chosen source: the file typed above no
    // longer counts.
    dialog.edtApelido->clear();
    EXPECT_FALSE(sign->isEnabled()) << "an NSS database needs a nickname";
    EXPECT_FALSE(dialog.edtArquivo->isEnabled());
    dialog.edtBancoNss->setText(u"/home/ana/.pki/nssdb"_s);
    dialog.edtApelido->setText(signer);
    EXPECT_TRUE(sign->isEnabled());
    const SigningCertificate database = dialog.takeCertificate();
    EXPECT_EQ(database.source, SigningCertificate::Source::NssDatabase);
    EXPECT_EQ(database.path, u"/home/ana/.pki/nssdb"_s);
    EXPECT_EQ(database.nickname, signer);
    // The password field was emptied by the first call and nothing has been typed since, so the
    // file's password does not reach the database's certificate.
    EXPECT_TRUE(database.password.isEmpty());
}

} // namespace
