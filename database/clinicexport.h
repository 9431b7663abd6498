#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace ntr::database {

struct ImportedFile;

/**
 * Writes every table of db into folder as the CSV file ClinicImport reads (its name, its
 * columns, the same forms of dates and numbers), rows in key order, so that the folder imported
 * into another database (SQLite into PostgreSQL, say) gives the same content. folder is made
 * when missing and must hold no CSV file yet. Throws Error naming what failed.
 */
QList<ImportedFile> exportClinicFolder(QSqlDatabase &db, const QString &folder);

} // namespace ntr::database
