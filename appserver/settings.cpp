#include "appserver/settings.h"

#include "platform/core/commandlinehelp.h"
#include "platform/core/errors.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <type_traits>
#include <variant>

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

/** A value as written in the INI file; QSettings reads "a, b" as a list of two. */
QString iniText(const QSettings &ini, const QString &key)
{
    const QVariant value = ini.value(key);
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                    : value.toString();
}

/**
 * Sets the spec's field from value; what names it in a message (the key, or the option).
 * configDir: the INI file's folder when the value comes from it.
 */
void apply(const SettingSpec &spec,
           const QString &value,
           const QString &what,
           ServerSettings &s,
           const QDir *configDir)
{
    std::visit(
        [&](auto field) {
            using Field = decltype(field);
            if constexpr (std::is_same_v<Field, SettingSpec::TextField>) {
                field(s) = spec.besideConfig && configDir && !value.isEmpty()
                               ? configDir->absoluteFilePath(value)
                               : value;
            } else if constexpr (std::is_same_v<Field, SettingSpec::NumberField>) {
                field(s) = positive(value, what, spec.minimum, spec.maximum);
            } else if constexpr (std::is_same_v<Field, SettingSpec::BooleanField>) {
                field(s) = boolean(value, what);
            } else {
                QStringList items;
                for (const QString &item : value.split(QLatin1Char(',')))
                    if (!item.trimmed().isEmpty())
                        items.append(item.trimmed());
                field(s) = items;
            }
        },
        spec.field);
}

void readIni(const QString &path, ServerSettings &s)
{
    if (!QFileInfo(path).isReadable())
        throw Error(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(path));
    const QSettings ini(path, QSettings::IniFormat);
    // The log files of a configured server belong with its configuration, wherever it starts.
    const QDir configDir = QFileInfo(path).absoluteDir();
    for (const SettingSpec &spec : serverSettingTable()) {
        const QString key = QString::fromLatin1(spec.key);
        if (ini.contains(key))
            apply(spec, iniText(ini, key), key, s, &configDir);
    }
}

} // namespace

const QList<SettingSpec> &serverSettingTable()
{
    using S = ServerSettings;
    using Text = SettingSpec::TextField;
    using Number = SettingSpec::NumberField;
    using Boolean = SettingSpec::BooleanField;
    using List = SettingSpec::ListField;
    static const QList<SettingSpec> table = {
        {"servidor/endereco", "address", "endereco", "Endereço de escuta",
         Text([](S &s) -> QString & { return s.address; })},
        {"servidor/porta", "port", "porta", "Porta; 0 escolhe uma livre",
         Number([](S &s) -> int & { return s.port; }), 0, 65535},
        {"servidor/chaves", "keys-file", "arquivo",
         "Arquivo das chaves dos operadores (só hashes, OPERADOR:<hash> por linha)",
         Text([](S &s) -> QString & { return s.keysFile; })},
        {"servidor/certificado", "certificate", "arquivo",
         "Certificado PEM do servidor: atende por HTTPS",
         Text([](S &s) -> QString & { return s.certificate; })},
        {"servidor/chavePrivada", "private-key", "arquivo",
         "Chave privada PEM do certificado, só do dono",
         Text([](S &s) -> QString & { return s.privateKey; })},
        {"servidor/permitirSemTLS", nullptr, "true|false",
         "HTTP sem TLS num endereço que não seja o loopback",
         Boolean([](S &s) -> bool & { return s.allowWithoutTls; })},
        {"servidor/threads", "threads", "n", "Threads de atendimento",
         Number([](S &s) -> int & { return s.threads; }), 1, maxThreads},
        {"servidor/maxCabecalhos", nullptr, "bytes",
         "Tamanho máximo da linha de requisição, dos cabeçalhos e dos trailers",
         Number([](S &s) -> int & { return s.limits.maxHeaderBytes; }), 1024, 1024 * 1024},
        {"servidor/maxCorpo", nullptr, "bytes", "Tamanho máximo do corpo de uma requisição",
         Number([](S &s) -> int & { return s.limits.maxBodyBytes; }), 1024, 64 * 1024 * 1024},
        {"servidor/prazoCabecalhos", nullptr, "s",
         "Prazo em segundos, desde a conexão (negociação TLS incluída), para receber os "
         "cabeçalhos da requisição",
         Number([](S &s) -> int & { return s.limits.headerDeadlineSeconds; }), 1, 3600},
        {"servidor/prazoRequisicao", "request-deadline", "s",
         "Prazo em segundos para receber o corpo de uma requisição depois dos cabeçalhos",
         Number([](S &s) -> int & { return s.limits.requestDeadlineSeconds; }), 1, 3600},
        {"servidor/keepAlive", nullptr, "s",
         "Segundos que uma conexão ociosa fica aberta à espera da próxima requisição",
         Number([](S &s) -> int & { return s.limits.keepAliveSeconds; }), 1, 3600},
        {"servidor/maxConexoes", nullptr, "n",
         "Conexões abertas ao mesmo tempo; 0: quantas o limite de arquivos abertos do processo "
         "permitir, até 4096",
         Number([](S &s) -> int & { return s.limits.maxConnections; }), 0, 100000},
        {"servidor/maxConexoesPorEndereco", nullptr, "n",
         "Conexões abertas ao mesmo tempo por endereço de cliente (os proxies confiáveis à "
         "parte)",
         Number([](S &s) -> int & { return s.limits.maxConnectionsPerAddress; }), 1, 100000},
        {"servidor/tentativasChave", nullptr, "n",
         "Chaves recusadas de um endereço antes de ele ter de esperar",
         Number([](S &s) -> int & { return s.keyFailuresBeforeBackoff; }), 1, 1000},
        {"servidor/esperaMaxima", nullptr, "s",
         "Espera máxima em segundos de um endereço depois de chaves recusadas",
         Number([](S &s) -> int & { return s.maxBackoffSeconds; }), 1, 3600},
        {"servidor/proxiesConfiaveis", nullptr, "enderecos",
         "Balanceadores (endereços ou sub-redes, separados por vírgula) dos quais se aceita o "
         "endereço do cliente em X-Forwarded-For",
         List([](S &s) -> QStringList & { return s.trustedProxies; })},
        {"banco/driver", "driver", "driver", "Driver do banco: QSQLITE ou QPSQL",
         Text([](S &s) -> QString & { return s.database.driver; })},
        {"banco/nome", "db-name", "nome", "Arquivo SQLite ou nome do banco PostgreSQL",
         Text([](S &s) -> QString & { return s.database.name; })},
        {"banco/host", "db-host", "host", "Servidor PostgreSQL",
         Text([](S &s) -> QString & { return s.database.host; })},
        {"banco/porta", "db-port", "porta", "Porta do PostgreSQL",
         Number([](S &s) -> int & { return s.database.port; }), 0, 1000000},
        {"banco/usuario", "db-user", "usuario", "Usuário do PostgreSQL",
         Text([](S &s) -> QString & { return s.database.user; })},
        {"banco/hostLeitura", nullptr, "host", "Réplica de leitura do PostgreSQL",
         Text([](S &s) -> QString & { return s.readHost; })},
        {"banco/portaLeitura", nullptr, "porta", "Porta da réplica; 0: a do primário",
         Number([](S &s) -> int & { return s.readPort; }), 0, 65535},
        {"banco/atrasoMaximo", nullptr, "s",
         "Atraso da réplica em segundos além do qual as leituras vão ao primário",
         Number([](S &s) -> int & { return s.maxLagSeconds; }), 0, 86400},
        {"log/arquivo", "log", "arquivo", "Arquivo de log; sem ele, a saída de erros",
         Text([](S &s) -> QString & { return s.logFile; }), 0, 0, true},
        {"log/auditoria", "audit", "arquivo",
         "Arquivo de auditoria; sem ele, ntr-appserver-auditoria.log na pasta do arquivo de "
         "configuração, ou em ~/.local/share/ntr sem ele",
         Text([](S &s) -> QString & { return s.auditFile; }), 0, 0, true},
    };
    return table;
}

QString SettingSpec::valueText(ServerSettings settings) const
{
    return std::visit(
        [&](auto field) {
            using Field = decltype(field);
            if constexpr (std::is_same_v<Field, TextField>)
                return field(settings);
            else if constexpr (std::is_same_v<Field, NumberField>)
                return QString::number(field(settings));
            else if constexpr (std::is_same_v<Field, BooleanField>)
                return field(settings) ? QStringLiteral("true") : QStringLiteral("false");
            else
                return field(settings).join(QLatin1Char(','));
        },
        field);
}

QString SettingSpec::helpLine() const
{
    QString line = QString::fromUtf8(help);
    if (std::holds_alternative<NumberField>(field))
        line += QStringLiteral(", de %1 a %2").arg(minimum).arg(maximum);
    const QString byDefault = defaultText();
    if (!byDefault.isEmpty())
        line += QStringLiteral("; padrão ") + byDefault;
    return line + QStringLiteral(" [") + QLatin1String(key) + QStringLiteral("].");
}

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
    parser.addOption(config);
    QString fileOnly;
    for (const SettingSpec &spec : serverSettingTable()) {
        if (spec.option)
            parser.addOption(QCommandLineOption(QString::fromLatin1(spec.option), spec.helpLine(),
                                                QString::fromLatin1(spec.valueName)));
        else
            fileOnly += QStringLiteral("  %1=<%2>\n      %3\n")
                            .arg(QLatin1String(spec.key), QLatin1String(spec.valueName),
                                 spec.helpLine());
    }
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
    const QCommandLineOption initDb
        = option("init-db",
                 "Cria o esquema no banco indicado (arquivo SQLite novo, ou banco PostgreSQL vazio "
                 "com --driver QPSQL) e termina.",
                 "banco");
    const QCommandLineOption demo
        = option("demo", "Com --init-db: grava também os dados de demonstração.");
    parser.addPositionalArgument(QStringLiteral("arquivo"),
                                 QStringLiteral("Com --emitir-chave: o arquivo da chave nova."));
    parser.addOptions({initDb, demo, issueKey, issueGatewayKey, revokeKey});
    CommandLine result;
    if (!parser.parse(arguments))
        throw Error(
            QStringLiteral("%1 Use --help para ver as opções.").arg(portugueseParseError(parser)));
    if (parser.isSet(help)) {
        result.helpText = portugueseHelpText(parser, QStringLiteral("ntr-appserver"))
                          + QStringLiteral("\nSó no arquivo de configuração (--config):\n")
                          + fileOnly;
        return result;
    }
    ServerSettings &s = result.settings;
    if (parser.isSet(config))
        readIni(parser.value(config), s);
    for (const SettingSpec &spec : serverSettingTable()) {
        const QString name = QString::fromLatin1(spec.option);
        if (spec.option && parser.isSet(name))
            apply(spec, parser.value(name), name, s, nullptr);
    }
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
