/*
 * Turns the command line and an optional INI file into one CommandLine: the action to run, its
 * words and the settings. Two tables drive the work: the settings table feeds the INI reader, the
 * options and the help text, and the action table feeds the action options and the check of their
 * words. Values from the INI file are applied first and command-line options over them, both
 * through apply, and rules that span several settings are checked on the merged result. Bad usage
 * throws CommandLineError, while a problem in the configuration file throws Error.
 */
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

// Both bounds are inclusive and zero passes when minimum is 0: for servidor/porta (0 to 65535),
// "0" is accepted and "70000" throws. Empty text does not convert, so a numeric key left blank in
// the INI file is refused rather than taken as unset.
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

// Blanks around the value and letter case are ignored, so " TRUE " counts as true. Anything else,
// empty text included, throws instead of falling back to false.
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
    // A list is joined again with bare commas, so "a, b" comes back as "a,b". That gives apply the
    // same single text it would get from the command line, and its list branch does the splitting
    // for both sources.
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
    // The alternative held by spec.field chooses the conversion. Each one is an accessor that
    // returns a reference to a member of ServerSettings, so assigning to field(s) writes straight
    // into s. The last branch takes whatever is not text, number or boolean, so a new kind of
    // field needs its own branch before it.
    std::visit(
        [&](auto field) {
            using Field = decltype(field);
            if constexpr (std::is_same_v<Field, SettingSpec::TextField>) {
                // A relative log path from /etc/ntr/a.ini, such as "logs/x.log", becomes
                // /etc/ntr/logs/x.log. Options pass no configDir and keep the path as typed. An
                // empty value must stay empty: resolved, it would name the folder itself, and the
                // test for a missing audit file in parseCommandLine would no longer see it.
                field(s) = spec.besideConfig && configDir && !value.isEmpty()
                               ? configDir->absoluteFilePath(value)
                               : value;
            } else if constexpr (std::is_same_v<Field, SettingSpec::NumberField>) {
                field(s) = positive(value, what, spec.minimum, spec.maximum);
            } else if constexpr (std::is_same_v<Field, SettingSpec::BooleanField>) {
                field(s) = boolean(value, what);
            } else {
                // Items are trimmed and blank ones dropped, so "a, ,b" gives a and b, and an empty
                // value gives an empty list. The new list replaces the field's earlier content
                // instead of adding to it.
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
    // QSettings reads a missing file as an empty one, so without this test a mistyped path would
    // start the server on its defaults with no message.
    if (!QFileInfo(path).isReadable())
        throw Error(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(path));
    const QSettings ini(path, QSettings::IniFormat);
    // The log files of a configured server belong with its configuration, wherever it starts.
    const QDir configDir = QFileInfo(path).absoluteDir();
    // The walk follows the table, not the file: a key absent from the file leaves the field at its
    // present value, and a key the table does not know is passed over in silence.
    for (const SettingSpec &spec : serverSettingTable()) {
        const QString key = QString::fromLatin1(spec.key);
        if (ini.contains(key))
            apply(spec, iniText(ini, key), key, s, &configDir);
    }
}

} // namespace

// Each row gives the INI key, the option and its alias, the value's name in the help, the help
// text and the accessor, then the range for numbers and the besideConfig flag. A null option makes
// the setting available in the INI file alone. Text rows that need the flag fill the range with
// zeros, which apply does not read for text. Row order is also the order of the help and of
// applying the values.
const QList<SettingSpec> &serverSettingTable()
{
    using S = ServerSettings;
    using Text = SettingSpec::TextField;
    using Number = SettingSpec::NumberField;
    using Boolean = SettingSpec::BooleanField;
    using List = SettingSpec::ListField;
    static const QList<SettingSpec> table = {
        {"servidor/endereco", "endereco", "address", "endereco", "Endereço de escuta",
         Text([](S &s) -> QString & { return s.address; })},
        {"servidor/porta", "porta", "port", "porta", "Porta; 0 escolhe uma livre",
         Number([](S &s) -> int & { return s.port; }), 0, 65535},
        {"servidor/chaves", "arquivo-chaves", "keys-file", "arquivo",
         "Arquivo das chaves dos operadores (só os hashes, uma linha por chave)",
         Text([](S &s) -> QString & { return s.keysFile; })},
        {"servidor/certificado", "certificado", "certificate", "arquivo",
         "Certificado PEM do servidor: atende por HTTPS",
         Text([](S &s) -> QString & { return s.certificate; })},
        {"servidor/chavePrivada", "chave-privada", "private-key", "arquivo",
         "Chave privada PEM do certificado, só do dono",
         Text([](S &s) -> QString & { return s.privateKey; })},
        {"servidor/permitirSemTLS", nullptr, nullptr, "true|false",
         "HTTP sem TLS num endereço que não seja o loopback",
         Boolean([](S &s) -> bool & { return s.allowWithoutTls; })},
        {"servidor/threads", "threads", nullptr, "n", "Threads de atendimento",
         Number([](S &s) -> int & { return s.threads; }), 1, maxThreads},
        {"servidor/maxCabecalhos", nullptr, nullptr, "bytes",
         "Tamanho máximo da linha de requisição, dos cabeçalhos e dos trailers",
         Number([](S &s) -> int & { return s.limits.maxHeaderBytes; }), 1024, 1024 * 1024},
        {"servidor/maxCorpo", nullptr, nullptr, "bytes",
         "Tamanho máximo do corpo de uma requisição",
         Number([](S &s) -> int & { return s.limits.maxBodyBytes; }), 1024, 64 * 1024 * 1024},
        {"servidor/prazoCabecalhos", nullptr, nullptr, "s",
         "Prazo em segundos, desde a conexão (negociação TLS incluída), para receber os "
         "cabeçalhos da requisição",
         Number([](S &s) -> int & { return s.limits.headerDeadlineSeconds; }), 1, 3600},
        {"servidor/prazoRequisicao", "prazo-requisicao", "request-deadline", "s",
         "Prazo em segundos para receber o corpo de uma requisição depois dos cabeçalhos",
         Number([](S &s) -> int & { return s.limits.requestDeadlineSeconds; }), 1, 3600},
        {"servidor/keepAlive", nullptr, nullptr, "s",
         "Segundos que uma conexão ociosa fica aberta à espera da próxima requisição",
         Number([](S &s) -> int & { return s.limits.keepAliveSeconds; }), 1, 3600},
        {"servidor/maxConexoes", nullptr, nullptr, "n",
         "Conexões abertas ao mesmo tempo; 0: quantas o limite de arquivos abertos do processo "
         "permitir, até 4096",
         Number([](S &s) -> int & { return s.limits.maxConnections; }), 0, 100000},
        {"servidor/maxConexoesPorEndereco", nullptr, nullptr, "n",
         "Conexões abertas ao mesmo tempo por endereço de cliente (os proxies confiáveis à "
         "parte)",
         Number([](S &s) -> int & { return s.limits.maxConnectionsPerAddress; }), 1, 100000},
        {"servidor/tentativasChave", nullptr, nullptr, "n",
         "Chaves recusadas de um endereço antes de ele ter de esperar",
         Number([](S &s) -> int & { return s.keyFailuresBeforeBackoff; }), 1, 1000},
        {"servidor/esperaMaxima", nullptr, nullptr, "s",
         "Espera máxima em segundos de um endereço depois de chaves recusadas",
         Number([](S &s) -> int & { return s.maxBackoffSeconds; }), 1, 3600},
        {"servidor/proxiesConfiaveis", nullptr, nullptr, "enderecos",
         "Balanceadores (endereços ou sub-redes, separados por vírgula) dos quais se aceita o "
         "endereço do cliente em X-Forwarded-For",
         List([](S &s) -> QStringList & { return s.trustedProxies; })},
        {"banco/driver", "driver", nullptr, "driver", "Driver do banco: QSQLITE ou QPSQL",
         Text([](S &s) -> QString & { return s.database.driver; })},
        {"banco/nome", "banco-nome", "db-name", "nome",
         "Arquivo SQLite ou nome do banco PostgreSQL",
         Text([](S &s) -> QString & { return s.database.name; })},
        {"banco/host", "banco-host", "db-host", "host", "Servidor PostgreSQL",
         Text([](S &s) -> QString & { return s.database.host; })},
        {"banco/porta", "banco-porta", "db-port", "porta",
         "Porta do PostgreSQL; sem ela, a do driver (5432)",
         Number([](S &s) -> int & { return s.database.port; }), 1, 65535},
        {"banco/usuario", "banco-usuario", "db-user", "usuario", "Usuário do PostgreSQL",
         Text([](S &s) -> QString & { return s.database.user; })},
        {"banco/hostLeitura", nullptr, nullptr, "host", "Réplica de leitura do PostgreSQL",
         Text([](S &s) -> QString & { return s.readHost; })},
        {"banco/portaLeitura", nullptr, nullptr, "porta", "Porta da réplica; 0: a do primário",
         Number([](S &s) -> int & { return s.readPort; }), 0, 65535},
        {"banco/atrasoMaximo", nullptr, nullptr, "s",
         "Atraso da réplica em segundos além do qual as leituras vão ao primário",
         Number([](S &s) -> int & { return s.maxLagSeconds; }), 0, 86400},
        {"log/arquivo", "log", nullptr, "arquivo", "Arquivo de log; sem ele, a saída de erros",
         Text([](S &s) -> QString & { return s.logFile; }), 0, 0, true},
        {"log/auditoria", "auditoria", "audit", "arquivo",
         "Arquivo de auditoria; sem ele, ntr-appserver-auditoria.log na pasta do arquivo de "
         "configuração, ou em ~/.local/share/ntr sem ele",
         Text([](S &s) -> QString & { return s.auditFile; }), 0, 0, true},
    };
    return table;
}

// Takes the settings by value because the accessors need a modifiable object; the caller's
// settings stay untouched. Numbers, booleans and lists are written in a form that apply accepts
// back.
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

// The range, the default and the key are appended to the table's help text, and the closing full
// stop comes last. A help text in the table must therefore not end with a full stop of its own.
QString SettingSpec::helpLine() const
{
    QString line = QString::fromUtf8(help);
    if (std::holds_alternative<NumberField>(field))
        line += QStringLiteral(", de %1 a %2").arg(minimum).arg(maximum);
    const QString byDefault = defaultText();
    // A number below its range by default means "not set": the help says what then holds.
    const bool unset = std::holds_alternative<NumberField>(field) && byDefault.toInt() < minimum;
    // For example, a number whose range starts at 1 and whose default is 0 gets no default in its
    // help, since 0 could not be entered as a value.
    if (!byDefault.isEmpty() && !unset)
        line += QStringLiteral("; padrão ") + byDefault;
    return line + QStringLiteral(" [") + QLatin1String(key) + QStringLiteral("].");
}

// The path is only computed here and nothing is created. A relative configPath is resolved against
// the current folder, and the result is absolute: /etc/ntr/a.ini gives
// /etc/ntr/ntr-appserver-auditoria.log.
QString defaultAuditFile(const QString &configPath)
{
    const QString name = QStringLiteral("ntr-appserver-auditoria.log");
    if (!configPath.isEmpty())
        return QFileInfo(configPath).absoluteDir().absoluteFilePath(name);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/ntr/") + name;
}

namespace {

/** An action of the command line: its option, and how many more words it takes. */
struct ActionSpec
{
    Action action;
    const char *name;
    const char *alias;     ///< English name kept for scripts; null: none
    const char *valueName; ///< null: a switch
    const char *help;
    // The option's own value is not counted. For --operador CODIGO NOME [CRN], CODIGO belongs to
    // the option, so words is 2 and optionalWords is 1, which accepts one or two further words.
    int words = 0;         ///< words after the option's value
    int optionalWords = 0; ///< of which may be left out
    // Shown when the number of words is wrong. An action that requires words must set it, because
    // the message used without it quotes the first extra word, and there is none when the words
    // are missing.
    const char *usage = nullptr;
};

// parseCommandLine builds its list of options in this order and finds the row again by index, so
// the table must keep one order for the whole run. The names share one parser with the settings'
// options and must differ from them.
const QList<ActionSpec> &actionTable()
{
    static const QList<ActionSpec> table = {
        {Action::InitDb, "criar-banco", "init-db", "banco",
         "Cria o esquema no banco indicado (arquivo SQLite novo, ou banco PostgreSQL vazio com "
         "--driver QPSQL) e termina."},
        {Action::Import, "importar", nullptr, "pasta",
         "Importa os dados da clínica de PASTA: um arquivo CSV por tabela (FILIAL.csv, "
         "PACIENTE.csv, CONSPACI.csv, ...), separado por ';', em UTF-8, datas dd/mm/aaaa, "
         "vírgula decimal. Confere tudo antes e grava tudo numa transação; importar de novo "
         "não muda nada."},
        {Action::Export, "exportar", nullptr, "pasta",
         "Grava o banco em PASTA (nova ou vazia) como arquivos CSV que --importar lê: para "
         "levar os dados a outro banco (do SQLite para o PostgreSQL, por exemplo)."},
        {Action::ImportTemplates, "modelo-importacao", nullptr, "pasta",
         "Grava em PASTA os arquivos CSV vazios, só com os nomes das colunas, e a planilha "
         "modelo-importacao.xlsx para preencher."},
        {Action::SaveOperator, "operador", nullptr, "codigo",
         "Cadastra ou altera o operador CODIGO com o nome NOME e, se dado, o registro CRN. "
         "Uso: --operador CODIGO NOME [CRN].",
         2, 1, "--operador CODIGO NOME [CRN]"},
        {Action::AllowBranch, "permitir", nullptr, "operador",
         "Permite ao operador usar a filial. Uso: --permitir OPERADOR FILIAL.", 1, 0,
         "--permitir OPERADOR FILIAL"},
        {Action::DenyBranch, "negar", nullptr, "operador",
         "Tira do operador o uso da filial. Uso: --negar OPERADOR FILIAL.", 1, 0,
         "--negar OPERADOR FILIAL"},
        {Action::IssueKey, "emitir-chave", nullptr, "operador",
         "Emite uma chave nova para OPERADOR, grava-a em ARQUIVO (chmod 600) e registra seu hash "
         "no arquivo das chaves; as chaves que o operador já tem continuam valendo. Uso: "
         "--emitir-chave OPERADOR ARQUIVO.",
         1, 0, "--emitir-chave OPERADOR ARQUIVO"},
        {Action::IssueGatewayKey, "emitir-chave-gateway", nullptr, "nome",
         "Emite uma chave de gateway (ntr-web) chamada NOME, que atende em nome do operador "
         "indicado em X-Operador; grava-a em ARQUIVO (chmod 600) e registra seu hash no arquivo "
         "das chaves. Uso: --emitir-chave-gateway NOME ARQUIVO.",
         1, 0, "--emitir-chave-gateway NOME ARQUIVO"},
        {Action::ListKeys, "listar-chaves", nullptr, nullptr,
         "Lista as chaves do arquivo das chaves: ID, operador, tipo e data de emissão."},
        {Action::RevokeKey, "revogar-chave", nullptr, "id",
         "Remove a chave do ID dado (--listar-chaves), ou todas as chaves de um operador pelo "
         "código; um servidor em execução deixa de aceitá-las em até um segundo."},
        {Action::Backup, "backup", nullptr, "arquivo",
         "Copia o banco SQLite para ARQUIVO, inteiro e consistente, mesmo com o serviço "
         "atendendo (o PostgreSQL se copia com pg_dump)."},
        {Action::Upgrade, "atualizar-banco", nullptr, nullptr,
         "Atualiza o esquema do banco para a versão deste programa (um banco SQLite é copiado "
         "antes) e termina; o servidor faz o mesmo ao iniciar, mas um papel do PostgreSQL só de "
         "leitura não pode: rode esta com o dono das tabelas."},
        {Action::Version, "versao", "version", nullptr, "Mostra a versão e termina."},
    };
    return table;
}

// An empty value name makes the option a switch that takes no value, which is how a null valueName
// in either table takes effect.
QCommandLineOption
optionOf(const char *name, const char *alias, const QString &description, const char *valueName)
{
    QStringList names{QString::fromLatin1(name)};
    if (alias)
        names.append(QString::fromLatin1(alias));
    return QCommandLineOption(names, description,
                              valueName ? QString::fromLatin1(valueName) : QString());
}

} // namespace

// The first element of arguments is taken as the program's name and skipped by the parser. Help
// returns before the words are checked and version before the configuration is read. Every other
// action, and a plain start, goes through the full merge and checks of the settings, so a broken
// INI file stops those too.
CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Servidor de aplicação da Ficha de Paciente: atende o módulo \"Ntr60000.rdmFichEtiq\" e a "
        "pesquisa de pacientes por HTTP (POST /rpc/<servidor>, JSON-RPC 2.0).\n"
        "Cada opção sobrepõe a chave do arquivo de configuração indicada entre colchetes; os "
        "nomes em inglês (--port, --db-name, --keys-file, ...) continuam valendo.\n"
        "A senha do PostgreSQL nunca vai na configuração: vem do PGPASSFILE ou ~/.pgpass."));
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("ajuda")},
        QStringLiteral("Mostra esta ajuda e sai."));
    parser.addOption(help);
    const QCommandLineOption config = optionOf(
        "config", "configuracao", QStringLiteral("Arquivo INI de configuração."), "arquivo");
    parser.addOption(config);
    // Settings without an option cannot appear in the parser's own help, so their lines are
    // gathered here and appended to the help text.
    QString fileOnly;
    for (const SettingSpec &spec : serverSettingTable()) {
        if (spec.option)
            parser.addOption(optionOf(spec.option, spec.alias, spec.helpLine(), spec.valueName));
        else
            fileOnly += QStringLiteral("  %1=<%2>\n      %3\n")
                            .arg(QLatin1String(spec.key), QLatin1String(spec.valueName),
                                 spec.helpLine());
    }
    // Entry i here belongs to row i of actionTable(); the loop that finds the chosen action relies
    // on it, so nothing else may be added to this list. That is why demo is kept apart.
    QList<QCommandLineOption> actions;
    for (const ActionSpec &spec : actionTable())
        actions.append(
            optionOf(spec.name, spec.alias, QString::fromUtf8(spec.help), spec.valueName));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Com --criar-banco: grava também os dados de "
                                                 "demonstração."));
    parser.addOptions(actions);
    parser.addOption(demo);
    parser.addPositionalArgument(
        QStringLiteral("[valores]"),
        QStringLiteral("Os demais valores das ações que os pedem (--emitir-chave OPERADOR "
                       "ARQUIVO, --operador CODIGO NOME [CRN], --permitir OPERADOR FILIAL)."));
    CommandLine result;
    // parse() reports a bad option by returning false, where process() would print its own message
    // and end the program. The caller thus gets an exception with the text in Portuguese.
    if (!parser.parse(arguments))
        throw CommandLineError(
            QStringLiteral("%1 Use --help para ver as opções.").arg(portugueseParseError(parser)));
    // Tested before the actions and their words, so --help also answers beside an incomplete
    // action. An unknown option has already thrown by then.
    if (parser.isSet(help)) {
        result.action = Action::Help;
        result.helpText = portugueseHelpText(parser, QStringLiteral("ntr-appserver"))
                          + QStringLiteral("\nSó no arquivo de configuração (--config):\n")
                          + fileOnly;
        return result;
    }
    const ActionSpec *chosen = nullptr;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (!parser.isSet(actions.at(i)))
            continue;
        // Two different actions are refused rather than ranked. The same action given twice is one
        // entry in the list, and its last value is used.
        if (chosen)
            throw CommandLineError(
                QStringLiteral("Use uma ação de cada vez: --%1 ou --%2.")
                    .arg(QLatin1String(chosen->name), QLatin1String(actionTable().at(i).name)));
        chosen = &actionTable().at(i);
        result.action = chosen->action;
        if (chosen->valueName)
            result.values.append(parser.value(actions.at(i)));
    }
    const QStringList positional = parser.positionalArguments();
    // With no action both limits are 0, so any loose word is refused. With "--operador 7 Ana" the
    // limits are 2 and 1 and the one word passes; "--operador 7" has none and gets the usage
    // message.
    const int words = chosen ? chosen->words : 0;
    const int fewest = chosen ? chosen->words - chosen->optionalWords : 0;
    if (positional.size() > words || positional.size() < fewest) {
        if (chosen && chosen->usage)
            throw CommandLineError(QStringLiteral("Uso: %1.").arg(QLatin1String(chosen->usage)));
        // Reached without an action or with one that takes no words. The lower limit is then 0, so
        // the count can only be too high and a first word exists.
        throw CommandLineError(QStringLiteral("Argumento inesperado: %1. Use --help para ver as "
                                              "opções.")
                                   .arg(positional.first()));
    }
    // The option's own value was stored first, so "--operador 7 Ana" yields the values 7 and Ana
    // in the order of the usage text.
    result.values += positional;
    if (result.action == Action::Version)
        return result;

    ServerSettings &s = result.settings;
    // Must come before the options are applied: both write the same fields, and the later write
    // wins.
    if (parser.isSet(config))
        readIni(parser.value(config), s);
    for (const SettingSpec &spec : serverSettingTable()) {
        const QString name = QString::fromLatin1(spec.option);
        // The null test comes first so that the parser is not asked about an empty name, which it
        // would report as an undefined option.
        if (!spec.option || !parser.isSet(name))
            continue;
        // A bad value typed as an option is bad usage, so the Error from apply is rethrown as
        // CommandLineError. The same bad value in the INI file leaves readIni as a plain Error.
        try {
            apply(spec, parser.value(name), QStringLiteral("--") + name, s, nullptr);
        } catch (const CommandLineError &) {
            throw;
        } catch (const Error &e) {
            throw CommandLineError(e.message());
        }
    }
    // Waits until both sources are applied, so that the default fills in only when neither named a
    // file. Without --config the value passed is empty and the path falls under the user's data
    // folder.
    if (s.auditFile.isEmpty())
        s.auditFile = defaultAuditFile(parser.value(config));
    if (s.database.driver != QLatin1String("QSQLITE")
        && s.database.driver != QLatin1String("QPSQL")) {
        const QString message
            = QStringLiteral("Driver de banco não suportado: %1 (use QSQLITE ou QPSQL).")
                  .arg(s.database.driver);
        // An option overrides the file, so when --driver is present the refused name came from it
        // and the fault is one of usage. Otherwise it came from the configuration.
        if (parser.isSet(QStringLiteral("driver")))
            throw CommandLineError(message);
        throw Error(message);
    }
    // Checked on the merged settings: a file that names a replica is also refused when --driver
    // QSQLITE overrides its driver. The replica's host has no option, so the error is a plain
    // Error.
    if (!s.readHost.isEmpty() && s.database.driver != QLatin1String("QPSQL"))
        throw Error(
            QStringLiteral("banco/hostLeitura só vale com o PostgreSQL (banco/driver=QPSQL)."));
    result.demo = parser.isSet(demo);
    if (result.demo && result.action != Action::InitDb)
        throw CommandLineError(QStringLiteral("--demo só vale junto com --criar-banco."));
    // These actions work on the keys file itself, so they cannot go on without its path. Testing
    // after the merge lets either the option or the INI key supply it.
    const bool needsKeys
        = result.action == Action::IssueKey || result.action == Action::IssueGatewayKey
          || result.action == Action::ListKeys || result.action == Action::RevokeKey;
    if (needsKeys && s.keysFile.isEmpty())
        throw CommandLineError(QStringLiteral("Arquivo das chaves dos operadores não informado "
                                              "(--arquivo-chaves ou servidor/chaves)."));
    return result;
}

} // namespace ntr::appserver
