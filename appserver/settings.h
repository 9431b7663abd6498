#pragma once

#include "database/database.h"

#include <QString>
#include <QStringList>

namespace ntr::appserver {

/** Everything ntr-appserver is told at start, from its INI file and the command line. */
struct ServerSettings
{
    QString address = QStringLiteral("127.0.0.1");
    int port = 8600;      ///< 0 picks a free port
    QString keyFile;      ///< path of the access key file, never the key
    int threads = 16;     ///< worker threads; each kept-alive client holds one
    int readTimeout = 30; ///< seconds
    database::DatabaseConfig database;
    QString logFile; ///< empty: standard error
    /** Beside the configuration file, else in the user's data folder (defaultAuditFile). */
    QString auditFile;
};

/** What the command line asks for. */
struct CommandLine
{
    ServerSettings settings;
    QString initDb;    ///< --init-db: SQLite file or PostgreSQL database to create
    bool demo = false; ///< --demo: with --init-db, write the demo data
};

/**
 * The audit file when none is given: ntr-appserver-auditoria.log in the directory of the
 * configuration file, or with no configuration file in $XDG_DATA_HOME/ntr (~/.local/share/ntr),
 * never in the current directory.
 */
QString defaultAuditFile(const QString &configPath);

/**
 * Reads the INI file named by --config (sections servidor, banco, log), then lets each
 * command-line option override it. Relative log and audit paths of the INI file are taken from
 * its directory. Prints --help and exits there. Throws Error on a bad value.
 */
CommandLine parseCommandLine(const QStringList &arguments);

} // namespace ntr::appserver
