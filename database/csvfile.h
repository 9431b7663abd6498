#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ntr::database {

/** One record of a CSV file with the line it starts on (1 is the file's first line). */
struct CsvRecord
{
    int line = 0;
    QStringList fields;
    QList<bool> quoted; ///< per field: written in double quotes ("" is an empty text, not none)
};

/**
 * The records of a spreadsheet's CSV export: UTF-8 with or without a byte-order mark, fields
 * separated by ';', a field in double quotes may hold ';', line breaks and "" for a quote.
 * Blank lines are skipped; values are kept as written, blanks included. Throws DataError
 * naming the file (by fileName) and the line of text that is not UTF-8 or of a quote left open.
 */
QList<CsvRecord> parseCsv(const QByteArray &bytes, const QString &fileName);

/**
 * A line of such a file: fields joined by ';', quoted where a field needs it; an empty field
 * that is not null is written "", so that it reads back as an empty text rather than none.
 */
QByteArray csvLine(const QStringList &fields);

} // namespace ntr::database
