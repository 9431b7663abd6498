#pragma once

#include "database/database.h"
#include "platform/core/errors.h"
#include "platform/core/wireformat.h"
#include "platform/httpd/httpserver.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace ntr::appserver {

/** Everything ntr-appserver is told at start, from its INI file and the command line. */
struct ServerSettings
{
    QString address = QStringLiteral("127.0.0.1");
    int port = wire::defaultPort; ///< 0 picks a free port
    QString keysFile;             ///< the operators' key hashes, one OPERADOR:<hash> a line
    QString certificate;          ///< PEM certificate (chain) for TLS; empty: plain HTTP
    QString privateKey;           ///< PEM private key of the certificate, owner-only
    bool allowWithoutTls = false; ///< plain HTTP on an address other than loopback
    int threads = 16;             ///< worker threads, 1 to maxThreads
    ntr::httpd::Limits limits;
    int keyFailuresBeforeBackoff = 5; ///< refused keys from one address before it must wait
    int maxBackoffSeconds = 60;       ///< the wait doubles with each further refusal up to this
    /** Balancers whose X-Forwarded-For names the client (servidor/proxiesConfiaveis). */
    QStringList trustedProxies;
    ntr::DatabaseConfig database;
    /** PostgreSQL read replica (banco/hostLeitura, banco/portaLeitura); empty: none. */
    QString readHost;
    int readPort = 0; ///< 0: the primary's port
    /** Replay lag in seconds past which reads go to the primary (banco/atrasoMaximo). */
    int maxLagSeconds = 30;
    QString logFile; ///< empty: standard error
    /** Beside the configuration file, else in the user's data folder (defaultAuditFile). */
    QString auditFile;
};

/** Upper bound of servidor/threads: more would only wait on the database. */
constexpr int maxThreads = 256;

/**
 * One setting of the server: its key in the INI file, its option on the command line (none:
 * file only), the field it sets, its range and its help. The INI reader, the command line and
 * --help all read the table of these, so a setting is written once. Its type is the field's;
 * its default, the field's value in a ServerSettings as constructed.
 */
struct SettingSpec
{
    using TextField = QString &(*)(ServerSettings &);
    using NumberField = int &(*)(ServerSettings &);
    using BooleanField = bool &(*)(ServerSettings &);
    using ListField = QStringList &(*)(ServerSettings &); ///< comma-separated
    using Field = std::variant<TextField, NumberField, BooleanField, ListField>;

    const char *key;       ///< "servidor/porta"
    const char *option;    ///< "porta", without the dashes; null: only in the INI file
    const char *alias;     ///< the English name kept for scripts ("port"); null: none
    const char *valueName; ///< what --help calls the value
    const char *help;      ///< what it is, in Portuguese, without range or default
    Field field;
    int minimum = 0; ///< numbers only
    int maximum = 0;
    /** A file named in the INI file relative to the INI file's own folder. */
    bool besideConfig = false;

    /** The field's value in settings as text (a list comma-separated). */
    QString valueText(ServerSettings settings) const;
    /** The default as --help shows it; empty when there is none. */
    QString defaultText() const { return valueText(ServerSettings()); }
    /** The help line: what it is, its range, its default and its key. */
    QString helpLine() const;
};

/** Every setting of the server, in the order --help lists them. */
const QList<SettingSpec> &serverSettingTable();

/** A command line the program cannot follow: it exits with status 2. */
class CommandLineError : public Error
{
public:
    using Error::Error;
};

/** What the program is asked to do; all but Serve do it and end. */
enum class Action {
    Serve,
    Help,            ///< helpText holds the text to print
    Version,         ///< --versao
    InitDb,          ///< --criar-banco BANCO [--demo]
    IssueKey,        ///< --emitir-chave OPERADOR ARQUIVO
    IssueGatewayKey, ///< --emitir-chave-gateway NOME ARQUIVO
    ListKeys,        ///< --listar-chaves
    RevokeKey,       ///< --revogar-chave ID|OPERADOR
    Import,          ///< --importar PASTA
    ImportTemplates, ///< --modelo-importacao PASTA
    Export,          ///< --exportar PASTA
    SaveOperator,    ///< --operador CODIGO NOME [CRN]
    AllowBranch,     ///< --permitir OPERADOR FILIAL
    DenyBranch,      ///< --negar OPERADOR FILIAL
    Backup,          ///< --backup ARQUIVO
    Upgrade,         ///< --atualizar-banco
};

/** What the command line asks for. */
struct CommandLine
{
    ServerSettings settings;
    Action action = Action::Serve;
    /** The action's values: its option's value, then the other words of the line. */
    QStringList values;
    bool demo = false; ///< --demo: with --criar-banco, write the demo data
    QString helpText;  ///< --help: the text to print; nothing else was read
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
 * its directory. With --help, only the help text is given. Throws CommandLineError on a bad
 * option or value of the line, Error on one of the INI file.
 */
CommandLine parseCommandLine(const QStringList &arguments);

} // namespace ntr::appserver
