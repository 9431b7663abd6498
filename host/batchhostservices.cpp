#include "host/batchhostservices.h"

#include "platform/core/errors.h"
#include "platform/report/reportpreview.h"
#include "platform/ui/datasettablemodel.h"
#include "platform/ui/searchdialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdio>

namespace ntrhost {

BatchHostServices::BatchHostServices(BatchRequest request)
    : m_request(std::move(request))
{}

void BatchHostServices::expectListSearch(const QString &what,
                                         const QString &keyField,
                                         const QString &codes)
{
    m_listWhat = what;
    m_listKeyField = keyField;
    m_listCodes = codes.split(u',', Qt::SkipEmptyParts);
}

void BatchHostServices::setBusyProgress(const QString &text)
{
    m_inner->setBusyProgress(text);
    // Flushed at once: a caller reading the pipe shows it while the assembly goes on.
    if (m_request.progress) {
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
    }
}

void BatchHostServices::reportWithoutData(const QString &text)
{
    m_noDataText = text;
}

void BatchHostServices::fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    m_failed = true;
}

void BatchHostServices::showInformation(const QString &text)
{
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}

int BatchHostServices::execDialog(QDialog &dialog)
{
    auto *search = qobject_cast<ntr::SearchDialog *>(&dialog);
    if (search && search->mode() == ntr::SearchDialog::Mode::CheckMany && !m_listCodes.isEmpty())
        return answerListSearch(dialog);
    // --visualizar with a certificate saves through the preview's own save dialog.
    if (qobject_cast<QFileDialog *>(&dialog)
        && (m_request.command == BatchRequest::Command::SaveAs
            || (m_request.command == BatchRequest::Command::Preview && m_request.signing)))
        return answerSaveDialog(dialog);
    if (qobject_cast<QPrintDialog *>(&dialog) && m_request.command == BatchRequest::Command::Print)
        return answerPrintDialog(dialog);
    if (qobject_cast<ntr::ReportPreview *>(&dialog)
        && m_request.command == BatchRequest::Command::Preview)
        return answerPreview(dialog);
    fail(QStringLiteral("Diálogo inesperado no modo em lote: \"%1\".").arg(dialog.windowTitle()));
    return QDialog::Rejected;
}

int BatchHostServices::answerListSearch(QDialog &dialog)
{
    ntr::DataSetTableModel *model = static_cast<ntr::SearchDialog &>(dialog).model();
    QStringList missing = m_listCodes;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString code = model->rowValue(row, m_listKeyField).toString().trimmed();
        const bool chosen = m_listCodes.contains(code);
        model->setChecked(row, chosen);
        missing.removeAll(code);
    }
    m_listCodes.clear();
    if (!missing.isEmpty()) {
        fail(QStringLiteral("%1: o código %2 não está na lista.")
                 .arg(m_listWhat, missing.join(QStringLiteral(", "))));
        return QDialog::Rejected;
    }
    return QDialog::Accepted;
}

int BatchHostServices::answerSaveDialog(QDialog &dialog)
{
    // Typed into the name field as a user would: selectFile() takes a path whose folder does not
    // exist as relative to the dialog's own folder.
    auto &fileDialog = static_cast<QFileDialog &>(dialog);
    auto *name = fileDialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name) {
        fail(QStringLiteral("O diálogo de salvar não tem o campo do nome do arquivo."));
        return QDialog::Rejected;
    }
    name->setText(m_request.outputFile);
    if (m_request.signing) {
        auto *sign = dialog.findChild<QCheckBox *>(QStringLiteral("chkAssinar"));
        if (!sign) {
            fail(QStringLiteral("O diálogo \"Salvar como\" não oferece a assinatura digital."));
            return QDialog::Rejected;
        }
        sign->setChecked(true);
    }
    return QDialog::Accepted;
}

int BatchHostServices::answerPrintDialog(QDialog &dialog)
{
    const QPrinterInfo printer = m_request.printer.isEmpty()
                                     ? QPrinterInfo::defaultPrinter()
                                     : QPrinterInfo::printerInfo(m_request.printer);
    if (printer.isNull()) {
        fail(
            m_request.printer.isEmpty()
                ? QStringLiteral("Não há impressora padrão configurada neste computador.")
                : QStringLiteral("A impressora \"%1\" não foi encontrada.").arg(m_request.printer));
        return QDialog::Rejected;
    }
    static_cast<QPrintDialog &>(dialog).printer()->setPrinterName(printer.printerName());
    return QDialog::Accepted;
}

int BatchHostServices::answerPreview(QDialog &dialog)
{
    auto &preview = static_cast<ntr::ReportPreview &>(dialog);
    if (m_request.signing) {
        preview.saveAsPdfInteractive();
        return QDialog::Accepted;
    }
    try {
        preview.saveAsPdf(m_request.outputFile);
    } catch (const ntr::Error &error) {
        fail(error.message());
    }
    return QDialog::Accepted;
}

} // namespace ntrhost
