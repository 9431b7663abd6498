#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/pdf/pdfdocumentinfo.h"
#include "platform/pdf/pdfdocumentwriter.h"
#include "platform/report/pageprimitives.h"
#include "platform/report/reportfiller.h"
#include "platform/report/reportlayout.h"

#include <QString>

#include <functional>
#include <memory>

class QPageLayout;
class QPainter;
class QPrinter;

namespace ntr {

class ClientDataSet;

/** The layout's paper, turned for its orientation, without margins. */
QPageLayout paperLayout(const PageSetup &setup);

/**
 * Draws a filled page with painter, whose device has the page's top-left corner at (0, 0)
 * and unitsPerMm device units to the millimetre. Text is drawn from its glyphs, scaled from
 * glyph dots, so it keeps its point sizes on any device.
 */
NTRPLATFORM_EXPORT void drawPage(QPainter &painter, const FilledPage &page, double unitsPerMm);

/**
 * Metadata of a report PDF: the professional named by the first record that names one
 * (NMOPERADOR), else the operator; the patient's code (CDPACIENTE) as the subject.
 */
NTRPLATFORM_EXPORT PdfDocumentInfo reportDocumentInfo(const QString &title,
                                                      const ClientDataSet *records,
                                                      const QString &operador);

/**
 * Writes pages into a PDF/A-1b as they come (PdfDocumentWriter: text selectable, font subsets
 * embedded), into a temporary file that finish() puts in place of path; without finish()
 * nothing is replaced.
 */
class PdfPageWriter : public PageSink
{
public:
    /** Throws Error naming the file when it cannot be created. */
    PdfPageWriter(const QString &path,
                  const PageSetup &setup,
                  const PdfDocumentInfo &info,
                  const PdfWriterOptions &options = {});
    ~PdfPageWriter() override;
    void addPage(const FilledPage &page) override;
    /**
     * Completes the file, with the revisions that revisions appends after the document's
     * own, and puts it in place; throws Error naming the file when it cannot be written.
     */
    void finish(const std::function<void(PdfDocumentWriter &)> &revisions = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/**
 * Sends pages to a printer as they come, on the paper the print dialog set up: a page drawn for
 * another paper is scaled to fit it, centred.
 */
class PrinterPageWriter : public PageSink
{
public:
    PrinterPageWriter(QPrinter &printer, const QString &documentName);
    ~PrinterPageWriter() override;
    void addPage(const FilledPage &page) override;
    /** Ends the print job; throws Error when the printer refused it. */
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/** Fills the layout straight into a PDF file; without a title in info, the layout's. */
NTRPLATFORM_EXPORT FillResult writeReportPdf(const ReportLayout &layout,
                                             ReportData data,
                                             const QString &path,
                                             PdfDocumentInfo info = {});
/** Pages already filled (the preview's) into a PDF. */
NTRPLATFORM_EXPORT void writePagesPdf(const FilledPages &pages,
                                      const PageSetup &setup,
                                      const PdfDocumentInfo &info,
                                      const QString &path);

/**
 * The report records as CSV for spreadsheets in Portuguese: UTF-8 behind a byte order mark
 * (without it a spreadsheet reads the file in the Windows code page), ';' between fields, CRLF
 * between rows, a header row of the field names in the data set's order, one row per record.
 * A null is an empty field; numbers and dates in regional text (decimal commas); blobs as
 * UTF-8 text; a field holding ';', '"' or a line break is quoted, its quotes doubled. A value
 * the record cut to its field's size, no longer its number, is "###"; a code with leading zeros
 * ("001") is quoted; a text that would start a formula (=, +, -, @, tab, carriage return) and is no
 * number gets an apostrophe in front. Written atomically; throws Error naming the file.
 */
NTRPLATFORM_EXPORT void writeRecordsCsv(const ClientDataSet &records, const QString &path);

/** The report records as a saved data set file (nulls kept); throws Error naming the file. */
NTRPLATFORM_EXPORT void writeRecordsJson(const ClientDataSet &records, const QString &path);

} // namespace ntr
