#pragma once

#include <QSqlDatabase>
#include <QStringList>

namespace ntr::database {

/** The schema's statements in the dialect of db (TIMESTAMP/BYTEA mapped for SQLite). */
QStringList schemaStatements(const QSqlDatabase &db);

/** Creates every table and index in one transaction. Throws DatabaseError on failure. */
void createSchema(QSqlDatabase &db);

/** Names of the schema's tables, in creation order. */
QStringList schemaTables();

/** Runs one statement; throws DatabaseError naming it and the driver's text on failure. */
void execute(QSqlDatabase &db, const QString &statement);

} // namespace ntr::database
