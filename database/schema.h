#pragma once

#include <QSqlDatabase>
#include <QStringList>

namespace ntr::database {

/** The schema's statements in the dialect of db (TIMESTAMP/BYTEA mapped for SQLite). */
QStringList schemaStatements(const QSqlDatabase &db);

/** The version of the schema this program writes and reads. */
constexpr int currentSchemaVersion = 3;

/**
 * Creates every table and index, and records the schema's version, in one transaction.
 * Throws DatabaseError on failure.
 */
void createSchema(QSqlDatabase &db);

/**
 * The version of db's schema: what it records, 1 for the first schema (which recorded none),
 * 0 for a database without the schema's tables. Throws DatabaseError.
 */
int schemaVersion(QSqlDatabase &db);

/**
 * Brings db's schema from an older version to currentSchemaVersion in one transaction.
 * Throws DatabaseError, leaving db as it was, when a step fails or db is newer than the program.
 */
void upgradeSchema(QSqlDatabase &db);

/**
 * The tables where ntr-web keeps its sessions and each operator's kept criteria: in the
 * clinic's database from version 3, and in a sessions file ntr-web keeps apart. Each creates
 * its table only when missing, since an ntr-web older than version 3 made them itself.
 */
QStringList webSessionStatements();

/** Names of the schema's tables, in creation order. */
QStringList schemaTables();

/** Runs one statement; throws DatabaseError naming it and the driver's text on failure. */
void execute(QSqlDatabase &db, const QString &statement);

} // namespace ntr::database
