#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/reportfiller.h"
#include "platform/report/reportlayout.h"

#include <QDateTime>
#include <QStringList>

namespace ntr {

class PdfSigner;
struct PdfDocumentInfo;

/** "Assinado digitalmente por <nome> — <CRN> — <data e hora>"; without a CRN, no CRN part. */
NTRPLATFORM_EXPORT QString signatureStampText(const QString &signer,
                                              const QString &crn,
                                              const QDateTime &when);

/** What the stamps look for on the pages of a sheet. */
struct SignatureBlocks
{
    /** The professionals' registrations (NRCRNNUTRICI) of the records, each once. */
    QStringList crns;
    /** Left and right ends (mm, on the page) of the layout's signature lines. */
    QList<QPair<double, double>> lineSpans;
};

/**
 * The blocks of layout's records: the registrations of records, and the lines of the bands
 * that print the registration.
 */
NTRPLATFORM_EXPORT SignatureBlocks signatureBlocksOf(const ReportLayout &layout,
                                                     const ClientDataSet *records);

/**
 * Passes pages on with the signature stamp drawn on them: just above the signature line of
 * every signature block, that is, the line over a text that is one of the professionals'
 * registrations; at the foot of the page of a signature line with no registration under it
 * (a record without a professional); when the document has no signature line at all, at the
 * foot of its last page. Holds one page back to know which is the last; finish() sends it.
 */
class NTRPLATFORM_EXPORT SignatureStampSink : public PageSink
{
public:
    SignatureStampSink(PageSink &inner, QString signer, SignatureBlocks blocks, QDateTime when);
    void addPage(const FilledPage &page) override;
    void finish();

private:
    bool stampBlocks(FilledPage &page) const;
    void stampFoot(FilledPage &page, const QString &crn) const;
    void stamp(FilledPage &page, const QString &text, double centreX, double baselineY) const;

    PageSink &m_inner;
    QString m_signer;
    SignatureBlocks m_blocks;
    QDateTime m_when;
    std::optional<FilledPage> m_held;
    bool m_stamped = false;
};

/**
 * Fills the layout into a PDF/A-1b with the signature stamps and signs it with signer; only
 * the signed file is put at path, and on any failure path is left as it was.
 */
NTRPLATFORM_EXPORT FillResult writeSignedReportPdf(const ReportLayout &layout,
                                                   ReportData data,
                                                   const QString &path,
                                                   const PdfDocumentInfo &info,
                                                   const PdfSigner &signer);

/** The same for pages already filled, such as the preview's. */
NTRPLATFORM_EXPORT void writeSignedPagesPdf(const FilledPages &pages,
                                            const PageSetup &setup,
                                            const PdfDocumentInfo &info,
                                            const SignatureBlocks &blocks,
                                            const QString &path,
                                            const PdfSigner &signer);

} // namespace ntr
