/*
 * Builds a small two-record sheet and writes it as a signed PDF for the signature tests.
 * writeSignedSheet() joins the JSON layout with the in-memory records, signs with the caller's
 * certificate and settings, and returns the path of the file inside the caller's directory.
 */
#include "tests/signature/signedsheet.h"

#include "platform/report/layoutfile.h"
#include "platform/report/reportoutputs.h"
#include "platform/signature/signedpdf.h"
#include "tests/support/pdftools.h"
#include "tests/support/testcertificates.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ntr::test {

using namespace Qt::StringLiterals;

ReportLayout signatureBlockLayout()
{
    // The field names must match those defined in SheetRecords. The rule runs from 50 to 130 and
    // the two lines below it from 30 to 150, so all three share the centre 90.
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

SheetRecords::SheetRecords()
{
    // The fields have to be defined before createDataSet(), which builds the set from them.
    for (const char *name : {"CDPACIENTE", "NMOPERADOR", "NRCRNNUTRICI"})
        set.addFieldDef(FieldDef::of(QString::fromLatin1(name), FieldType::String, 60));
    set.createDataSet();
    // Both records hold the same values, and each is complete only once post() is called.
    for (int consultation = 0; consultation < 2; ++consultation) {
        set.append();
        set.fieldByName(u"CDPACIENTE").setAsString(u"000000000001"_s);
        set.fieldByName(u"NMOPERADOR").setAsString(QString::fromUtf8(TestCertificates::kSigner));
        set.fieldByName(u"NRCRNNUTRICI").setAsString(kSheetCrn);
        set.post();
    }
}

QString writeSignedSheet(const QTemporaryDir &dir,
                         const SigningCertificate &certificate,
                         const SignatureSettings &settings)
{
    // Passed on by address, so the records must stay alive until the PDF is written.
    SheetRecords records;
    const ReportLayout layout = signatureBlockLayout();
    const QString path = dir.filePath(u"ficha-assinada.pdf"_s);
    const PdfSigner pdfSigner(certificate, settings);
    writeSignedReportPdf(layout, {&records.set}, path,
                         reportDocumentInfo(layout.title, &records.set, u"NUTRI01"_s), pdfSigner);
    // A non-fatal check: a rejected file fails the test, yet the path is still returned.
    EXPECT_TRUE(qpdfAccepts(path));
    return path;
}

} // namespace ntr::test
