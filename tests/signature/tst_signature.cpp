// Signing the sheet: certificates a professional may bring (good and bad), the signed PDF
// checked by poppler's pdfsig and PDFBox's PDF/A-1b preflight, and where the stamp goes.
#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportoutputs.h"
#include "platform/signature/pdfsigner.h"
#include "platform/signature/signedpdf.h"
#include "platform/ui/signingcertificatedialog.h"
#include "tests/support/pdftools.h"
#include "tests/support/testcertificates.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace ntr;
using namespace ntr::test;
using namespace Qt::StringLiterals;

const QString signer = QString::fromUtf8(TestCertificates::kSigner);
const QString crn = u"CRN-3 45821"_s;

class Signing : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_certificates = new TestCertificates; }
    static void TearDownTestSuite()
    {
        delete s_certificates;
        s_certificates = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_certificates->problem(), QString()); }

    static SigningCertificate pkcs12(const QString &path, const char *password)
    {
        return {SigningCertificate::Source::Pkcs12File, path, {}, password};
    }
    static SigningCertificate goodPkcs12()
    {
        return pkcs12(s_certificates->valid(), TestCertificates::kPassword);
    }

    static TestCertificates *s_certificates;
};

TestCertificates *Signing::s_certificates = nullptr;

/** Two consultations, each ending in a signature block: a line over the name and the CRN. */
ReportLayout signatureBlockLayout()
{
    const QByteArray json = R"({"format":"ntr-report-layout","version":1,"code":"TSTSIG",
        "title":"Ficha de Teste","page":{"size":"A4","orientation":"portrait",
        "margins":{"left":15,"top":12,"right":15,"bottom":12}},"queries":[],
        "bands":[{"kind":"detail","height":40,"stretch":false,"startNewPage":true,"elements":[
          {"kind":"field","x":0,"y":0,"width":120,"height":6,"field":"CDPACIENTE",
           "font":{"family":"Liberation Sans","size":10,"bold":false,"italic":false}},
          {"kind":"line","x":50,"y":20,"width":80,"height":0,"lineWidth":0.3,"color":"#000000"},
          {"kind":"field","x":30,"y":21,"width":120,"height":5,"field":"NMOPERADOR",
           "font":{"family":"Liberation Sans","size":9.5,"bold":true,"italic":false},
           "hAlign":"center"},
          {"kind":"field","x":30,"y":26,"width":120,"height":4.5,"field":"NRCRNNUTRICI",
           "font":{"family":"Liberation Sans","size":8.5,"bold":false,"italic":false},
           "hAlign":"center"}]}]})";
    return layoutFromJson(QJsonDocument::fromJson(json).object(), u"teste"_s);
}

struct SheetRecords
{
    ClientDataSet set{u"cdsRelat"_s};
    SheetRecords()
    {
        for (const char *name : {"CDPACIENTE", "NMOPERADOR", "NRCRNNUTRICI"})
            set.addFieldDef(FieldDef::of(QString::fromLatin1(name), FieldType::String, 60));
        set.createDataSet();
        for (int consultation = 0; consultation < 2; ++consultation) {
            set.append();
            set.fieldByName(u"CDPACIENTE").setAsString(u"000000000001"_s);
            set.fieldByName(u"NMOPERADOR").setAsString(signer);
            set.fieldByName(u"NRCRNNUTRICI").setAsString(crn);
            set.post();
        }
    }
};

QString writeSignedSheet(const QTemporaryDir &dir, const SigningCertificate &certificate)
{
    SheetRecords records;
    const ReportLayout layout = signatureBlockLayout();
    const QString path = dir.filePath(u"ficha-assinada.pdf"_s);
    const PdfSigner pdfSigner(certificate);
    writeSignedReportPdf(layout, {&records.set}, path,
                         reportDocumentInfo(layout.title, &records.set, u"NUTRI01"_s), pdfSigner);
    EXPECT_TRUE(qpdfAccepts(path));
    return path;
}

TEST_F(Signing, ASignedSheetIsValidWholeTrustedAndStillPdfA)
{
    QTemporaryDir dir;
    const QString path = writeSignedSheet(dir, goodPkcs12());

    const ToolReport check = pdfsig(path, s_certificates->nssDatabase());
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    for (const QString &expected :
         {u"Signature is Valid."_s, u"Total document signed"_s, u"Certificate is Trusted."_s,
          u"Signer Certificate Common Name: "_s + signer, u"adbe.pkcs7.detached"_s})
        EXPECT_TRUE(check.output.contains(expected)) << check.output.toStdString();

    const ToolReport archive = preflightA1b(path);
    EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
    EXPECT_TRUE(archive.output.contains(u"is a valid PDF/A-1b file"_s))
        << archive.output.toStdString();

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 2);
    const QString stamp = u"Assinado digitalmente por %1 — %2 — "_s.arg(signer, crn);
    for (int page = 0; page < pdf.pageCount(); ++page)
        EXPECT_TRUE(pdf.getAllText(page).text().contains(stamp)) << page;
}

TEST_F(Signing, OneChangedByteMakesTheSignatureInvalid)
{
    QTemporaryDir dir;
    const QString path = writeSignedSheet(dir, goodPkcs12());
    const QString changed = dir.filePath(u"alterada.pdf"_s);
    ASSERT_TRUE(copyWithByteChanged(path, changed, QFile(path).size() / 3));
    const ToolReport check = pdfsig(changed, s_certificates->nssDatabase());
    EXPECT_FALSE(check.output.contains(u"Signature is Valid."_s)) << check.output.toStdString();
}

TEST_F(Signing, ACertificateOfAnNssDatabaseSignsToo)
{
    QTemporaryDir dir;
    const QString path = writeSignedSheet(
        dir, {SigningCertificate::Source::NssDatabase, s_certificates->nssDatabase(), signer, {}});
    const ToolReport check = pdfsig(path, s_certificates->nssDatabase());
    EXPECT_TRUE(check.output.contains(u"Signature is Valid."_s)) << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(u"Total document signed"_s)) << check.output.toStdString();
}

TEST_F(Signing, ACertificateThatCannotSignSaysWhyInPortuguese)
{
    const struct
    {
        const char *what;
        SigningCertificate certificate;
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
            PdfSigner refused(c.certificate);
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
    const PdfDocumentInfo info = reportDocumentInfo(layout.title, &records.set, u"NUTRI01"_s);
    EXPECT_EQ(info.author, signer);
    EXPECT_EQ(info.subject, u"000000000001"_s);
    const QString saved = dir.filePath(u"salvar-como.pdf"_s);
    const QString previewed = dir.filePath(u"visualizacao.pdf"_s);
    writeReportPdf(layout, {&records.set}, saved, info);
    writePagesPdf(fillReport(layout, {&records.set}), layout.page, info, previewed);

    for (const QString &path : {saved, previewed}) {
        const ToolReport archive = preflightA1b(path);
        EXPECT_TRUE(qpdfAccepts(path));
        EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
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
    page.sizeMm = QSizeF(210, 297);
    page.fonts = {QFont(u"Liberation Sans"_s)};
    TextRun name;
    name.text = signatureBlock ? crn : u"Observações"_s;
    name.box = QRectF(90, 102, 30, 4);
    name.baseline = QPointF(90, 105);
    page.texts = {name};
    page.lines = {{QLineF(50, 100, 130, 100), 0.3, Qt::black}};
    return page;
}

TEST(SignatureStamp, GoesOverEachSignatureLineElseAtTheFootOfTheLastPage)
{
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5));
    const QString text = signatureStampText(signer, crn, when);
    EXPECT_EQ(text, u"Assinado digitalmente por %1 — CRN-3 45821 — 09/03/2026 14:05"_s.arg(signer));

    const struct
    {
        const char *what;
        QList<bool> blocks;
        QList<int> stampedPages;
        bool overTheLine;
    } cases[] = {{"a block on each page", {true, true}, {0, 1}, true},
                 {"no block anywhere", {false, false}, {1}, false}};
    for (const auto &c : cases) {
        PageCollector collector;
        SignatureStampSink sink(collector, signer, {crn}, when);
        for (const bool block : c.blocks)
            sink.addPage(pageWith(block));
        EXPECT_TRUE(collector.pages.size() < c.blocks.size()) << c.what << ": the last is held";
        sink.finish();
        ASSERT_EQ(collector.pages.size(), c.blocks.size()) << c.what;
        for (int index = 0; index < collector.pages.size(); ++index) {
            const FilledPage &page = collector.pages.at(index);
            const bool stamped = c.stampedPages.contains(index);
            ASSERT_EQ(page.texts.size(), stamped ? 2 : 1) << c.what << " page " << index;
            if (!stamped)
                continue;
            const TextRun &stamp = page.texts.last();
            EXPECT_TRUE(stamp.text.startsWith(u"Assinado digitalmente por "_s)) << c.what;
            EXPECT_NEAR(stamp.box.center().x(), c.overTheLine ? 90 : 105, 0.01) << c.what;
            if (c.overTheLine)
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

    const SigningCertificate file = dialog.takeCertificate();
    EXPECT_EQ(file.source, SigningCertificate::Source::Pkcs12File);
    EXPECT_EQ(file.path, u"/home/ana/certificado.pfx"_s);
    EXPECT_EQ(file.password, QByteArray("segredo"));
    EXPECT_TRUE(dialog.edtSenha->text().isEmpty());

    dialog.rbtBancoNss->setChecked(true);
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
    EXPECT_TRUE(database.password.isEmpty());
}

} // namespace
