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
    QString auditFile = QStringLiteral("ntr-appserver-auditoria.log");
};

/** What the command line asks for. */
struct CommandLine
{
    ServerSettings settings;
    QString initDb;    ///< --init-db: SQLite file or PostgreSQL database to create
    bool demo = false; ///< --demo: with --init-db, write the demo data
    QString helpText;  ///< --help: the text to print; nothing else was read
};

/**
 * Reads the INI file named by --config (sections servidor, banco, log), then lets each
 * command-line option override it; with --help, only the help text is given. Throws Error
 * on a bad option or value.
 */
CommandLine parseCommandLine(const QStringList &arguments);

} // namespace ntr::appserver
