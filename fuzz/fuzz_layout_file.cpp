// The report layout file, read as the preview, the outputs and the designer read it, written
// back, and filled over a few report records straight into a PDF, as Save As and the batch do.
#include "fuzz/fuzzinput.h"
#include "fuzz/readback.h"

#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportfiller.h"
#include "platform/report/reportoutputs.h"

#include <QGuiApplication>

namespace {

/** Three records with a field of every kind, as dtsRelat shows them. */
ntr::ClientDataSet &records()
{
    static ntr::ClientDataSet records;
    if (records.active())
        return records;
    records.setFieldDefs(ntr::fuzz::fieldsOfEveryKind());
    records.createDataSet();
    for (int row = 0; row < 3; ++row) {
        records.append();
        records.fieldByName(u"CDPACIENTE").setAsString(QStringLiteral("00000000000%1").arg(row));
        records.fieldByName(u"IMC").setAsFloat(24.5 + row);
        records.fieldByName(u"DSLAUDPACI").setAsBytes(QByteArray(300 * row, 'x'));
        records.post();
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ntr::fuzz::startApplication<QGuiApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = ntr::fuzz::writeInputFile(data, size, "NTR600.json");
    const QString pdfPath = path.chopped(4) + QStringLiteral("pdf");
    try {
        const ntr::ReportLayout layout = ntr::loadLayout(path);
        (void)ntr::layoutFromJson(ntr::layoutToJson(layout), path);
        ntr::ReportData reportData(&records());
        reportData.printTime = QDateTime(QDate(2026, 3, 5), QTime(14, 30));
        (void)ntr::writeReportPdf(layout, reportData, pdfPath);
    } catch (const ntr::Error &) {
    }
    return 0;
}
