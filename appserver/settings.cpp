#include "appserver/settings.h"

#include "platform/core/commandlinehelp.h"
#include "platform/core/errors.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace ntr::appserver {

namespace {

int positive(const QString &value, const QString &what, int minimum, int maximum = 1000000)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < minimum || number > maximum)
        throw Error(QStringLiteral("Valor inválido para %1: %2 (de %3 a %4).")
                        .arg(what, value)
                        .arg(minimum)
                        .arg(maximum));
    return number;
}

bool boolean(const QString &value, const QString &what)
{
    const QString v = value.trimmed().toLower();
    if (v == u"true" || v == u"1")
        return true;
    if (v == u"false" || v == u"0")
        return false;
    throw Error(QStringLiteral("Valor inválido para %1: %2 (true ou false).").arg(what, value));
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
    auto number = [&](const char *key, int &target, int minimum, int maximum = 1000000) {
        const QString name = QString::fromLatin1(key);
        if (ini.contains(name))
            target = positive(ini.value(name).toString(), name, minimum, maximum);
    };
    text("servidor/endereco", s.address);
    number("servidor/porta", s.port, 0, 65535);
    text("servidor/chaves", s.keysFile);
    text("servidor/certificado", s.certificate);
    text("servidor/chavePrivada", s.privateKey);
    if (ini.contains(QStringLiteral("servidor/permitirSemTLS")))
        s.allowWithoutTls = boolean(ini.value(QStringLiteral("servidor/permitirSemTLS")).toString(),
                                    QStringLiteral("servidor/permitirSemTLS"));
    number("servidor/threads", s.threads, 1, maxThreads);
    ntr::httpd::Limits &l = s.limits;
    number("servidor/maxCabecalhos", l.maxHeaderBytes, 1024, 1024 * 1024);
    number("servidor/maxCorpo", l.maxBodyBytes, 1024, 64 * 1024 * 1024);
    number("servidor/prazoRequisicao", l.requestDeadlineSeconds, 1, 3600);
    number("servidor/keepAlive", l.keepAliveSeconds, 1, 3600);
    number("servidor/maxConexoes", l.maxConnections, 1, 100000);
    number("servidor/maxConexoesPorEndereco", l.maxConnectionsPerAddress, 1, 100000);
    number("servidor/tentativasChave", s.keyFailuresBeforeBackoff, 1, 1000);
    number("servidor/esperaMaxima", s.maxBackoffSeconds, 1, 3600);
    text("banco/driver", s.database.driver);
    text("banco/nome", s.database.name);
    text("banco/host", s.database.host);
    number("banco/porta", s.database.port, 0);
    text("banco/usuario", s.database.user);
    text("banco/hostLeitura", s.readHost);
    number("banco/portaLeitura", s.readPort, 0, 65535);
    number("banco/atrasoMaximo", s.maxLagSeconds, 0, 86400);
    // The log files of a configured server belong with its configuration, wherever it starts.
    auto file = [&](const char *key, QString &target) {
        text(key, target);
        if (!target.isEmpty())
            target = QFileInfo(path).absoluteDir().absoluteFilePath(target);
    };
    file("log/arquivo", s.logFile);
    file("log/auditoria", s.auditFile);
}

} // namespace

QString defaultAuditFile(const QString &configPath)
{
    const QString name = QStringLiteral("ntr-appserver-auditoria.log");
    if (!configPath.isEmpty())
        return QFileInfo(configPath).absoluteDir().absoluteFilePath(name);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/ntr/") + name;
}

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
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Porta; 0 escolhe uma livre; padrão %1 [servidor/porta].")
            .arg(wire::defaultPort),
        QStringLiteral("porta"));
    const QCommandLineOption keysFile
        = option("keys-file",
                 "Arquivo das chaves dos operadores (só hashes, OPERADOR:<hash> por linha) "
                 "[servidor/chaves].",
                 "arquivo");
    const QCommandLineOption certificate = option(
        "certificate", "Certificado PEM do servidor: atende por HTTPS [servidor/certificado].",
        "arquivo");
    const QCommandLineOption privateKey = option(
        "private-key", "Chave privada PEM do certificado, só do dono [servidor/chavePrivada].",
        "arquivo");
    const QCommandLineOption threads = option(
        "threads", "Threads de atendimento, de 1 a 256; padrão 16 [servidor/threads].", "n");
    const QCommandLineOption requestDeadline
        = option("request-deadline",
                 "Prazo em segundos para receber uma requisição inteira; padrão 10 "
                 "[servidor/prazoRequisicao].",
                 "s");
    const QCommandLineOption issueKey
        = option("emitir-chave",
                 "Emite uma chave nova para OPERADOR, grava-a em ARQUIVO (chmod 600) e registra "
                 "seu hash no arquivo das chaves; termina. Uso: --emitir-chave OPERADOR ARQUIVO.",
                 "operador");
    const QCommandLineOption issueGatewayKey
        = option("emitir-chave-gateway",
                 "Emite uma chave de gateway (ntr-web) chamada NOME, que atende em nome do "
                 "operador indicado em X-Operador; grava-a em ARQUIVO (chmod 600) e registra seu "
                 "hash no arquivo das chaves; termina. Uso: --emitir-chave-gateway NOME ARQUIVO.",
                 "nome");
    const QCommandLineOption revokeKey = option(
        "revogar-chave",
        "Remove as chaves do operador do arquivo das chaves; um servidor em execução deixa de "
        "aceitá-las em até um segundo; termina.",
        "operador");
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
    const QCommandLineOption audit
        = option("audit",
                 "Arquivo de auditoria; padrão ntr-appserver-auditoria.log na pasta do arquivo de "
                 "configuração, ou em ~/.local/share/ntr sem ele [log/auditoria].",
                 "arquivo");
    const QCommandLineOption initDb
        = option("init-db",
                 "Cria o esquema no banco indicado (arquivo SQLite novo, ou banco PostgreSQL vazio "
                 "com --driver QPSQL) e termina.",
                 "banco");
    const QCommandLineOption demo
        = option("demo", "Com --init-db: grava também os dados de demonstração.");
    parser.addPositionalArgument(QStringLiteral("arquivo"),
                                 QStringLiteral("Com --emitir-chave: o arquivo da chave nova."));
    parser.addOptions(
        {config,          address, port,   keysFile, certificate,     privateKey, threads,
         requestDeadline, driver,  dbName, dbHost,   dbPort,          dbUser,     log,
         audit,           initDb,  demo,   issueKey, issueGatewayKey, revokeKey});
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
    auto overrideNumber
        = [&](const QCommandLineOption &o, int &target, int minimum, int maximum = 1000000) {
              if (parser.isSet(o))
                  target = positive(parser.value(o), o.names().first(), minimum, maximum);
          };
    override(address, s.address);
    overrideNumber(port, s.port, 0, 65535);
    override(keysFile, s.keysFile);
    override(certificate, s.certificate);
    override(privateKey, s.privateKey);
    overrideNumber(threads, s.threads, 1, maxThreads);
    overrideNumber(requestDeadline, s.limits.requestDeadlineSeconds, 1, 3600);
    override(driver, s.database.driver);
    override(dbName, s.database.name);
    override(dbHost, s.database.host);
    overrideNumber(dbPort, s.database.port, 0);
    override(dbUser, s.database.user);
    override(log, s.logFile);
    override(audit, s.auditFile);
    if (s.auditFile.isEmpty())
        s.auditFile = defaultAuditFile(parser.value(config));
    if (s.database.driver != QLatin1String("QSQLITE")
        && s.database.driver != QLatin1String("QPSQL"))
        throw Error(QStringLiteral("Driver de banco não suportado: %1 (use QSQLITE ou QPSQL).")
                        .arg(s.database.driver));
    if (!s.readHost.isEmpty() && s.database.driver != QLatin1String("QPSQL"))
        throw Error(
            QStringLiteral("banco/hostLeitura só vale com o PostgreSQL (banco/driver=QPSQL)."));
    result.initDb = parser.value(initDb);
    result.demo = parser.isSet(demo);
    if (result.demo && result.initDb.isEmpty())
        throw Error(QStringLiteral("--demo só vale junto com --init-db."));
    if (parser.isSet(issueKey) && parser.isSet(issueGatewayKey))
        throw Error(QStringLiteral("Use --emitir-chave ou --emitir-chave-gateway, não os dois."));
    result.issueGatewayKey = parser.isSet(issueGatewayKey);
    result.issueKeyOperator = parser.value(result.issueGatewayKey ? issueGatewayKey : issueKey);
    result.revokeKeyOperator = parser.value(revokeKey);
    const QStringList positional = parser.positionalArguments();
    if (!result.issueKeyOperator.isEmpty()) {
        if (positional.size() != 1)
            throw Error(result.issueGatewayKey
                            ? QStringLiteral("Uso: --emitir-chave-gateway NOME ARQUIVO.")
                            : QStringLiteral("Uso: --emitir-chave OPERADOR ARQUIVO."));
        result.issueKeyFile = positional.first();
    } else if (!positional.isEmpty()) {
        throw Error(QStringLiteral("Argumento inesperado: %1").arg(positional.first()));
    }
    if ((!result.issueKeyOperator.isEmpty() || parser.isSet(revokeKey)) && s.keysFile.isEmpty())
        throw Error(QStringLiteral(
            "Arquivo das chaves dos operadores não informado (--keys-file ou servidor/chaves)."));
    return result;
}

} // namespace ntr::appserver
