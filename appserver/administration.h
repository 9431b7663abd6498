#pragma once

#include "platform/core/databaseconfig.h"

#include <QString>

namespace ntr::appserver {

/**
 * Opens the database the settings name for a command of the administrator: an SQLite file
 * must exist already. Throws Error with what to check.
 */
QSqlDatabase openClinicDatabase(const DatabaseConfig &config, const QString &connectionName);

/** Imports the clinic's CSV folder (see ClinicImport); returns what was read, file by file. */
QString importClinicFolder(const DatabaseConfig &config, const QString &folder);

/** Writes the whole database into folder as an import folder; returns what was written. */
QString exportClinicFolder(const DatabaseConfig &config, const QString &folder);

/** Adds operator code with its name and CRN (empty: none), or changes those of a known one. */
QString saveOperator(const DatabaseConfig &config,
                     const QString &code,
                     const QString &name,
                     const QString &crn);

/** Lets the operator use the branch (allowed), or takes that away; both must exist. */
QString setBranchAccess(const DatabaseConfig &config,
                        const QString &operatorCode,
                        const QString &branch,
                        bool allowed);

/**
 * Copies the SQLite database to target with SQLite's online backup, which reads a consistent
 * state while the server goes on answering, and checks the copy's integrity. target must not
 * exist; nothing is left there on failure. Throws Error.
 */
void backupSqlite(const QString &source, const QString &target);

/**
 * Brings the database's schema up to this program's version before the server starts: an
 * SQLite file is first copied beside itself (returned: the copy's path) and then upgraded; a
 * database newer than the program is refused. Returns an empty text when nothing was to do.
 */
QString upgradeClinicDatabase(const DatabaseConfig &config);

} // namespace ntr::appserver
