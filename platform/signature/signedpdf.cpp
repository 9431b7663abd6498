/*
 * Writes a PDF whose pages carry a visible signature stamp and then signs it. Pages flow from a
 * filler or a ready list into SignatureStampSink, which draws the stamps and passes them to the
 * PDF writer; once the last page is out, the writer's finish step appends the signature and then
 * any validation data. SignatureBlocks, worked out from the records and the layout, tells the sink
 * which texts and lines mark a place to sign. Positions are in millimetres, with y growing down
 * the page.
 */
#include "platform/signature/signedpdf.h"

#include "platform/data/clientdataset.h"
#include "platform/report/reportoutputs.h"
#include "platform/report/textshaper.h"
#include "platform/signature/pdfsigner.h"

#include <algorithm>
#include <functional>

namespace ntr {

namespace {

constexpr double kStampPointSize = 7.5;
constexpr double kAboveLineMm = 1.5;
constexpr double kLineSearchMm = 12;
constexpr double kFootMarginMm = 12;
constexpr double kSpanToleranceMm = 0.5;
const QString kRegistrationField = QStringLiteral("NRCRNNUTRICI");

QFont stampFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(kStampPointSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

/** The signature line over a run: the nearest horizontal line a little above it. */
const LinePrimitive *lineAbove(const FilledPage &page, const TextRun &run)
{
    const LinePrimitive *best = nullptr;
    for (const LinePrimitive &line : page.lines) {
        // One is added to both values because qFuzzyCompare is relative and fails near zero. With
        // the top of the run at 100 mm, lines from 88 to 100 mm qualify; of two at 90 and 97 mm
        // the one at 97 wins, being the nearer.
        const double y = line.line.y1();
        const bool horizontal = qFuzzyCompare(line.line.y1() + 1, line.line.y2() + 1);
        const bool over = line.line.x1() <= run.box.right() && line.line.x2() >= run.box.left();
        if (horizontal && over && y <= run.box.top() && y >= run.box.top() - kLineSearchMm
            && (!best || y > best->line.y1()))
            best = &line;
    }
    return best;
}

/**
 * Writes the PDF through fill with its signature revision and puts it at path. One clock
 * reading is the stamps' time, the signature dictionary's and the CMS's.
 */
void writeSigned(const QString &path,
                 const PageSetup &setup,
                 const PdfDocumentInfo &info,
                 const SignatureBlocks &blocks,
                 const PdfSigner &signer,
                 const std::function<void(PageSink &)> &fill)
{
    PdfSignatureFields fields;
    fields.subFilter = "ETSI.CAdES.detached";
    // The chain and a timestamp token with the authority's own chain.
    fields.contentsBytes = 32768;
    fields.name = signer.signerName();
    fields.signingTime = QDateTime::currentDateTime();
    PdfWriterOptions options;
    options.signable = true;
    PdfPageWriter writer(path, setup, info, options);
    SignatureStampSink stamps(writer, fields.name, blocks, fields.signingTime);
    fill(stamps);
    // Must come before writer.finish: the sink still holds the last page, and without this call it
    // would be missing from the document.
    stamps.finish();
    writer.finish([&](PdfDocumentWriter &pdf) {
        pdf.appendSignature(
            fields, [&signer](const PdfBytesToSign &toSign) { return signer.signature(toSign); });
        // After the signature, whose timestamp's authority is validated too; a service that
        // fails throws before the file is put in place.
        if (const std::optional<PdfValidationData> validation = signer.validationData())
            pdf.appendValidationData(*validation);
    });
}

} // namespace

QString signatureStampText(const QString &signer, const QString &crn, const QDateTime &when)
{
    // Without a registration the list has two parts, so the join leaves no empty place between
    // dashes.
    QStringList parts{QStringLiteral("Assinado digitalmente por %1").arg(signer)};
    if (!crn.isEmpty())
        parts.append(crn);
    parts.append(when.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    return parts.join(QStringLiteral(" — "));
}

SignatureStampSink::SignatureStampSink(PageSink &inner,
                                       QString signer,
                                       SignatureBlocks blocks,
                                       QDateTime when)
    : m_inner(inner)
    , m_signer(std::move(signer))
    , m_blocks(std::move(blocks))
    , m_when(std::move(when))
{}

void SignatureStampSink::addPage(const FilledPage &page)
{
    // A second page proves that the held one is not the last, so it can go on as it is.
    if (m_held)
        m_inner.addPage(*m_held);
    m_held = page;
    // stampBlocks stands first on purpose: with m_stamped first, the short circuit would skip the
    // stamps of every page after the first stamped one.
    m_stamped = stampBlocks(*m_held) || m_stamped;
}

void SignatureStampSink::finish()
{
    if (!m_held)
        return;
    // Reached when no page had a block to stamp. The first registration is used, or an empty one
    // when there are none, which leaves that part out of the text.
    if (!m_stamped)
        stampFoot(*m_held, m_blocks.crns.value(0));
    m_inner.addPage(*m_held);
    // Makes a second finish() do nothing instead of sending the page twice.
    m_held.reset();
}

bool SignatureStampSink::stampBlocks(FilledPage &page) const
{
    QList<const LinePrimitive *> signedLines;
    // A copy, because stamp() appends to page.texts while this loop runs. page.lines is only read,
    // so the pointers kept in signedLines stay valid and can be compared by address below.
    const QList<TextRun> runs = page.texts;
    for (const TextRun &run : runs) {
        const QString crn = run.text.trimmed();
        if (crn.isEmpty() || !m_blocks.crns.contains(crn))
            continue;
        const LinePrimitive *line = lineAbove(page, run);
        if (!line)
            continue;
        // Centred on the line, with the baseline just above it: a line from 20 to 90 mm at y 97
        // puts the text around x 55 at y 95.5.
        stamp(page, signatureStampText(m_signer, crn, m_when),
              (line->line.x1() + line->line.x2()) / 2, line->line.y1() - kAboveLineMm);
        signedLines.append(line);
    }
    // A signature line with no registration under it ends a record without a professional.
    const auto isSignatureLine = [this](const LinePrimitive &line) {
        return std::any_of(m_blocks.lineSpans.cbegin(), m_blocks.lineSpans.cend(),
                           [&line](const QPair<double, double> &span) {
                               return qAbs(line.line.x1() - span.first) < kSpanToleranceMm
                                      && qAbs(line.line.x2() - span.second) < kSpanToleranceMm;
                           });
    };
    const bool unsignedBlock
        = std::any_of(page.lines.cbegin(), page.lines.cend(), [&](const LinePrimitive &line) {
              return isSignatureLine(line) && !signedLines.contains(&line);
          });
    // One stamp at the foot serves the page, however many of its lines lack a registration, and it
    // names none, as it stands for records without a professional.
    if (unsignedBlock)
        stampFoot(page, {});
    return unsignedBlock || !signedLines.isEmpty();
}

void SignatureStampSink::stampFoot(FilledPage &page, const QString &crn) const
{
    // On a page 297 mm high the baseline falls at 285 mm.
    stamp(page, signatureStampText(m_signer, crn, m_when), page.sizeMm.width() / 2,
          page.sizeMm.height() - kFootMarginMm);
}

void SignatureStampSink::stamp(FilledPage &page,
                               const QString &text,
                               double centreX,
                               double baselineY) const
{
    const QFont font = stampFont();
    page.fonts.append(font);
    const ShapedLine line = TextShaper().line(font, text);
    TextRun run;
    // Runs refer to fonts by their index in the page, so the font is appended first and the run
    // takes the last index.
    run.fontIndex = int(page.fonts.size() - 1);
    run.text = line.text;
    run.glyphs = line.glyphs;
    run.baseline = QPointF(centreX - line.width / 2, baselineY);
    // Converts points to millimetres: 7.5 pt is about 2.65 mm, so the box starts that far above
    // the baseline and is about 3.18 mm high, leaving room for descenders.
    run.box = QRectF(run.baseline.x(), baselineY - kStampPointSize * 25.4 / 72, line.width,
                     kStampPointSize * 25.4 / 72 * 1.2);
    run.color = QColor(0x1f, 0x3a, 0x68);
    page.texts.append(run);
}

SignatureBlocks signatureBlocksOf(const ReportLayout &layout, const ClientDataSet *records)
{
    SignatureBlocks blocks;
    // Stays -1 without records or without the field, which keeps the loop from running and leaves
    // crns empty.
    const int index = records ? records->fieldIndex(kRegistrationField) : -1;
    for (qsizetype row = 0; index >= 0 && row < records->data().rows.size(); ++row) {
        const QString crn = records->data().rows.at(row).at(index).toString().trimmed();
        if (!crn.isEmpty() && !blocks.crns.contains(crn))
            blocks.crns.append(crn);
    }
    for (const ReportBand &band : layout.bands) {
        const bool printsRegistration
            = std::any_of(band.elements.cbegin(), band.elements.cend(), [](const ReportElement &e) {
                  return e.kind == ElementKind::DataField
                         && e.field.compare(kRegistrationField, Qt::CaseInsensitive) == 0;
              });
        for (const ReportElement &element : band.elements) {
            // Element positions count from the left margin, while the lines on a filled page count
            // from its edge. With a margin of 10 mm, a line from 15 to 85 becomes the span 25 to
            // 95, which stampBlocks can compare directly.
            if (printsRegistration && element.kind == ElementKind::Line
                && qFuzzyIsNull(element.geometry.height()))
                blocks.lineSpans.append({layout.page.marginLeft + element.geometry.left(),
                                         layout.page.marginLeft + element.geometry.right()});
        }
    }
    return blocks;
}

FillResult writeSignedReportPdf(const ReportLayout &layout,
                                ReportData data,
                                const QString &path,
                                const PdfDocumentInfo &info,
                                const PdfSigner &signer)
{
    FillResult result;
    // Read before the lambda below moves data into the filler.
    const SignatureBlocks blocks = signatureBlocksOf(layout, data.records);
    writeSigned(path, layout.page, info, blocks, signer, [&](PageSink &sink) {
        ReportFiller filler(layout, std::move(data));
        result = filler.fill(sink);
    });
    return result;
}

void writeSignedPagesPdf(const FilledPages &pages,
                         const PageSetup &setup,
                         const PdfDocumentInfo &info,
                         const SignatureBlocks &blocks,
                         const QString &path,
                         const PdfSigner &signer)
{
    writeSigned(path, setup, info, blocks, signer, [&pages](PageSink &sink) {
        for (const FilledPage &page : pages)
            sink.addPage(page);
    });
}

} // namespace ntr
