#include "platform/signature/signedpdf.h"

#include "platform/data/clientdataset.h"
#include "platform/report/reportoutputs.h"
#include "platform/report/textshaper.h"
#include "platform/signature/pdfsigner.h"

#include <functional>

namespace ntr {

namespace {

constexpr double kStampPointSize = 7.5;
constexpr double kAboveLineMm = 1.5;
constexpr double kLineSearchMm = 12;
constexpr double kFootMarginMm = 12;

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
                 const QStringList &crns,
                 const PdfSigner &signer,
                 const std::function<void(PageSink &)> &fill)
{
    PdfSignatureFields fields;
    fields.name = signer.signerName();
    fields.signingTime = QDateTime::currentDateTime();
    PdfWriterOptions options;
    options.signable = true;
    PdfPageWriter writer(path, setup, info, options);
    SignatureStampSink stamps(writer, fields.name, crns, fields.signingTime);
    fill(stamps);
    stamps.finish();
    writer.finish([&](PdfDocumentWriter &pdf) {
        pdf.appendSignature(
            fields, [&signer](const PdfBytesToSign &toSign) { return signer.signature(toSign); });
    });
}

} // namespace

QString signatureStampText(const QString &signer, const QString &crn, const QDateTime &when)
{
    QStringList parts{QStringLiteral("Assinado digitalmente por %1").arg(signer)};
    if (!crn.isEmpty())
        parts.append(crn);
    parts.append(when.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    return parts.join(QStringLiteral(" — "));
}

SignatureStampSink::SignatureStampSink(PageSink &inner,
                                       QString signer,
                                       QStringList crns,
                                       QDateTime when)
    : m_inner(inner)
    , m_signer(std::move(signer))
    , m_crns(std::move(crns))
    , m_when(std::move(when))
{}

void SignatureStampSink::addPage(const FilledPage &page)
{
    if (m_held)
        m_inner.addPage(*m_held);
    m_held = page;
    m_stamped = stampBlocks(*m_held) || m_stamped;
}

void SignatureStampSink::finish()
{
    if (!m_held)
        return;
    if (!m_stamped) {
        stamp(*m_held, signatureStampText(m_signer, m_crns.value(0), m_when),
              m_held->sizeMm.width() / 2, m_held->sizeMm.height() - kFootMarginMm);
    }
    m_inner.addPage(*m_held);
    m_held.reset();
}

bool SignatureStampSink::stampBlocks(FilledPage &page) const
{
    bool any = false;
    const QList<TextRun> runs = page.texts;
    for (const TextRun &run : runs) {
        const QString crn = run.text.trimmed();
        if (crn.isEmpty() || !m_crns.contains(crn))
            continue;
        const LinePrimitive *line = lineAbove(page, run);
        if (!line)
            continue;
        stamp(page, signatureStampText(m_signer, crn, m_when),
              (line->line.x1() + line->line.x2()) / 2, line->line.y1() - kAboveLineMm);
        any = true;
    }
    return any;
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
    run.fontIndex = int(page.fonts.size() - 1);
    run.text = line.text;
    run.glyphs = line.glyphs;
    run.baseline = QPointF(centreX - line.width / 2, baselineY);
    run.box = QRectF(run.baseline.x(), baselineY - kStampPointSize * 25.4 / 72, line.width,
                     kStampPointSize * 25.4 / 72 * 1.2);
    run.color = QColor(0x1f, 0x3a, 0x68);
    page.texts.append(run);
}

QStringList recordRegistrations(const ClientDataSet *records)
{
    QStringList crns;
    const int index = records ? records->fieldIndex(u"NRCRNNUTRICI") : -1;
    if (index < 0)
        return crns;
    for (const QVariantList &row : records->data().rows) {
        const QString crn = row.at(index).toString().trimmed();
        if (!crn.isEmpty() && !crns.contains(crn))
            crns.append(crn);
    }
    return crns;
}

FillResult writeSignedReportPdf(const ReportLayout &layout,
                                ReportData data,
                                const QString &path,
                                const PdfDocumentInfo &info,
                                const PdfSigner &signer)
{
    FillResult result;
    const QStringList crns = recordRegistrations(data.records);
    writeSigned(path, layout.page, info, crns, signer, [&](PageSink &sink) {
        ReportFiller filler(layout, std::move(data));
        result = filler.fill(sink);
    });
    return result;
}

} // namespace ntr
