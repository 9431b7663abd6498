#include "appserver/settings.h"

#include "platform/host/commandlinehelp.h"
#include "platform/host/errors.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>

namespace ntr::appserver {

namespace {

int positive(const QString &value, const QString &what, int minimum)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < minimum)
        throw Error(QStringLiteral("Valor inválido para %1: %2").arg(what, value));
    return number;
}

void readIni(const QString &path, ServerSettings &s)
{
    if (!QFileInfo(path).isReadable())
        throw Error(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(path));
    QSettings ini(path, QSettings::IniFormat);
    auto text = [&](const char *key, QString &target) {
        const QString name = QString::fromLatin1(key);
        if (ini.contains(name))
            target = ini.value(name).toString();
    };
    auto number = [&](const char *key, int &target, int minimum) {
        const QString name = QString::fromLatin1(key);
        if (ini.contains(name))
            target = positive(ini.value(name).toString(), name, minimum);
    };
    text("servidor/endereco", s.address);
    number("servidor/porta", s.port, 0);
    text("servidor/chave", s.keyFile);
    number("servidor/threads", s.threads, 1);
    number("servidor/timeoutLeitura", s.readTimeout, 1);
    text("banco/driver", s.database.driver);
    text("banco/nome", s.database.name);
    text("banco/host", s.database.host);
    number("banco/porta", s.database.port, 0);
    text("banco/usuario", s.database.user);
    text("log/arquivo", s.logFile);
    text("log/auditoria", s.auditFile);
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Servidor de aplicação da Ficha de Paciente: atende o módulo \"Ntr60000.rdmFichEtiq\" e a "
        "pesquisa de pacientes por HTTP (POST /rpc/<servidor>, JSON-RPC 2.0).\n"
        "Cada opção sobrepõe a chave do arquivo de configuração indicada entre colchetes.\n"
        "A senha do PostgreSQL nunca vai na configuração: vem do PGPASSFILE ou ~/.pgpass."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Mostra esta ajuda e sai."));
    parser.addOption(help);
    auto option = [](const char *name, const char *description, const char *valueName = nullptr) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(description),
                                  valueName ? QString::fromLatin1(valueName) : QString());
    };
    const QCommandLineOption config = option("config", "Arquivo INI de configuração.", "arquivo");
    const QCommandLineOption address = option(
        "address", "Endereço de escuta; padrão 127.0.0.1 [servidor/endereco].", "endereco");
    const QCommandLineOption port
        = option("port", "Porta; 0 escolhe uma livre; padrão 8600 [servidor/porta].", "porta");
    const QCommandLineOption keyFile
        = option("key-file", "Arquivo da chave de acesso, só do dono (chmod 600) [servidor/chave].",
                 "arquivo");
    const QCommandLineOption threads
        = option("threads", "Threads de atendimento; padrão 16 [servidor/threads].", "n");
    const QCommandLineOption readTimeout
        = option("read-timeout",
                 "Tempo limite de leitura em segundos; padrão 30 [servidor/timeoutLeitura].", "s");
    const QCommandLineOption driver
        = option("driver", "Driver do banco: QSQLITE ou QPSQL [banco/driver].", "driver");
    const QCommandLineOption dbName
        = option("db-name", "Arquivo SQLite ou nome do banco PostgreSQL [banco/nome].", "nome");
    const QCommandLineOption dbHost
        = option("db-host", "Servidor PostgreSQL [banco/host].", "host");
    const QCommandLineOption dbPort
        = option("db-port", "Porta do PostgreSQL [banco/porta].", "porta");
    const QCommandLineOption dbUser
        = option("db-user", "Usuário do PostgreSQL [banco/usuario].", "usuario");
    const QCommandLineOption log
        = option("log", "Arquivo de log; padrão a saída de erros [log/arquivo].", "arquivo");
    const QCommandLineOption audit = option(
        "audit", "Arquivo de auditoria; padrão ntr-appserver-auditoria.log [log/auditoria].",
        "arquivo");
    const QCommandLineOption initDb
        = option("init-db",
                 "Cria o esquema no banco indicado (arquivo SQLite novo, ou banco PostgreSQL vazio "
                 "com --driver QPSQL) e termina.",
                 "banco");
    const QCommandLineOption demo
        = option("demo", "Com --init-db: grava também os dados de demonstração.");
    parser.addOptions({config, address, port, keyFile, threads, readTimeout, driver, dbName, dbHost,
                       dbPort, dbUser, log, audit, initDb, demo});
    CommandLine result;
    if (!parser.parse(arguments))
        throw Error(
            QStringLiteral("%1 Use --help para ver as opções.").arg(portugueseParseError(parser)));
    if (parser.isSet(help)) {
        result.helpText = portugueseHelpText(parser, QStringLiteral("ntr-appserver"));
        return result;
    }
    ServerSettings &s = result.settings;
    if (parser.isSet(config))
        readIni(parser.value(config), s);
    auto override = [&](const QCommandLineOption &o, QString &target) {
        if (parser.isSet(o))
            target = parser.value(o);
    };
    auto overrideNumber = [&](const QCommandLineOption &o, int &target, int minimum) {
        if (parser.isSet(o))
            target = positive(parser.value(o), o.names().first(), minimum);
    };
    override(address, s.address);
    overrideNumber(port, s.port, 0);
    override(keyFile, s.keyFile);
    overrideNumber(threads, s.threads, 1);
    overrideNumber(readTimeout, s.readTimeout, 1);
    override(driver, s.database.driver);
    override(dbName, s.database.name);
    override(dbHost, s.database.host);
    overrideNumber(dbPort, s.database.port, 0);
    override(dbUser, s.database.user);
    override(log, s.logFile);
    override(audit, s.auditFile);
    if (s.port > 65535)
        throw Error(QStringLiteral("Porta inválida: %1").arg(s.port));
    if (s.database.driver != QLatin1String("QSQLITE")
        && s.database.driver != QLatin1String("QPSQL"))
        throw Error(QStringLiteral("Driver de banco não suportado: %1 (use QSQLITE ou QPSQL).")
                        .arg(s.database.driver));
    result.initDb = parser.value(initDb);
    result.demo = parser.isSet(demo);
    if (result.demo && result.initDb.isEmpty())
        throw Error(QStringLiteral("--demo só vale junto com --init-db."));
    return result;
}

} // namespace ntr::appserver
