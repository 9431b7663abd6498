/*
 * Turns filled report pages into a PDF file, a print job or paint calls, and report records into
 * CSV or a saved data set. Both page writers take pages one at a time: PdfPageWriter converts
 * millimetres to points and feeds a PdfDocumentWriter over a QSaveFile, while PrinterPageWriter
 * paints through one PagePainter and drawPage(). Page coordinates are in millimetres and glyphs in
 * glyph dots, so each path carries its own pair of factors. finish() has to follow the last page:
 * it puts the PDF in place or reports a refused print job, which the destructors do not do.
 */
#include "platform/report/reportoutputs.h"

#include "platform/core/atomicfile.h"
#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/data/clientdataset.h"
#include "platform/report/spreadsheettext.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace ntr {

namespace {

// 72 points to the inch over 25.4 mm is about 2.835 points per millimetre, so a 210 mm wide page
// is about 595 points.
constexpr double kPtPerMm = 72 / 25.4;
constexpr double kPtPerGlyphDot = 72 / kGlyphDpi;

/** The page's primitives in the order they are drawn on screen, in points. */
void writePdfPage(PdfDocumentWriter &pdf, const FilledPage &page)
{
    auto points = [](const QRectF &mm) {
        return QRectF(mm.topLeft() * kPtPerMm, mm.size() * kPtPerMm);
    };
    // Later primitives cover earlier ones, so fills come first and text last. drawPage() uses the
    // same order; changing one alone would make the PDF differ from the preview and the print.
    for (const RectPrimitive &rect : page.rects)
        pdf.rect(points(rect.rect), rect.fill, rect.color, rect.lineWidth * kPtPerMm);
    for (const ImagePrimitive &image : page.images)
        pdf.image(points(image.rect), image.image);
    for (const LinePrimitive &line : page.lines)
        pdf.line(QLineF(line.line.p1() * kPtPerMm, line.line.p2() * kPtPerMm),
                 line.width * kPtPerMm, line.color);
    // The baseline is converted to points, but the glyphs stay in dots and the factor goes with
    // them. Each glyph run of a text run gets the same baseline and the run's whole text.
    for (const TextRun &run : page.texts) {
        for (const QGlyphRun &glyphs : run.glyphs)
            pdf.glyphs(glyphs, run.baseline * kPtPerMm, kPtPerGlyphDot, run.text, run.color);
    }
    pdf.endPage();
}

// The first value of the field that is not blank, trimmed. Null records, an unknown field and a
// column of blanks all give an empty string.
QString firstRecordText(const ClientDataSet *records, const QString &field)
{
    const int index = records ? records->fieldIndex(field) : -1;
    if (index < 0)
        return {};
    for (const QVariantList &row : records->data().rows) {
        const QString text = row.at(index).toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

/**
 * Paints pages one after another on a printer. A page drawn for another paper than the one
 * chosen is scaled to fit it, centred.
 */
class PagePainter
{
public:
    void begin(QPrinter *printer)
    {
        if (!m_painter.begin(printer))
            throw Error(QStringLiteral("Não foi possível iniciar a impressão em '%1'.")
                            .arg(printer->printerName()));
        // Taken from the horizontal resolution and used for both axes: 600 dpi gives about 23.6
        // units per millimetre. The paper is measured in device pixels too, so the two can be
        // compared in paint().
        m_unitsPerMm = printer->logicalDpiX() / 25.4;
        m_paper = printer->pageLayout().fullRectPixels(printer->resolution()).size();
    }

    /** newPage asks the device for a fresh page; called before every page but the first. */
    template<typename NewPage>
    void paint(const FilledPage &page, NewPage newPage)
    {
        // Beginning the painter already opened the first page; asking for another here would leave
        // a blank sheet in front.
        if (m_pages++ > 0)
            newPage();
        const QSizeF drawn = page.sizeMm * m_unitsPerMm;
        // The smaller ratio keeps the whole page on the paper undistorted: A4 on A5 gives 148/210
        // = 0.705 across and 210/297 = 0.707 down, so 0.705 is used.
        const double scale
            = std::min(m_paper.width() / drawn.width(), m_paper.height() / drawn.height());
        // Without the matching restore, the shift and scale of one page would add up with those of
        // the next.
        m_painter.save();
        // A difference of up to half a percent counts as the same paper, so rounding to whole
        // pixels does not rescale the page.
        if (std::abs(scale - 1) > 0.005) {
            // The shift comes before the scale because it is measured in unscaled device units.
            m_painter.translate((m_paper.width() - drawn.width() * scale) / 2,
                                (m_paper.height() - drawn.height() * scale) / 2);
            m_painter.scale(scale, scale);
        }
        drawPage(m_painter, page, m_unitsPerMm);
        m_painter.restore();
    }

    // A painter that never began, or has already ended, counts as success. That lets a writer
    // finish without pages, and its destructor run after finish().
    bool end() { return !m_painter.isActive() || m_painter.end(); }
    bool active() const { return m_painter.isActive(); }

private:
    QPainter m_painter;
    double m_unitsPerMm = 1;
    QSizeF m_paper;
    int m_pages = 0;
};

} // namespace

QPageLayout paperLayout(const PageSetup &setup)
{
    // Any orientation other than Portrait is landscape, for which QPageLayout swaps the width and
    // height of the size.
    const auto orientation = setup.orientation == PageOrientation::Portrait
                                 ? QPageLayout::Portrait
                                 : QPageLayout::Landscape;
    return QPageLayout(setup.pageSize(), orientation, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

void drawPage(QPainter &painter, const FilledPage &page, double unitsPerMm)
{
    const double s = unitsPerMm;
    auto scaled = [s](const QRectF &r) {
        return QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const RectPrimitive &rect : page.rects) {
        // A width of 0 means no outline. It needs NoPen, because Qt draws a pen of width 0 as a
        // one-pixel line.
        painter.setPen(rect.lineWidth > 0 ? QPen(rect.color, rect.lineWidth * s) : QPen(Qt::NoPen));
        painter.setBrush(rect.fill.isValid() ? QBrush(rect.fill) : QBrush(Qt::NoBrush));
        painter.drawRect(scaled(rect.rect));
    }
    painter.setBrush(Qt::NoBrush);
    for (const ImagePrimitive &image : page.images)
        painter.drawImage(scaled(image.rect), image.image);
    for (const LinePrimitive &line : page.lines) {
        // Flat caps end the line exactly at its end points; QPen's default square cap would add
        // half the width at both ends.
        painter.setPen(QPen(line.color, line.width * s, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QLineF(line.line.p1() * s, line.line.p2() * s));
    }
    // Glyphs were shaped in glyph dots: the painter scales them, and their fonts with them.
    const double unitsPerDot = s * kMmPerGlyphDot;
    // From here on the painter counts in glyph dots, so whatever is measured in millimetres has to
    // be drawn before this.
    painter.scale(unitsPerDot, unitsPerDot);
    QColor color;
    for (const TextRun &run : page.texts) {
        if (run.color != color) {
            color = run.color;
            painter.setPen(color);
        }
        // Dividing cancels the millimetre part of the scale set above: a baseline at 50 mm lands
        // at 50 * unitsPerMm on the device.
        const QPointF origin = run.baseline / kMmPerGlyphDot;
        for (const QGlyphRun &glyphs : run.glyphs)
            painter.drawGlyphRun(origin, glyphs);
    }
    painter.restore();
}

PdfDocumentInfo
reportDocumentInfo(const QString &title, const ClientDataSet *records, const QString &operador)
{
    PdfDocumentInfo info;
    info.title = title;
    info.author = firstRecordText(records, QStringLiteral("NMOPERADOR"));
    if (info.author.isEmpty())
        info.author = operador;
    info.subject = firstRecordText(records, QStringLiteral("CDPACIENTE"));
    return info;
}

struct PdfPageWriter::Private
{
    QString path;
    QSaveFile file;
    // Declared after file so that it is destroyed first, while the file it was built on still
    // exists.
    std::unique_ptr<PdfDocumentWriter> writer;
};

PdfPageWriter::PdfPageWriter(const QString &path,
                             const PageSetup &setup,
                             const PdfDocumentInfo &info,
                             const PdfWriterOptions &options)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->file.setFileName(path);
    if (!d->file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Não foi possível criar o arquivo '%1': %2")
                        .arg(path, d->file.errorString()));
    // The paper comes from setup and holds for the whole document. Unlike PagePainter,
    // writePdfPage() does not look at a page's own size and scales nothing to fit.
    d->writer = std::make_unique<PdfDocumentWriter>(
        d->file, path, paperLayout(setup).fullRectPoints().size(), info, options);
}

PdfPageWriter::~PdfPageWriter()
{
    // Reached without finish(), for example when filling threw, this drops the temporary file and
    // leaves what was at path as it was.
    d->file.cancelWriting();
}

void PdfPageWriter::addPage(const FilledPage &page)
{
    writePdfPage(*d->writer, page);
}

void PdfPageWriter::finish(const std::function<void(PdfDocumentWriter &)> &revisions)
{
    // The order matters: revisions are appended to a completed document, and the commit comes
    // last, so an exception before it leaves the target untouched.
    d->writer->finish();
    if (revisions)
        revisions(*d->writer);
    commitSaveFile(d->file, d->path);
}

struct PrinterPageWriter::Private
{
    // Held by reference: the printer has to outlive this writer, whose destructor may still end
    // the painting.
    QPrinter &printer;
    PagePainter painter;
};

PrinterPageWriter::PrinterPageWriter(QPrinter &printer, const QString &documentName)
    : d(new Private{printer, {}})
{
    // Puts the origin at the paper's corner instead of the printable area's, as the page
    // coordinates and PagePainter's paper size expect.
    printer.setFullPage(true);
    printer.setDocName(documentName);
}

PrinterPageWriter::~PrinterPageWriter()
{
    d->painter.end();
}

void PrinterPageWriter::addPage(const FilledPage &page)
{
    // The job begins with the first page, so a writer that gets no page starts none.
    if (!d->painter.active())
        d->painter.begin(&d->printer);
    d->painter.paint(page, [this] { d->printer.newPage(); });
}

void PrinterPageWriter::finish()
{
    if (!d->painter.end())
        throw Error(
            QStringLiteral("A impressora '%1' recusou o relatório.").arg(d->printer.printerName()));
}

FillResult writeReportPdf(const ReportLayout &layout,
                          ReportData data,
                          const QString &path,
                          PdfDocumentInfo info)
{
    if (info.title.isEmpty())
        info.title = layout.title;
    // Opened before filling, so a path that cannot be created fails before the report is worked
    // through.
    PdfPageWriter writer(path, layout.page, info);
    ReportFiller filler(layout, std::move(data));
    const FillResult result = filler.fill(writer);
    writer.finish();
    return result;
}

void writePagesPdf(const FilledPages &pages,
                   const PageSetup &setup,
                   const PdfDocumentInfo &info,
                   const QString &path)
{
    PdfPageWriter writer(path, setup, info);
    for (const FilledPage &page : pages)
        writer.addPage(page);
    writer.finish();
}

namespace {

// Doubles and date-times take the regional conversions and bytes are read as UTF-8; other types,
// integers and strings among them, take QVariant's own text.
QString csvText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return floatToText(value.toDouble());
    case QMetaType::QDateTime:
        return dateTimeToText(value.toDateTime());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QString quoted(const QString &text)
{
    // replace() edits in place, hence the copy. The text 5" becomes "5""" with its quote doubled
    // and the outer pair added.
    return u'"' + QString(text).replace(u'"', QLatin1String("\"\"")) + u'"';
}

QString csvField(const QString &text)
{
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n')
        && !text.contains(u'\r'))
        return text;
    return quoted(text);
}

/**
 * One value as a CSV field for a spreadsheet: a number cut to its field's size that is no
 * longer its number is the overflow mark "###", never its first digits (a cut text stays); a code
 * with leading zeros is quoted, which a spreadsheet told to take quoted fields as text keeps; a
 * text that would start a formula gets an apostrophe in front.
 */
QString csvCell(const QVariant &value, const QString &cutOff, const RegionalText &regional)
{
    const QString text = csvText(value);
    if (regional.lostItsNumber(text, cutOff))
        return overflowMark.toString();
    // Values that are not text skip the checks below: the minus of -5 belongs to the number and is
    // no formula.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        return csvField(text);
    // Matches 001 but neither a lone 0 nor 0,5, which lose nothing when read as numbers.
    static const QRegularExpression code(QStringLiteral("^0\\d+$"));
    if (code.match(text).hasMatch())
        return quoted(text);
    // The formula guard runs before quoting, so an apostrophe it adds ends up inside the quotes of
    // a field that also holds a semicolon.
    return csvField(spreadsheetSafeText(text, regional));
}

} // namespace

void writeRecordsCsv(const ClientDataSet &records, const QString &path)
{
    const DataPacket packet = records.data();
    QString text(QChar::ByteOrderMark);
    QStringList line;
    for (const FieldDef &field : packet.fields)
        line.append(csvField(field.name));
    text += line.join(u';') + QLatin1String("\r\n");
    const RegionalText regional;
    for (qsizetype r = 0; r < packet.rows.size(); ++r) {
        line.clear();
        const QVariantList &row = packet.rows.at(r);
        // cutOff() is asked by position, so rows and columns have to keep the data set's order
        // here.
        for (qsizetype c = 0; c < row.size(); ++c)
            line.append(csvCell(row.at(c), records.cutOff(int(r), int(c)), regional));
        text += line.join(u';') + QLatin1String("\r\n");
    }
    writeFileAtomically(path, text.toUtf8());
}

void writeRecordsJson(const ClientDataSet &records, const QString &path)
{
    records.saveToFile(path);
}

} // namespace ntr
