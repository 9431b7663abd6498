#pragma once

#include "ntr60000/sheet/criteria.h"
#include "platform/hostapi/signingcertificate.h"
#include "platform/report/reportfiller.h"

#include <QString>

#include <functional>
#include <optional>

namespace ntr {
class ClientDataSet;
class TParams;
} // namespace ntr

namespace ntr60000 {
class FichEtiqData;
}

namespace ntr60000::sheet {

/**
 * Rebuilds the report records cdsRelat for the criteria, one per consultation of the period,
 * under the host's busy indicator. An exam list the server rewrites is written back into
 * criteria. An empty patient code calls focusPatient and is refused before any call.
 */
void assembleRecords(Criteria &criteria,
                     FichEtiqData &data,
                     ntr::ClientDataSet &cdsRelat,
                     QString &stUltServico,
                     const std::function<void()> &focusPatient = {});

/**
 * Binds a layout query's parameters from the criteria: of the nine names the sheet knows, only
 * those the list holds; "T" stands for all codes.
 */
void bindQueryParams(const Criteria &criteria, ntr::TParams &params);

/** The outcome of writing a sheet. */
struct SheetWritten
{
    /** What the layout's no-data page said; empty when there were records. */
    QString noDataText;
    /** Who signed, when signed. */
    QString signerName;
};

/**
 * Writes the sheet of records as the criteria's output asks: the layout's pages into a PDF
 * (signed when certificate is given) or to the printer, or the records into a CSV, XLSX or
 * saved data set file. Throws UserError for a missing layout, a folder that does not exist,
 * a full disk, or a printer not found; nothing is left at the output path on failure.
 */
SheetWritten writeSheet(const Criteria &criteria,
                        ntr::ClientDataSet &records,
                        const std::optional<ntr::SigningCertificate> &certificate = std::nullopt);

} // namespace ntr60000::sheet
