/*
 * Writes each table of the schema to a CSV file of its own, in the forms the import accepts.
 * exportClinicFolder() first makes sure that the folder exists and holds no CSV file, then reads
 * one table after another, turns each value into text through fieldText() and writes the finished
 * file in one step. A failure throws and ends the export.
 */
#include "database/clinicexport.h"

#include "database/clinicimport.h"
#include "database/csvfile.h"
#include "database/database.h"
#include "platform/core/atomicfile.h"
#include "platform/core/errors.h"

#include <QDir>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

namespace ntr::database {

namespace {

/** A date-time as the import reads it, with no more of the time than it holds. */
QString dateTimeText(const QDateTime &value)
{
    const QTime time = value.time();
    if (time.msec() != 0)
        return value.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss,zzz"));
    if (time.second() != 0)
        return value.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    // Midnight is left out: 5 March 2024 at 00:00 becomes 05/03/2024, which the import reads back
    // as midnight.
    if (time != QTime(0, 0))
        return value.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return value.toString(QStringLiteral("dd/MM/yyyy"));
}

/** A text that is there, even when empty: the file writes it "", not as none. */
QString nonNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString fieldText(const QVariant &value, const ColumnSpec &column)
{
    // A null stays a null QString, while an empty text goes through nonNull(). Through that
    // difference the import can tell "no value" from "empty".
    if (value.isNull())
        return {};
    switch (column.kind) {
    case ColumnKind::DateTime:
        return dateTimeText(dateTimeFromDb(value));
    case ColumnKind::Bytes:
        return nonNull(QString::fromUtf8(value.toByteArray()));
    case ColumnKind::Real:
        // The shortest decimal that reads back as the same double, never an exponent.
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest)
            .replace(QLatin1Char('.'), QLatin1Char(','));
    case ColumnKind::Integer:
        return QString::number(value.toLongLong());
    case ColumnKind::Text:
        break;
    }
    return nonNull(value.toString());
}

} // namespace

QList<ImportedFile> exportClinicFolder(QSqlDatabase &db, const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Não foi possível criar a pasta %1.").arg(folder));
    const QDir dir(folder);
    // The import reads every CSV file in a folder, so files left from before would be mixed with
    // this export.
    if (!dir.entryList({QStringLiteral("*.csv"), QStringLiteral("*.CSV")}, QDir::Files).isEmpty())
        throw Error(QStringLiteral("A pasta %1 já tem arquivos CSV; exporte para uma pasta vazia.")
                        .arg(folder));
    QList<ImportedFile> written;
    for (const TableSpec &table : schemaModel()) {
        QStringList names;
        QStringList selected;
        for (const ColumnSpec &column : table.columns) {
            names.append(column.name);
            // A date is selected through the expression for the database's dialect, and
            // fieldText() turns the result back into a QDateTime.
            selected.append(column.kind == ColumnKind::DateTime
                                ? database::dateTimeText(dialectOf(db), column.name)
                                : column.name);
        }
        QSqlQuery query(db);
        // Rows are read once from first to last, so the driver need not keep those already passed.
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                            .arg(selected.join(QLatin1Char(',')), table.name,
                                 table.primaryKey.join(QLatin1Char(',')))))
            throw DatabaseError(QStringLiteral("Não foi possível ler %1 do banco: %2")
                                    .arg(table.name, query.lastError().text()));
        // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding. A table without rows still gets a file with its heading.
        QByteArray text = QByteArray("\xEF\xBB\xBF") + csvLine(names);
        int rows = 0;
        while (query.next()) {
            QStringList fields;
            for (qsizetype c = 0; c < table.columns.size(); ++c)
                fields.append(fieldText(query.value(int(c)), table.columns.at(c)));
            text += csvLine(fields);
            ++rows;
        }
        const QString fileName = table.name + QStringLiteral(".csv");
        // The whole table is built in memory and written at once. When a later table fails, the
        // files written before it stay, and the folder no longer counts as empty for another try.
        writeFileAtomically(dir.filePath(fileName), text);
        written.append({fileName, table.name, rows});
    }
    return written;
}

} // namespace ntr::database
