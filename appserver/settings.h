#pragma once

#include "appserver/httpserver.h"
#include "database/database.h"

#include <QString>
#include <QStringList>

namespace ntr::appserver {

/** Everything ntr-appserver is told at start, from its INI file and the command line. */
struct ServerSettings
{
    QString address = QStringLiteral("127.0.0.1");
    int port = 8600;              ///< 0 picks a free port
    QString keysFile;             ///< the operators' key hashes, one OPERADOR:<hash> a line
    QString certificate;          ///< PEM certificate (chain) for TLS; empty: plain HTTP
    QString privateKey;           ///< PEM private key of the certificate, owner-only
    bool allowWithoutTls = false; ///< plain HTTP on an address other than loopback
    int threads = 16;             ///< worker threads, 1 to maxThreads
    HttpLimits limits;
    database::DatabaseConfig database;
    QString logFile; ///< empty: standard error
    QString auditFile = QStringLiteral("ntr-appserver-auditoria.log");
};

/** Upper bound of servidor/threads: more would only wait on the database. */
constexpr int maxThreads = 256;

/** What the command line asks for. */
struct CommandLine
{
    ServerSettings settings;
    QString issueKeyOperator; ///< --emitir-chave OPERADOR ARQUIVO
    QString issueKeyFile;
    QString revokeKeyOperator; ///< --revogar-chave OPERADOR
    QString initDb;            ///< --init-db: SQLite file or PostgreSQL database to create
    bool demo = false;         ///< --demo: with --init-db, write the demo data
};

/**
 * Reads the INI file named by --config (sections servidor, banco, log), then lets each
 * command-line option override it. Prints --help and exits there. Throws Error on a bad
 * value.
 */
CommandLine parseCommandLine(const QStringList &arguments);

} // namespace ntr::appserver
