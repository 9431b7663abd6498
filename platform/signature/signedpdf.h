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

/**
 * Passes pages on with the signature stamp drawn on them: just above the signature line of
 * every signature block, that is, the line over a text that is one of the professionals'
 * registrations (crns); when the document has no such block, at the foot of its last page.
 * Holds one page back to know which is the last; finish() sends it.
 */
class NTRPLATFORM_EXPORT SignatureStampSink : public PageSink
{
public:
    SignatureStampSink(PageSink &inner, QString signer, QStringList crns, QDateTime when);
    void addPage(const FilledPage &page) override;
    void finish();

private:
    bool stampBlocks(FilledPage &page) const;
    void stamp(FilledPage &page, const QString &text, double centreX, double baselineY) const;

    PageSink &m_inner;
    QString m_signer;
    QStringList m_crns;
    QDateTime m_when;
    std::optional<FilledPage> m_held;
    bool m_stamped = false;
};

/** The professionals' registrations (NRCRNNUTRICI) of the records, each once. */
QStringList recordRegistrations(const ClientDataSet *records);

/**
 * Fills the layout into a PDF/A-1b with the signature stamps and signs it with signer; only
 * the signed file is put at path, and on any failure path is left as it was.
 */
NTRPLATFORM_EXPORT FillResult writeSignedReportPdf(const ReportLayout &layout,
                                                   ReportData data,
                                                   const QString &path,
                                                   const PdfDocumentInfo &info,
                                                   const PdfSigner &signer);

} // namespace ntr
