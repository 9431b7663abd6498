/*
 * Turns the screen's criteria into the finished sheet in two steps: assembleRecords fills the
 * record set from the module's data access, then writeSheet sends it to a printer, a PDF, or a
 * CSV, XLSX or JSON file. The printed and PDF sheets are drawn from a layout, which gets the
 * records through reportData together with a callback that binds the layout's own queries to the
 * same criteria. The data files are written straight from the records, and use the layout only for
 * its no-data text. writeSheet does not rebuild the records, so they must already match the
 * criteria passed to it.
 */
#include "ntr60000/sheet/sheetrun.h"

#include "ntr60000/record/reportassembly.h"
#include "ntr60000/sheet/messages.h"
#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/db/dtmdbgeral.h"
#include "platform/hostapi/hostservices.h"
#include "platform/report/layoutfile.h"
#include "platform/report/params.h"
#include "platform/report/reportfiller.h"
#include "platform/report/reportoutputs.h"
#include "platform/report/reportprinting.h"
#include "platform/report/xlsxexport.h"
#include "platform/signature/pdfsigner.h"
#include "platform/signature/signedpdf.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStorageInfo>

namespace ntr60000::sheet {

namespace {

/** The value of a parameter that stands for all codes ("Todos"). */
const QString allCodes = QStringLiteral("T");

/** The assembly's view of the criteria: every value read when asked. */
class CriteriaInputs : public AssemblyInputs
{
public:
    // Both arguments are kept by reference, so the criteria and the function must outlive this
    // object.
    CriteriaInputs(Criteria &criteria, const std::function<void()> &focus)
        : m_criteria(criteria)
        , m_focus(focus)
    {}

    QString branchCode() const override { return m_criteria.filial; }
    QString patientCode() const override { return m_criteria.paciente; }
    QDateTime periodStart() const override { return periodDate(m_criteria.de); }
    QDateTime periodEnd() const override { return periodDate(m_criteria.ate); }
    bool examListSelected() const override { return m_criteria.exame.listed; }
    // Hands out the criteria's own string, not a copy; this is how a list rewritten during the
    // assembly reaches the caller.
    QString &examList() override { return m_criteria.exame.codes; }
    QWidget *mainWindow() const override { return ntr::hostServices().mainWindow(); }
    QString patientRequiredMessage() const override
    {
        return messageText(QStringLiteral("Pac_Inf"));
    }
    void focusPatientField() override
    {
        // The function may be empty, as it is by default in assembleRecords, and calling an empty
        // std::function throws.
        if (m_focus)
            m_focus();
    }

private:
    Criteria &m_criteria;
    const std::function<void()> &m_focus;
};

// Does nothing when the query does not declare the name, so bindQueryParams can offer its full set
// of names to a query that uses only a few.
void setStringParam(ntr::TParams &params, const QString &name, const QString &value)
{
    // An empty text binds as the empty string, never as SQL null.
    if (ntr::ExistParam(params, name))
        params.ParamByName(name).setAsString(value.isNull() ? QStringLiteral("") : value);
}

void setDateTimeParam(ntr::TParams &params, const QString &name, const QDateTime &value)
{
    // Same rule as for texts: a name the query lacks is skipped. The value is passed on as it
    // comes, with no replacement for an invalid date.
    if (ntr::ExistParam(params, name))
        params.ParamByName(name).setAsDateTime(value);
}

/** The "Arq_Rel_Err" text: the report's code, then the directory. */
QString layoutMissingText(const QString &code, const QString &directory)
{
    QString text = messageText(QStringLiteral("Arq_Rel_Err"));
    // Each pass fills the first "%s" still in the text, so the order of this list decides which
    // value goes where: "%s em %s" with NTR600 and C:\rel gives "NTR600 em C:\rel". A text with
    // fewer placeholders simply drops the values left over.
    for (const QString &value : {code, directory}) {
        const qsizetype at = text.indexOf(QLatin1String("%s"));
        if (at >= 0)
            text.replace(at, 2, value);
    }
    return text;
}

ntr::ReportLayout layoutOf(const Criteria &criteria)
{
    const QString directory = ntr::hostServices().hostContext().reportsDirectory;
    try {
        // Only a layout that is not found becomes a message for the operator; other failures while
        // loading keep their own type and text.
        return ntr::loadLayoutByCode(directory, criteria.layout);
    } catch (const ntr::LayoutNotFound &) {
        throw ntr::UserError(layoutMissingText(criteria.layout, directory));
    }
}

ntr::ReportData reportData(const Criteria &criteria, ntr::ClientDataSet &records)
{
    // The data points at the caller's records, which must stay alive until the report is filled.
    // Without the database module, a default QSqlDatabase, which is not a valid connection, is
    // given instead.
    ntr::ReportData data(&records,
                         ntr::dtmDBGeral() ? ntr::dtmDBGeral()->adcGeral() : QSqlDatabase());
    data.layoutsDirectory = ntr::hostServices().hostContext().reportsDirectory;
    // The criteria are captured by value, so the callback stays usable however long the report
    // data is kept. The second argument is left as it came.
    data.beforeGetQueryParams = [criteria](ntr::TParams &params, bool &) {
        bindQueryParams(criteria, params);
    };
    return data;
}

enum class FileFormat { Pdf, Csv, Xlsx, Json };

// Judges by the text after the last dot, ignoring case: "ficha.XLSX" is Xlsx. Any other ending, or
// none, means PDF, so "ficha.csv.bak" is Pdf too.
FileFormat formatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"csv")
        return FileFormat::Csv;
    if (suffix == u"xlsx")
        return FileFormat::Xlsx;
    if (suffix == u"json")
        return FileFormat::Json;
    return FileFormat::Pdf;
}

/** Nothing is written anywhere else: the folder named must be there. */
void requireFolder(const QString &path)
{
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        throw ntr::UserError(QStringLiteral("A pasta '%1' não existe. Escolha uma pasta "
                                            "existente para salvar o relatório.")
                                 .arg(QDir::toNativeSeparators(target.absolutePath())));
}

/** A write that failed on a full disk says so, without the path the user cannot act on. */
template<class Write>
auto onDisk(const QString &path, Write &&write)
{
    // The space is looked at only after a write has failed. Below 64 KiB free (65,536 bytes) the
    // failure is reported as a full disk; otherwise the original error goes on unchanged.
    // Exceptions that are not ntr::Error pass by without this test.
    try {
        return write();
    } catch (const ntr::Error &) {
        const QStorageInfo volume(QFileInfo(path).absolutePath());
        if (volume.isValid() && volume.bytesAvailable() < 64 * 1024)
            throw ntr::UserError(QStringLiteral("Não há espaço em disco para gravar o relatório."));
        throw;
    }
}

ntr::PdfDocumentInfo documentInfo(const ntr::ReportLayout &layout,
                                  const ntr::ClientDataSet &records)
{
    return ntr::reportDocumentInfo(layout.title, &records, ntr::Operador());
}

SheetWritten signedPdf(const Criteria &criteria,
                       ntr::ClientDataSet &records,
                       const ntr::SigningCertificate &certificate)
{
    const ntr::ReportLayout layout = layoutOf(criteria);
    // The layout and the signer are made before onDisk starts, so a failure in either is never
    // mistaken for a full disk.
    const ntr::PdfSigner signer(certificate, ntr::hostServices().hostContext().signature);
    SheetWritten written;
    written.signerName = signer.signerName();
    const QString &path = criteria.outputFile;
    onDisk(path, [&] {
        // A preview is filled into pages first and these are then signed and written; a saved file
        // goes through one call that takes the layout and the data. Both ways yield the no-data
        // text.
        if (criteria.output == OutputKind::Preview) {
            ntr::FillResult result;
            const ntr::FilledPages pages
                = ntr::fillReport(layout, reportData(criteria, records), &result);
            ntr::writeSignedPagesPdf(pages, layout.page, documentInfo(layout, records),
                                     ntr::signatureBlocksOf(layout, &records), path, signer);
            written.noDataText = result.noDataText;
        } else {
            written.noDataText
                = ntr::writeSignedReportPdf(layout, reportData(criteria, records), path,
                                            documentInfo(layout, records), signer)
                      .noDataText;
        }
    });
    return written;
}

SheetWritten printed(const Criteria &criteria, ntr::ClientDataSet &records)
{
    const ntr::ReportLayout layout = layoutOf(criteria);
    // An empty printer name asks for the system's default printer.
    const QPrinterInfo info = criteria.printer.isEmpty()
                                  ? QPrinterInfo::defaultPrinter()
                                  : QPrinterInfo::printerInfo(criteria.printer);
    // Null covers both cases, no default printer and an unknown name. Testing it here refuses the
    // command before the report is filled.
    if (info.isNull())
        throw ntr::UserError(
            criteria.printer.isEmpty()
                ? QStringLiteral("Não há impressora padrão configurada neste computador.")
                : QStringLiteral("A impressora \"%1\" não foi encontrada.").arg(criteria.printer));
    QPrinter printer(info, QPrinter::HighResolution);
    ntr::FillResult result;
    const ntr::FilledPages pages = ntr::fillReport(layout, reportData(criteria, records), &result);
    ntr::PagePrinting(pages, layout.page, layout.title).print(printer);
    // The signer's name stays empty, since a printed sheet is never signed.
    return {result.noDataText, {}};
}

SheetWritten savedFile(const Criteria &criteria, ntr::ClientDataSet &records)
{
    const QString &path = criteria.outputFile;
    // A preview is a PDF whatever its path ends in; the suffix counts only for the other outputs.
    const FileFormat format
        = criteria.output == OutputKind::Preview ? FileFormat::Pdf : formatOf(path);
    if (format == FileFormat::Pdf) {
        const ntr::ReportLayout layout = layoutOf(criteria);
        // Both returns in the lambda spell out SheetWritten because its return type is deduced and
        // must be the same in each.
        return onDisk(path, [&] {
            if (criteria.output == OutputKind::Preview) {
                ntr::FillResult result;
                const ntr::FilledPages pages
                    = ntr::fillReport(layout, reportData(criteria, records), &result);
                ntr::writePagesPdf(pages, layout.page, documentInfo(layout, records), path);
                return SheetWritten{result.noDataText, {}};
            }
            return SheetWritten{ntr::writeReportPdf(layout, reportData(criteria, records), path,
                                                    documentInfo(layout, records))
                                    .noDataText,
                                {}};
        });
    }
    onDisk(path, [&] {
        switch (format) {
        case FileFormat::Csv:
            ntr::writeRecordsCsv(records, path);
            break;
        case FileFormat::Xlsx:
            ntr::writeRecordsXlsx(records, path);
            break;
        case FileFormat::Json:
        // Pdf has already returned above; it is listed so that the switch names every format.
        case FileFormat::Pdf:
            ntr::writeRecordsJson(records, path);
            break;
        }
    });
    SheetWritten written;
    // The records hold nothing to report; the chosen layout's no-data page says what.
    if (records.isEmpty()) {
        // This fill is made only for its no-data text and its pages are dropped. With records
        // present, no layout is loaded for a data file.
        ntr::FillResult result;
        ntr::fillReport(layoutOf(criteria), reportData(criteria, records), &result);
        written.noDataText = result.noDataText;
    }
    return written;
}

} // namespace

void assembleRecords(Criteria &criteria,
                     FichEtiqData &data,
                     ntr::ClientDataSet &cdsRelat,
                     QString &stUltServico,
                     const std::function<void()> &focusPatient)
{
    // The inputs live on this stack frame, which is enough because they are needed only until
    // run() returns.
    CriteriaInputs inputs(criteria, focusPatient);
    ReportAssembly(inputs, data, cdsRelat, stUltServico).run();
}

void bindQueryParams(const Criteria &criteria, ntr::TParams &params)
{
    setStringParam(params, QStringLiteral("P_CDFILIAL"), criteria.filial);
    setStringParam(params, QStringLiteral("P_CDPACIENTE"), criteria.paciente);
    setStringParam(params, QStringLiteral("P_CDOPERADOR"), ntr::Operador());
    setDateTimeParam(params, QStringLiteral("P_DTCONSULTA"), periodDate(criteria.de));
    setDateTimeParam(params, QStringLiteral("P_DTCONSFINAL"), periodDate(criteria.ate));
    // Report types take two parameters. For all types, P_TCDTIPOLAUDO is "T" and P_CDTIPOLAUDO is
    // empty; for the list "001,003", the first is empty and the second holds the codes.
    const bool reportTypesListed = criteria.tipoLaudo.listed;
    setStringParam(params, QStringLiteral("P_TCDTIPOLAUDO"),
                   reportTypesListed ? QString() : allCodes);
    setStringParam(params, QStringLiteral("P_CDTIPOLAUDO"),
                   reportTypesListed ? criteria.tipoLaudo.codes : QString());
    // Methods and exams use a single parameter each, holding either the listed codes or "T".
    setStringParam(params, QStringLiteral("P_CDMETODO"),
                   criteria.metodo.listed ? criteria.metodo.codes : allCodes);
    setStringParam(params, QStringLiteral("P_CDEXAME"),
                   criteria.exame.listed ? criteria.exame.codes : allCodes);
}

SheetWritten writeSheet(const Criteria &criteria,
                        ntr::ClientDataSet &records,
                        const std::optional<ntr::SigningCertificate> &certificate)
{
    // Printing leaves first, as it needs no output path, and a certificate given with it is
    // ignored.
    if (criteria.output == OutputKind::Print)
        return printed(criteria, records);
    requireFolder(criteria.outputFile);
    if (certificate) {
        // Only Save As is tested by suffix, since a preview is a PDF under any name. With a
        // certificate, "ficha.csv" is refused here before anything is written.
        if (criteria.output == OutputKind::SaveAs
            && formatOf(criteria.outputFile) != FileFormat::Pdf)
            throw ntr::UserError(QStringLiteral("Só o PDF pode ser assinado digitalmente; escolha "
                                                "um arquivo .pdf."));
        return signedPdf(criteria, records, *certificate);
    }
    return savedFile(criteria, records);
}

} // namespace ntr60000::sheet
