#pragma once

#include <QString>

#include "platform/ntrplatform_export.h"

namespace ntr {

class ClientDataSet;

/**
 * The report records as an XLSX workbook, for spreadsheets: one sheet, a frozen header row of
 * the field names in the data set's order, one row per record, columns as wide as their
 * contents (within reason). Numbers are number cells and dates date cells with the regional
 * day/month/year format, both also when a text field holds the regional text of one exactly
 * (as "68,4" or "15/03/1960"); every other value is a text cell, so codes keep their leading
 * zeros. A null is an empty cell. Written atomically; throws Error naming the file, or the
 * record and field of a text longer than a cell can hold.
 */
NTRPLATFORM_EXPORT void writeRecordsXlsx(const ClientDataSet &records, const QString &path);

} // namespace ntr
