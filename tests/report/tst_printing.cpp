/*
 * Prints a six-page report and checks what comes out, first as PDF files written by QPrinter and
 * then through a real CUPS queue. The Printing fixture fills the pages and gives the recording
 * host a settings file of its own, through which copies, range and printer pass from one print to
 * the next. Pages are told apart by their foot text, looked for in the text read back from the
 * PDF. PrinterQueue adds the server and an answer for the print dialog, which must be set before
 * printing interactively.
 */
#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/report/reportfiller.h"
#include "platform/report/reportprinting.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"

#include "cupsqueue.h"

#include <QFileInfo>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ntr;
using namespace Qt::StringLiterals;

namespace {

/** A layout of one line per record and "Página N de M" at the foot of each page. */
ReportLayout numberedLayout()
{
    ReportLayout layout;
    layout.code = u"TST1"_s;
    layout.title = u"Ficha de teste"_s;
    ReportElement name;
    name.kind = ElementKind::DataField;
    name.geometry = QRectF(0, 0, 100, 5);
    name.field = u"NMPACIENTE"_s;
    ReportElement pages;
    pages.kind = ElementKind::SystemData;
    pages.geometry = QRectF(100, 0, 80, 5);
    pages.system = SystemDataKind::PageNofM;
    ReportBand detail;
    detail.kind = BandKind::Detail;
    // The tall band makes a few records fill a page, so 36 of them are enough for six pages.
    detail.height = 40;
    detail.elements = {name};
    ReportBand footer;
    footer.kind = BandKind::PageFooter;
    footer.height = 6;
    footer.elements = {pages};
    layout.bands = {detail, footer};
    return layout;
}

/** Six pages, filled as the Imprimir command fills them. */
class Printing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        records.addFieldDef(FieldDef::text(u"NMPACIENTE"_s, 40));
        records.createDataSet();
        for (int i = 1; i <= 36; ++i) {
            records.append();
            records.fieldByName(u"NMPACIENTE").setAsString(u"Paciente %1"_s.arg(i));
            records.post();
        }
        // Filled only after the records are posted. The page count is asserted because the ranges
        // and messages in the tests below are written for exactly six pages; a failure here skips
        // the test body.
        pages = fillReport(layout, {&records});
        ASSERT_EQ(pages.size(), 6) << "the layout gives six pages";
        // Choices kept by a print go into the fixture's own file, so one test cannot start on the
        // copies or range of another.
        host.windowSettingsFile = &settings;
    }

    /** The foot of page index (0-based) as printed on the screen's pages. */
    QString footOf(int index) const { return pages.at(index).texts.constLast().text; }

    /** A printer that writes into a PDF, as a print queue would receive it. */
    void toFile(QPrinter &printer) const
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
    }

    ReportLayout layout = numberedLayout();
    ClientDataSet records{u"cdsRelat"_s};
    FilledPages pages;
    // Declared before path and settings, which are built from it. Destruction runs the other way
    // round: the host goes before the settings it points to, and the settings are written out
    // before the folder is removed.
    QTemporaryDir dir;
    QString path = dir.filePath(u"impresso.pdf"_s);
    QSettings settings{dir.filePath(u"janelas.ini"_s), QSettings::IniFormat};
    test::RecordingHost host;
};

// One print job and the sheets it must give. When range is false, from and to are not applied;
// name becomes the last part of the test's name, so it may hold only letters and digits.
struct RangeCase
{
    const char *name;
    bool range;
    int from, to, copies;
    bool collate;
    QList<int> printed; ///< 0-based page indexes, in the order they come out
};

// Printing already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PrintedRange : public Printing, public ::testing::WithParamInterface<RangeCase>
{
};

TEST_P(PrintedRange, HoldsThePagesAskedForInTheirCopies)
{
    const RangeCase &row = GetParam();
    QPrinter printer(QPrinter::HighResolution);
    toFile(printer);
    if (row.range) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(row.from, row.to);
    }
    printer.setCopyCount(row.copies);
    printer.setCollateCopies(row.collate);
    PagePrinting(pages, layout.page, layout.title).print(printer);

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    // Fatal, because the loop reads one PDF page for each expected index. For pages 2 to 3 in two
    // copies that is four sheets: 1, 2, 1, 2 collated and 1, 1, 2, 2 uncollated.
    ASSERT_EQ(pdf.pageCount(), row.printed.size());
    for (int i = 0; i < row.printed.size(); ++i)
        EXPECT_TRUE(pdf.getAllText(i).text().contains(footOf(row.printed.at(i))))
            << "sheet " << i << " should be page " << row.printed.at(i) + 1 << ", reads "
            << pdf.getAllText(i).text().toStdString();
}

// PastTheLastPage asks for 5 to 9 of six pages: the end is cut to 6, so pages 5 and 6 come out,
// which are indexes 4 and 5.
INSTANTIATE_TEST_SUITE_P(
    Printing,
    PrintedRange,
    ::testing::Values(RangeCase{"AllPages", false, 0, 0, 1, true, {0, 1, 2, 3, 4, 5}},
                      RangeCase{"TwoToThreeTwiceCollated", true, 2, 3, 2, true, {1, 2, 1, 2}},
                      RangeCase{"TwoToThreeTwiceUncollated", true, 2, 3, 2, false, {1, 1, 2, 2}},
                      RangeCase{"PastTheLastPage", true, 5, 9, 1, true, {4, 5}}),
    [](const auto &info) { return std::string(info.param.name); });

// A range that merely ends too late is cut short, but one that starts at 7 of 6 has no page left
// and raises a UserError. The missing file shows that the range is checked before the printer
// begins to write.
TEST_F(Printing, ARangeStartingPastTheLastPageSaysSoAndPrintsNothing)
{
    QPrinter printer(QPrinter::HighResolution);
    toFile(printer);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(7, 8);
    try {
        PagePrinting(pages, layout.page, layout.title).print(printer);
        // Reached only when print() returns normally, which would let the test pass without any
        // message.
        FAIL() << "printed a range the report does not have";
    } catch (const UserError &error) {
        EXPECT_EQ(error.message(),
                  u"O relatório tem 6 página(s): não há a página 7 para imprimir."_s);
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(Printing, AReportWithoutPagesSaysSoAndPrintsNothing)
{
    QPrinter printer(QPrinter::HighResolution);
    toFile(printer);
    try {
        PagePrinting({}, layout.page, layout.title).print(printer);
        FAIL() << "printed nothing without a word";
    } catch (const UserError &error) {
        EXPECT_EQ(error.message(), u"O relatório não tem páginas para imprimir."_s);
    }
    EXPECT_FALSE(QFile::exists(path));
}

// Letter is 612 by 792 points and A4 about 595 by 842, so the one-point tolerance still tells them
// apart. Letter is some 50 points shorter, which makes the foot the text most likely to be lost if
// the page were not adapted.
TEST_F(Printing, ThePaperChosenInTheDialogIsTheOnePrintedOn)
{
    QPrinter printer(QPrinter::HighResolution);
    toFile(printer);
    printer.setPageSize(QPageSize(QPageSize::Letter)); // the layout is A4
    PagePrinting(pages, layout.page, layout.title).print(printer);

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    const QSizeF letter = QPageSize(QPageSize::Letter).size(QPageSize::Point);
    EXPECT_NEAR(pdf.pagePointSize(0).width(), letter.width(), 1);
    EXPECT_NEAR(pdf.pagePointSize(0).height(), letter.height(), 1);
    EXPECT_TRUE(pdf.getAllText(0).text().contains(footOf(0))) << "the foot is on the paper";
}

// prepare() works on both objects: the page limits and options are read from the dialog, the
// range, document name and paper from the printer it was built on.
TEST_F(Printing, TheDialogOffersThePagesThereAreOnTheLayoutsPaperAndNoFile)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer);
    PagePrinting(pages, layout.page, layout.title).prepare(printer, dialog);
    EXPECT_EQ(dialog.minPage(), 1);
    EXPECT_EQ(dialog.maxPage(), 6);
    EXPECT_EQ(printer.fromPage(), 1);
    EXPECT_EQ(printer.toPage(), 6);
    EXPECT_EQ(printer.docName(), u"Ficha de teste");
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_FALSE(dialog.testOption(QAbstractPrintDialog::PrintToFile));
    EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintPageRange));
}

// print() itself stores the choices, since no dialog is shown in the first part. A new printer
// prepared afterwards must take them over from the settings.
TEST_F(Printing, TheNextDialogStartsOnTheLastCopiesAndRangeKeptForTheUser)
{
    {
        QPrinter printer(QPrinter::HighResolution);
        toFile(printer);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 3);
        printer.setCopyCount(2);
        PagePrinting(pages, layout.page, layout.title).print(printer);
    }
    EXPECT_EQ(settings.value(u"impressao/copias"_s).toInt(), 2) << "kept in the user's file";

    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer);
    PagePrinting(pages, layout.page, layout.title).prepare(printer, dialog);
    EXPECT_EQ(printer.copyCount(), 2);
    EXPECT_EQ(printer.printRange(), QPrinter::PageRange);
    EXPECT_EQ(printer.fromPage(), 2);
    EXPECT_EQ(printer.toPage(), 3);

    // A shorter document keeps the range inside its own pages.
    const FilledPages two = pages.mid(0, 2);
    // The kept range 2 to 3 meets a document of two pages, so its end drops to 2 and the dialog
    // starts on 2 to 2.
    QPrinter shorter(QPrinter::HighResolution);
    QPrintDialog again(&shorter);
    PagePrinting(two, layout.page, layout.title).prepare(shorter, again);
    EXPECT_EQ(shorter.fromPage(), 2);
    EXPECT_EQ(shorter.toPage(), 2);
    EXPECT_EQ(again.maxPage(), 2);
}

/** The same pages sent through a CUPS queue of the test's own. */
class PrinterQueue : public Printing
{
protected:
    // The queue is checked first, so a server that did not come up fails the test with its own
    // reason and not with a later printing error.
    void SetUp() override
    {
        ASSERT_EQ(queue.problem(), QString());
        Printing::SetUp();
    }

    /** The print dialog's answer: the queue, and pages from to to. */
    void chooseTheQueue(int from = 0, int to = 0)
    {
        // The answer runs later, when the dialog opens, hence from and to are captured by value.
        // With from left at 0 the range is not touched and the whole report is printed.
        host.answerNextDialog([from, to](QDialog &dialog) {
            QPrinter *printer = static_cast<QPrintDialog &>(dialog).printer();
            printer->setPrinterName(QString::fromLatin1(CupsQueue::name));
            if (from > 0) {
                printer->setPrintRange(QPrinter::PageRange);
                printer->setFromTo(from, to);
            }
            return int(QDialog::Accepted);
        });
    }

    // Built after the Printing members but before SetUp() and the test body, so the CUPS client
    // already points at this server when the test creates its first printer.
    CupsQueue queue;
};

TEST_F(PrinterQueue, ThePagesChosenReachThePrinterWhichTheNextPrintStartsOn)
{
    chooseTheQueue(2, 3);
    EXPECT_TRUE(PagePrinting(pages, layout.page, layout.title).printInteractively(nullptr));
    EXPECT_EQ(host.errors, QStringList());
    EXPECT_EQ(host.informations, QStringList());
    // The queue works on its own after the job is handed over, so the file may be read only once
    // the wait succeeds. Pages 2 and 3 must then be the PDF's only two, with the feet of indexes 1
    // and 2.
    ASSERT_TRUE(queue.waitForOutput(30000)) << "the queue printed nothing";

    QPdfDocument printed;
    ASSERT_EQ(printed.load(queue.outputFile()), QPdfDocument::Error::None);
    ASSERT_EQ(printed.pageCount(), 2);
    EXPECT_TRUE(printed.getAllText(0).text().contains(footOf(1)));
    EXPECT_TRUE(printed.getAllText(1).text().contains(footOf(2)));

    QPrinter next(QPrinter::HighResolution);
    QPrintDialog dialog(&next);
    PagePrinting(pages, layout.page, layout.title).prepare(next, dialog);
    EXPECT_EQ(next.printerName(), QString::fromLatin1(CupsQueue::name));
}

// The queue is paused before printing, so the job is accepted but held. That still counts as
// printed: the call returns true, and the user gets an information, not an error.
TEST_F(PrinterQueue, APausedPrinterKeepsTheJobAndSaysSo)
{
    ASSERT_TRUE(queue.pause());
    chooseTheQueue();
    EXPECT_TRUE(PagePrinting(pages, layout.page, layout.title).printInteractively(nullptr));
    EXPECT_EQ(host.errors, QStringList());
    EXPECT_EQ(host.informations,
              QStringList{u"A impressora 'ntrteste' está pausada: o relatório ficou retido na "
                          u"fila dela e será impresso quando ela for retomada."_s});
    EXPECT_EQ(queue.waitingJobs(), 1);
    // The backend has not run, so the output file need not exist; QFileInfo gives 0 for a missing
    // one.
    EXPECT_FALSE(QFileInfo(queue.outputFile()).size() > 0);
}

} // namespace
