/*
 * Takes filled pages through a print dialog to a printer and keeps the user's choice for the next
 * print. The interactive path fills printer and dialog from the remembered values, runs the dialog
 * through the host, checks that an installed printer was chosen and only then sends the pages. The
 * choice is stored after the writer has finished, so a cancelled dialog or a job that throws
 * leaves the earlier choice in place.
 */
#include "platform/report/reportprinting.h"

#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"
#include "platform/report/rememberedchoice.h"
#include "platform/report/reportoutputs.h"

#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace ntr {

namespace {

// print() writes these four keys and prepare() reads them back; renaming one loses what users have
// already stored under it.
const QString printerKey = QStringLiteral("impressao/impressora");
const QString copiesKey = QStringLiteral("impressao/copias");
const QString fromKey = QStringLiteral("impressao/dePagina");
const QString toKey = QStringLiteral("impressao/atePagina");

UserError noPrinter()
{
    return UserError(QStringLiteral(
        "Não há impressora disponível neste computador: nenhuma está instalada, ou o serviço de "
        "impressão (CUPS) não está em execução. Nada foi impresso nem gravado. Instale uma "
        "impressora ou fale com o administrador."));
}

} // namespace

PagePrinting::PagePrinting(const FilledPages &pages,
                           const PageSetup &setup,
                           const QString &documentName)
    : m_pages(pages)
    , m_setup(setup)
    , m_documentName(documentName)
{}

void PagePrinting::prepare(QPrinter &printer, QPrintDialog &dialog) const
{
    const QString name = rememberedChoice(printerKey).toString();
    // A remembered printer that is no longer installed is passed over, and the one QPrinter starts
    // with stays selected.
    if (!name.isEmpty() && QPrinterInfo::availablePrinterNames().contains(name))
        printer.setPrinterName(name);
    printer.setDocName(m_documentName);
    printer.setPageLayout(paperLayout(m_setup));
    // A stored value that does not convert to a number gives 0, raised here to one copy.
    printer.setCopyCount(std::max(1, rememberedChoice(copiesKey).toInt()));
    // At least 1 even without pages, so that the range 1 to count stays valid; print() is where an
    // empty report is refused.
    const int count = std::max(1, int(m_pages.size()));
    const int from = rememberedChoice(fromKey).toInt();
    // 0 stands for all pages: print() stores it when no range was chosen.
    if (from > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        // Both ends are brought within this report: a remembered 5 to 9 becomes 5 to 7 with 7
        // pages, and 3 to 3 with 3 pages. The limited first page is also the lower bound of the
        // last, so the range never runs backwards.
        printer.setFromTo(std::min(from, count), std::clamp(rememberedChoice(toKey).toInt(),
                                                            std::min(from, count), count));
    } else {
        printer.setPrintRange(QPrinter::AllPages);
        printer.setFromTo(1, count);
    }
    dialog.setMinMax(1, count);
    // A file is never written in place of the paper the user asked for.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    dialog.setOption(QAbstractPrintDialog::PrintShowPageSize, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
}

void PagePrinting::print(QPrinter &printer) const
{
    const int count = int(m_pages.size());
    if (count == 0)
        throw UserError(QStringLiteral("O relatório não tem páginas para imprimir."));
    int first = 1;
    int last = count;
    // A range whose first page is 0 was not filled in, and the whole report is sent.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        if (printer.fromPage() > count)
            throw UserError(QStringLiteral("O relatório tem %1 página(s): não há a página %2 "
                                           "para imprimir.")
                                .arg(count)
                                .arg(printer.fromPage()));
        first = printer.fromPage();
        // A last page of 0 means up to the end; one beyond the report is cut to its last page.
        last = printer.toPage() > 0 ? std::min(printer.toPage(), count) : count;
    }
    QList<int> order;
    // The printer counts pages from 1 and m_pages from 0: pages 2 to 4 become indexes 1, 2 and 3.
    for (int page = first; page <= last; ++page)
        order << page - 1;
    // Reversed before the copies are laid out, so that each collated copy comes out last page
    // first.
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(order.begin(), order.end());
    // A printer that cannot make the copies itself gets each one sent.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    QList<int> sent;
    // Pages 0 and 1 in two copies go out as 0 1 0 1 when collated, else as 0 0 1 1.
    if (printer.collateCopies()) {
        for (int copy = 0; copy < copies; ++copy)
            sent << order;
    } else {
        for (const int page : std::as_const(order))
            sent << QList<int>(copies, page);
    }

    PrinterPageWriter writer(printer, m_documentName);
    for (const int page : std::as_const(sent))
        writer.addPage(m_pages.at(page));
    writer.finish();

    rememberChoice(printerKey, printer.printerName());
    // The count the user asked for, not the local copies, which is 1 whenever the printer makes
    // them itself.
    rememberChoice(copiesKey, printer.copyCount());
    const bool range = printer.printRange() == QPrinter::PageRange;
    rememberChoice(fromKey, range ? first : 0);
    rememberChoice(toKey, range ? last : 0);
}

bool PagePrinting::printInteractively(QWidget *parent) const
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Imprimir: %1").arg(m_documentName));
    prepare(printer, dialog);
    if (hostServices().execDialog(dialog) != QDialog::Accepted)
        return false;
    // Without a printer (none installed, the print service down) Qt falls back to a PDF in the
    // home folder: an unasked copy of the record, and no paper.
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty()
        || !QPrinterInfo::availablePrinterNames().contains(printer.printerName()))
        throw noPrinter();
    print(printer);
    // Read once the job has been handed over: an error state only brings a message, and the print
    // still counts as done.
    if (QPrinterInfo(printer).state() == QPrinter::Error)
        hostServices().showInformation(
            QStringLiteral("A impressora '%1' está pausada: o relatório ficou retido na fila "
                           "dela e será impresso quando ela for retomada.")
                .arg(printer.printerName()));
    return true;
}

} // namespace ntr
