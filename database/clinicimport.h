#pragma once

#include "database/tablespec.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace ntr::database {

/** What an import read from one file. */
struct ImportedFile
{
    QString fileName; ///< as found in the folder
    QString table;
    int rows = 0;
};

/**
 * A clinic's data brought in from a folder of CSV files, one per table of the schema, named
 * after the table (any case, ".csv") and headed by some of its column names in any order;
 * a column left out keeps what the database holds. Values: dates dd/mm/aaaa, date-times
 * dd/mm/aaaa hh:mm or hh:mm:ss, numbers with a decimal comma and no thousands separator, empty
 * for none. Rows are written by their primary key: a new key is added, a known one updated, so
 * a second import of the same folder changes nothing.
 */
class ClinicImport
{
public:
    /**
     * Reads and checks every file of folder: names, headings, values, sizes, required values
     * and repeated keys. Throws DataError listing every problem, each with its file, line and
     * column, when there is any.
     */
    explicit ClinicImport(const QString &folder);

    /**
     * Checks that every code that names a row of another table (a branch, a patient, a
     * consultation, an exam, ...) is in this import or already in db, then writes everything
     * in one transaction. Nothing is written when a check fails (DataError listing every
     * problem) or the database refuses a row (DatabaseError).
     */
    QList<ImportedFile> writeTo(QSqlDatabase &db) const;

    struct Table
    {
        const TableSpec *spec = nullptr;
        QString fileName;
        QList<const ColumnSpec *> columns; ///< in the file's order
        QList<int> lines;                  ///< the line of each row
        QList<QVariantList> rows;          ///< values ready to bind
    };

private:
    void checkReferences(QSqlDatabase &db) const;

    QList<Table> m_tables; ///< in the schema's order, so a referenced row comes first
};

/**
 * Writes into folder an empty CSV file per table with its headings, and modelo-importacao.xlsx
 * with a sheet per table whose heading cells tell each column's kind, for a person to fill in
 * and save each sheet as CSV. Refuses a folder that already holds one of them, so that files
 * filled in are never replaced. Throws Error naming a file that cannot be written.
 */
void writeImportTemplates(const QString &folder);

} // namespace ntr::database
