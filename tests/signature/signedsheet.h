#pragma once

#include "platform/data/clientdataset.h"
#include "platform/hostapi/signaturesettings.h"
#include "platform/report/reportlayout.h"
#include "platform/signature/pdfsigner.h"

#include <QTemporaryDir>

namespace ntr::test {

/** The registration the sheet's records print under their signature lines. */
inline const QString kSheetCrn = QStringLiteral("CRN-3 45821");

/** Two consultations, each ending in a signature block: a line over the name and the CRN. */
ReportLayout signatureBlockLayout();

/** The sheet's records: two consultations by TestCertificates::kSigner. */
struct SheetRecords
{
    ClientDataSet set{QStringLiteral("cdsRelat")};
    SheetRecords();
};

/** The sheet signed with certificate as ficha-assinada.pdf in dir; its path. */
QString writeSignedSheet(const QTemporaryDir &dir,
                         const SigningCertificate &certificate,
                         const SignatureSettings &settings = {});

} // namespace ntr::test
