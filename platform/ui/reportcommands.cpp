// The report framework's side of the base form: the layout list and the four output commands.
// Every command works on the layout chosen in cbbReportNames and the records of
// reportDataSource(); layout queries run on the host's shared database and ask the screen for
// their parameters through rpddPadrao.BeforeGetQueryParams. Dialogs run through the host
// (hostServices().execDialog), so the host, the batch mode and the tests can answer them.
#include "platform/ui/basereportform.h"

#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/db/dtmdbgeral.h"
#include "platform/hostapi/hostservices.h"
#include "platform/report/designer/reportdesigner.h"
#include "platform/report/layoutfile.h"
#include "platform/report/regionalfiledialog.h"
#include "platform/report/rememberedchoice.h"
#include "platform/report/reportoutputs.h"
#include "platform/report/reportpreview.h"
#include "platform/report/reportprinting.h"
#include "platform/report/xlsxexport.h"
#include "platform/signature/pdfsigner.h"
#include "platform/signature/signedpdf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>

#include <functional>
#include <optional>

namespace ntr {

namespace {

/** Text of msgPadrao's "Arq_Rel_Err" with its two %s: the report's code, then the directory. */
QString layoutMissingText(const TMessages &messages, const QString &code, const QString &directory)
{
    // The screen's own wording wins; a table without the key falls back to the standard
    // LayoutNotFound text.
    if (!messages.hasKey(QStringLiteral("Arq_Rel_Err")))
        return LayoutNotFound(code, directory).message();
    QString text = messages.Msg(QStringLiteral("Arq_Rel_Err"));
    // Each pass fills the first "%s" still left, so the order of the values matters: "%s em %s"
    // with "R1" and "/rel" becomes "R1 em /rel". A text with a single "%s" receives the code
    // alone.
    for (const QString &value : {code, directory}) {
        const qsizetype at = text.indexOf(QLatin1String("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, value);
    }
    return text;
}

enum class SaveFormat { Pdf, Csv, Json, Xlsx };

// An unknown or empty suffix gives nullopt instead of a default, which lets saveFormatFor go on to
// its next source.
std::optional<SaveFormat> formatNamed(const QString &suffix)
{
    if (suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        return SaveFormat::Pdf;
    if (suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return SaveFormat::Csv;
    if (suffix.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0)
        return SaveFormat::Json;
    if (suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return SaveFormat::Xlsx;
    return std::nullopt;
}

QString suffixOf(SaveFormat format)
{
    switch (format) {
    case SaveFormat::Csv:
        return QStringLiteral("csv");
    case SaveFormat::Json:
        return QStringLiteral("json");
    case SaveFormat::Xlsx:
        return QStringLiteral("xlsx");
    // Pdf leaves the switch for the final return, so the function returns a value on every path.
    case SaveFormat::Pdf:
        break;
    }
    return QStringLiteral("pdf");
}

/**
 * The file's extension decides; without a known one, the chosen filter ("CSV (*.csv)"), then
 * the dialog settings' default suffix.
 */
SaveFormat
saveFormatFor(const QString &path, const QString &nameFilter, const QString &defaultSuffix)
{
    if (const auto bySuffix = formatNamed(QFileInfo(path).suffix()))
        return *bySuffix;
    // For "CSV (*.csv)" star is 5; end starts at 7 and stops at the ")" at 10, so mid(7, 3) yields
    // "csv". A filter such as "*.*" yields an empty name, which matches no format, and the default
    // suffix decides. Only the first pattern of a filter is read.
    const qsizetype star = nameFilter.indexOf(QLatin1String("*."));
    if (star >= 0) {
        qsizetype end = star + 2;
        while (end < nameFilter.size() && nameFilter.at(end).isLetterOrNumber())
            ++end;
        if (const auto byFilter = formatNamed(nameFilter.mid(star + 2, end - star - 2)))
            return *byFilter;
    }
    // A default suffix that is itself unknown ends as PDF.
    return formatNamed(defaultSuffix).value_or(SaveFormat::Pdf);
}

ReportLayout chosenLayout(const TfrmDadosGerRel &form)
{
    const QString directory = hostServices().hostContext().reportsDirectory;
    const QString code = form.selectedReportCode();
    if (code.isEmpty())
        throw UserError(QStringLiteral("Nenhum relatório foi encontrado no diretório '%1'. "
                                       "Verifique a configuração do diretório de relatórios.")
                            .arg(directory));
    try {
        return loadLayoutByCode(directory, code);
    } catch (const LayoutNotFound &) {
        throw UserError(layoutMissingText(form.msgPadrao, code, directory));
    }
}

// Null when the form has no data source or the source has no data set; saveReportAs tests for it
// before it writes records directly.
ClientDataSet *reportRecords(const TfrmDadosGerRel &form)
{
    return form.reportDataSource() ? form.reportDataSource()->dataSet() : nullptr;
}

ReportData reportData(const TfrmDadosGerRel &form)
{
    ReportData data(reportRecords(form), dtmDBGeral() ? dtmDBGeral()->adcGeral() : QSqlDatabase());
    data.layoutsDirectory = hostServices().hostContext().reportsDirectory;
    data.beforeGetQueryParams = form.rpddPadrao.BeforeGetQueryParams;
    return data;
}

/** Tells the host when the report printed its no-data page instead of records. */
void noteNoData(const FillResult &result)
{
    if (!result.noDataText.isEmpty())
        hostServices().reportWithoutData(result.noDataText);
}

void savePreview(const ReportPreview &preview,
                 const SignatureBlocks &blocks,
                 const QString &suggestedName);

void previewLayout(const TfrmDadosGerRel &form, const ReportLayout &layout)
{
    FillResult result;
    FilledPages pages = fillReport(layout, reportData(form), &result);
    noteNoData(result);
    ReportPreview preview(hostServices().mainWindow());
    preview.setWindowTitle(QStringLiteral("Visualizar: %1").arg(layout.title));
    preview.setDocument(std::move(pages), layout.page,
                        reportDocumentInfo(layout.title, reportRecords(form), Operador()));
    const SignatureBlocks blocks = signatureBlocksOf(layout, reportRecords(form));
    preview.setSaveCommand([&preview, &form, blocks] {
        // Inside the preview's own event loop: the error is shown here, not thrown on.
        try {
            savePreview(preview, blocks, form.suggestedReportFileName());
        } catch (const Error &error) {
            hostServices().showError(error.message());
        }
    });
    hostServices().execDialog(preview);
}

const QString lastFolderKey = QStringLiteral("salvar/ultimaPasta");

/**
 * Where the save dialog opens: the settings' folder, else the last one saved into, else the
 * user's documents folder (made when the desktop has not made it yet), else the home folder.
 */
QString startFolder(const TSaveDialogSettings &settings)
{
    for (const QString &folder : {settings.directory, rememberedChoice(lastFolderKey).toString()}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return documents;
    return QDir::homePath();
}

struct SaveChoice
{
    QString path;
    SaveFormat format = SaveFormat::Pdf;
    bool sign = false;
};

/**
 * The save dialog with its "Assinar digitalmente" box, which is enabled only while the file
 * chosen is a PDF, by its name or else by its filter. Empty when the user gives up; throws
 * UserError when the folder named does not exist.
 */
std::optional<SaveChoice> askWhereToSave(const TSaveDialogSettings &settings,
                                         const QString &suggestedName)
{
    const QString directory = startFolder(settings);
    // Qt's own dialog, not the desktop's: the same in every session and answerable in tests.
    QFileDialog dialog(hostServices().mainWindow(), settings.title, directory);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    prepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // No default suffix on the dialog: a name without extension takes the chosen filter's.
    dialog.setNameFilters(settings.filters);
    auto *sign = new QCheckBox(QStringLiteral("Assinar &digitalmente"), &dialog);
    sign->setObjectName(QStringLiteral("chkAssinar"));
    sign->setToolTip(
        QStringLiteral("Só para PDF: assina com o certificado digital do profissional."));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(sign, grid->rowCount(), 0, 1, grid->columnCount());
    // Decided before Salvar: Tab from the type reaches it first.
    if (auto *type = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
        QWidget::setTabOrder(type, sign);
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const auto offerSigning = [&dialog, sign, name, &settings] {
        const bool pdf = saveFormatFor(name ? name->text() : QString(), dialog.selectedNameFilter(),
                                       settings.defaultSuffix)
                         == SaveFormat::Pdf;
        sign->setEnabled(pdf);
        if (!pdf)
            sign->setChecked(false);
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, sign, offerSigning);
    if (name)
        QObject::connect(name, &QLineEdit::textChanged, sign, offerSigning);
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName + u'.' + settings.defaultSuffix);
    offerSigning();
    if (hostServices().execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;

    SaveChoice choice;
    choice.path = dialog.selectedFiles().constFirst();
    choice.format = saveFormatFor(choice.path, dialog.selectedNameFilter(), settings.defaultSuffix);
    choice.sign = sign->isChecked();
    if (QFileInfo(choice.path).suffix().compare(suffixOf(choice.format), Qt::CaseInsensitive) != 0)
        choice.path += u'.' + suffixOf(choice.format);
    // Nothing is written anywhere else: the folder the user named must be there.
    const QFileInfo target(choice.path);
    if (!target.absoluteDir().exists())
        throw UserError(QStringLiteral("A pasta '%1' não existe. Escolha uma pasta existente "
                                       "para salvar o relatório.")
                            .arg(QDir::toNativeSeparators(target.absolutePath())));
    rememberChoice(lastFolderKey, target.absolutePath());
    return choice;
}

/** The end of an unsigned save, as a signed one ends with who signed it. */
void confirmSaved(const QString &path)
{
    hostServices().showInformation(
        QStringLiteral("Relatório salvo em %1.").arg(QDir::toNativeSeparators(path)));
}

/** Signs through write with the certificate the host gives, then says who signed what. */
void signWith(const QString &path, const std::function<void(const PdfSigner &)> &write)
{
    std::optional<SigningCertificate> certificate = hostServices().signingCertificate(path);
    if (!certificate)
        return;
    QString signerName;
    {
        const PdfSigner signer(*certificate, hostServices().hostContext().signature);
        certificate.reset();
        signerName = signer.signerName();
        write(signer);
    }
    hostServices().showInformation(
        QStringLiteral("Relatório assinado digitalmente por %1 e salvo em %2.")
            .arg(signerName, QDir::toNativeSeparators(path)));
}

/** The preview's pages as a PDF, signed when the user asks, through the same dialog. */
void savePreview(const ReportPreview &preview,
                 const SignatureBlocks &blocks,
                 const QString &suggestedName)
{
    TSaveDialogSettings settings;
    settings.title = QStringLiteral("Salvar relatório como PDF");
    settings.filters = {QStringLiteral("PDF (*.pdf)")};
    const std::optional<SaveChoice> choice = askWhereToSave(settings, suggestedName);
    if (!choice)
        return;
    if (!choice->sign) {
        writePagesPdf(preview.pages(), preview.pageSetup(), preview.documentInfo(), choice->path);
        confirmSaved(choice->path);
        return;
    }
    signWith(choice->path, [&](const PdfSigner &signer) {
        writeSignedPagesPdf(preview.pages(), preview.pageSetup(), preview.documentInfo(), blocks,
                            choice->path, signer);
    });
}

/** The PDF signed with the certificate the host gives; nothing is written without one. */
void saveSignedPdf(const TfrmDadosGerRel &form, const QString &path)
{
    const ReportLayout layout = chosenLayout(form);
    signWith(path, [&](const PdfSigner &signer) {
        noteNoData(writeSignedReportPdf(
            layout, reportData(form), path,
            reportDocumentInfo(layout.title, reportRecords(form), Operador()), signer));
    });
}

void saveReportAs(const TfrmDadosGerRel &form, const QString &path, SaveFormat format, bool sign)
{
    // Tested before the host is asked for a certificate and before any file is written.
    if (sign && format != SaveFormat::Pdf)
        throw UserError(QStringLiteral("Só o PDF pode ser assinado digitalmente; escolha um "
                                       "arquivo .pdf."));
    if (sign) {
        saveSignedPdf(form, path);
        return;
    }
    if (format == SaveFormat::Pdf) {
        const ReportLayout layout = chosenLayout(form);
        noteNoData(
            writeReportPdf(layout, reportData(form), path,
                           reportDocumentInfo(layout.title, reportRecords(form), Operador())));
        return;
    }
    // From here on the records are written directly, without the layout, so a data set is
    // required; the PDF branches above have already returned.
    const ClientDataSet *records = reportRecords(form);
    if (!records)
        throw Error(QStringLiteral("Esta tela não oferece registros de relatório para salvar."));
    switch (format) {
    case SaveFormat::Csv:
        writeRecordsCsv(*records, path);
        break;
    case SaveFormat::Xlsx:
        writeRecordsXlsx(*records, path);
        break;
    case SaveFormat::Json:
    // Listed so that the switch covers the whole enum; a PDF has returned before this point.
    case SaveFormat::Pdf:
        writeRecordsJson(*records, path);
        break;
    }
    // The records hold nothing to report; the chosen layout's no-data page says what.
    if (records->isEmpty()) {
        // The layout is filled only for its no-data text: the pages are discarded, and the file
        // was already written above.
        FillResult result;
        fillReport(chosenLayout(form), reportData(form), &result);
        noteNoData(result);
    }
}

} // namespace

void TfrmDadosGerRel::loadReportNames(const QString &reportCode)
{
    QList<QPair<QString, QString>> codesAndTitles;
    for (const LayoutEntry &entry :
         listLayouts(hostServices().hostContext().reportsDirectory, reportCode))
        codesAndTitles.append({entry.code, entry.title});
    setReportNames(codesAndTitles);
}

void TfrmDadosGerRel::sbtPreviewClick(QObject *)
{
    previewLayout(*this, chosenLayout(*this));
}

void TfrmDadosGerRel::sbtPrintClick(QObject *)
{
    const ReportLayout layout = chosenLayout(*this);
    // Filled first, so that the dialog offers the pages there are.
    FillResult result;
    const FilledPages pages = fillReport(layout, reportData(*this), &result);
    if (PagePrinting(pages, layout.page, layout.title)
            .printInteractively(hostServices().mainWindow()))
        noteNoData(result);
}

void TfrmDadosGerRel::sbtSalvarComoClick(QObject *)
{
    const std::optional<SaveChoice> choice
        = askWhereToSave(svdSaveReport, suggestedReportFileName());
    if (!choice)
        return;
    saveReportAs(*this, choice->path, choice->format, choice->sign);
    if (!choice->sign)
        confirmSaved(choice->path);
}

void TfrmDadosGerRel::sbtReportEditClick(QObject *)
{
    const QString code = selectedReportCode();
    if (code.isEmpty())
        chosenLayout(*this); // reports the empty list
    DesignerRequest request;
    request.layoutsDirectory = hostServices().hostContext().reportsDirectory;
    request.reportCode = lblCodRel->text();
    request.layoutCode = code;
    request.records = reportDataSource();
    request.beforeGetQueryParams = rpddPadrao.BeforeGetQueryParams;
    request.database = dtmDBGeral() ? dtmDBGeral()->adcGeral() : QSqlDatabase();
    const auto message = [this](const char *key) {
        return msgPadrao.hasKey(QLatin1String(key)) ? msgPadrao.Msg(QLatin1String(key)) : QString();
    };
    request.novoCaption = message("NovoCaption");
    request.novoPrompt = message("NovoPrompt");
    request.parent = hostServices().mainWindow();
    DesignerResult result;
    try {
        result = runReportDesigner(request);
    } catch (const LayoutNotFound &missing) {
        throw UserError(layoutMissingText(msgPadrao, missing.code(), missing.directory()));
    }
    if (!result.layoutsChanged)
        return;
    // New or renamed layouts join the list; the one open at the end stays chosen.
    loadReportNames(request.reportCode);
    const int index = cbbReportNames->findData(result.layoutCode);
    if (index >= 0)
        cbbReportNames->setCurrentIndex(index);
}

} // namespace ntr
