#pragma once

#include <QString>

#include "platform/ntrplatform_export.h"

namespace ntr {

class ClientDataSet;

/**
 * The report records as an XLSX workbook, for spreadsheets: one sheet, a frozen header row of
 * the field names in the data set's order (a field's display label, where it has one, as the
 * header cell's comment), one row per record, columns as wide as their contents (within
 * reason). A column is one kind from top to bottom, so that a spreadsheet sums all of it:
 * numbers for number fields and for text fields whose every value is the regional text of a
 * number ("98,0", "1.000,3"), dates likewise ("15/03/1960"), text otherwise; codes (fields
 * named CD..., values with a leading zero) are always text. A value the record cut to its
 * field's size that is no longer its number (digits off its integer part) is an empty cell
 * with a note holding what the record kept. A null
 * is an empty cell. Written
 * atomically; throws Error naming the file, or the record and field of a text longer than a
 * cell can hold.
 */
NTRPLATFORM_EXPORT void writeRecordsXlsx(const ClientDataSet &records, const QString &path);

} // namespace ntr
