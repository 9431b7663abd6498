/*
 * Declares the options of the batch mode and turns a parsed command line into a BatchRequest, or
 * into a message in Portuguese that says why it cannot. The constructor registers the options, so
 * it must run before the parser parses; read() then runs on the parsed result. Criteria come
 * either from the single options or from a --criterios source, and both ways fill one hash under
 * the same keys, so one set of checks serves both. An empty string means success. After a fault
 * the request may be partly filled and must not be used.
 */
#include "host/batchcommandline.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <sys/stat.h>

#include <cstdio>

namespace ntrhost {

namespace {

// A non-empty value name is what makes Qt expect a value after the option; the options built
// without this helper (batch, imprimir, progresso, trabalhador) are plain flags.
QCommandLineOption valueOption(const char *name, const QString &description, const char *value)
{
    return QCommandLineOption(QLatin1String(name), description, QLatin1String(value));
}

// Checks the calendar as well as the shape: 29/02/2024 passes, 29/02/2023 does not. Empty text is
// no date either.
bool isDate(const QString &text)
{
    return QDate::fromString(text, QStringLiteral("dd/MM/yyyy")).isValid();
}

// Takes one or more codes of ASCII letters and digits with single commas between them: "001,003"
// passes, while "001, 003", "001," and an empty text fail.
bool isCodeList(const QString &text)
{
    static const QRegularExpression codes(QStringLiteral("^[0-9A-Za-z]+(,[0-9A-Za-z]+)*$"));
    return codes.match(text).hasMatch();
}

// Resolves a relative path against the current directory; the file need not exist, which matters
// for outputs still to be written.
QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

/** The criteria's keys in a criteria file, the names of their command-line options. */
const QStringList criteriaKeys
    = {QStringLiteral("filial"), QStringLiteral("paciente"),   QStringLiteral("de"),
       QStringLiteral("ate"),    QStringLiteral("tipo-laudo"), QStringLiteral("metodo"),
       QStringLiteral("exame"),  QStringLiteral("layout")};

/**
 * Reads "chave=valor" lines of --criterios from path, or from standard input for "-"; a file
 * others may read is refused, as the criteria name a patient. Returns the first fault.
 */
QString readCriteria(const QString &path, QHash<QString, QString> &values)
{
    QByteArray content;
    if (path == u"-") {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return QStringLiteral("Os critérios não puderam ser lidos da entrada padrão.");
        // Reads until the sender closes the input, so the caller waits for that. The owner and
        // mode test below concerns named files only.
        content = input.readAll();
    } else {
        const QString file = absolute(path);
        struct stat status
        {
        };
        // stat follows symbolic links, so the mode tested below is that of the target. A directory
        // or a pipe gets the same answer as a missing file.
        if (::stat(QFile::encodeName(file).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            return QStringLiteral("O arquivo de critérios '%1' não existe.").arg(file);
        // The mask 077 covers every permission bit of group and others, not just reading: mode
        // 0640 leaves 040 and is refused, 0600 leaves 0 and passes. The message shows the mode as
        // three octal digits.
        if ((status.st_mode & 077) != 0)
            return QStringLiteral("O arquivo de critérios '%1' pode ser lido por outros usuários "
                                  "(modo %2); deixe-o só para o dono: chmod 600 '%1'.")
                .arg(file)
                .arg(status.st_mode & 0777, 3, 8, QLatin1Char('0'));
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly))
            return QStringLiteral("O arquivo de critérios '%1' não pôde ser lido: %2.")
                .arg(file, input.errorString());
        content = input.readAll();
    }
    int number = 0;
    // Blank lines and comments count too, so the number in a message matches what an editor shows.
    // The empty piece after a final newline is skipped like any blank line.
    for (const QByteArray &raw : content.split('\n')) {
        ++number;
        // Trimming also drops the carriage return of a file with CRLF line ends.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'['))
            continue;
        // The first equals sign divides the line, so a value may itself contain one: "layout=A=B"
        // gives the value "A=B". Without any, the index is -1 and left() returns the whole line,
        // which is why the test below looks at the index as well as the key.
        const qsizetype equals = line.indexOf(u'=');
        const QString key = line.left(equals).trimmed();
        if (equals < 0 || !criteriaKeys.contains(key))
            return QStringLiteral("Critérios, linha %1: esperado chave=valor com uma das chaves "
                                  "%2.")
                .arg(number)
                .arg(criteriaKeys.join(QStringLiteral(", ")));
        // A repeated key replaces the earlier value, so the last line wins. A key with nothing
        // after the sign is stored as an empty value, which differs from an absent key: "de="
        // fails the date check in read().
        values.insert(key, line.mid(equals + 1).trimmed());
    }
    return {};
}

} // namespace

BatchCommandLine::BatchCommandLine(QCommandLineParser &parser)
    : m_batch(
        QStringLiteral("batch"),
        QStringLiteral("Modo em lote, sem tela: abre a \"Ficha de Paciente\", digita os "
                       "critérios abaixo como um usuário e executa um comando (--salvar-como, "
                       "--imprimir ou --visualizar). Sai com 0 em caso de sucesso; com 3 "
                       "quando o período não tem consulta (a página \"Nenhuma consulta...\" é "
                       "escrita e a frase vai para a saída de erro); senão mostra a mensagem na "
                       "saída de erro e sai com 1."))
    , m_filial(valueOption("filial", QStringLiteral("Lote: código da filial."), "CODIGO"))
    , m_paciente(valueOption("paciente", QStringLiteral("Lote: código do paciente."), "CODIGO"))
    , m_de(valueOption("de",
                       QStringLiteral("Lote: início do período (dd/mm/aaaa); sem ela vale a data "
                                      "de consulta do paciente."),
                       "DATA"))
    , m_ate(valueOption("ate", QStringLiteral("Lote: fim do período (dd/mm/aaaa)."), "DATA"))
    , m_tipoLaudo(valueOption("tipo-laudo",
                              QStringLiteral("Lote: tipos de laudo (\"Lista\"), códigos separados "
                                             "por vírgula, p. ex. 001,003; sem ela: \"Todos\"."),
                              "CODIGOS"))
    , m_metodo(valueOption("metodo",
                           QStringLiteral("Lote: métodos de avaliação (\"Lista\"), p. ex. 01,11."),
                           "CODIGOS"))
    , m_exame(valueOption(
          "exame", QStringLiteral("Lote: exames (\"Lista\"), p. ex. 001,003."), "CODIGOS"))
    , m_layout(valueOption("layout",
                           QStringLiteral("Lote: código do relatório (p. ex. NTR600); sem ela, o "
                                          "primeiro da lista."),
                           "CODIGO"))
    , m_salvarComo(valueOption("salvar-como",
                               QStringLiteral("Lote: salva o relatório no arquivo; o formato vem "
                                              "da extensão: .pdf, .csv, .xlsx ou .json."),
                               "ARQUIVO"))
    , m_imprimir(QStringLiteral("imprimir"),
                 QStringLiteral("Lote: imprime o relatório na impressora dada logo após a opção "
                                "(--imprimir NOME) ou na impressora padrão."))
    , m_visualizar(valueOption("visualizar",
                               QStringLiteral("Lote: escreve o que a visualização mostraria num "
                                              "arquivo PDF."),
                               "ARQUIVO.pdf"))
    , m_progresso(QStringLiteral("progresso"),
                  QStringLiteral("Lote: escreve na saída padrão uma linha \"Consulta N de M\" "
                                 "a cada consulta montada."))
    , m_criterios(valueOption("criterios",
                              QStringLiteral("Lote: lê os critérios de um arquivo só do dono, ou "
                                             "da entrada padrão com \"-\", uma linha "
                                             "chave=valor por critério (filial, paciente, de, "
                                             "ate, tipo-laudo, metodo, exame, layout), em vez "
                                             "da linha de comando, que outros usuários veem."),
                              "ARQUIVO"))
    , m_trabalhador(QStringLiteral("trabalhador"),
                    QStringLiteral("Lote: trabalhador do ntr-web, que fica pronto e faz um "
                                   "relatório por linha JSON da entrada padrão, até ela fechar."))
    , m_signing(parser)
{
    for (const QCommandLineOption *option :
         {&m_batch, &m_filial, &m_paciente, &m_de, &m_ate, &m_tipoLaudo, &m_metodo, &m_exame,
          &m_layout, &m_salvarComo, &m_imprimir, &m_visualizar, &m_progresso, &m_criterios,
          &m_trabalhador})
        parser.addOption(*option);
}

// --imprimir is a flag, so in "--batch --imprimir NOME" the parser files NOME among the positional
// arguments. This tells whether the one positional argument there is that printer name; with none,
// or with two or more, the answer is false.
bool BatchCommandLine::takesPrinterArgument(const QCommandLineParser &parser) const
{
    return parser.isSet(m_batch) && parser.isSet(m_imprimir)
           && parser.positionalArguments().size() == 1;
}

// The checks run from the broadest mode to the narrowest: no batch, verification, worker, then a
// single report. Each earlier mode returns before the criteria and command checks, which do not
// apply to it. When several options are at fault, the message names the first in the order of the
// lists here, not the first typed.
QString BatchCommandLine::read(const QCommandLineParser &parser, BatchRequest &request) const
{
    // A new batch option belongs in this list too, or it would be accepted without --batch and
    // alongside --trabalhador. A new criterion must also go into criteriaKeys, criteriaOptions and
    // the copies into the request.
    const QList<const QCommandLineOption *> batchOnly
        = {&m_filial,     &m_paciente,  &m_de,        &m_ate,        &m_tipoLaudo,
           &m_metodo,     &m_exame,     &m_layout,    &m_salvarComo, &m_imprimir,
           &m_visualizar, &m_progresso, &m_criterios, &m_trabalhador};
    const QList<const QCommandLineOption *> signingOptions = m_signing.options();
    request.requested = parser.isSet(m_batch);
    if (!request.requested) {
        for (const QCommandLineOption *option : batchOnly + signingOptions)
            if (parser.isSet(*option))
                return QStringLiteral("A opção --%1 só vale com --batch.")
                    .arg(option->names().constFirst());
        return {};
    }

    // Must come before the command count below, which would refuse a command line that only
    // verifies and names no output command.
    if (m_signing.verifying(parser))
        return m_signing.read(parser, request);
    if (parser.isSet(m_trabalhador)) {
        for (const QCommandLineOption *option : batchOnly + signingOptions)
            if (option != &m_trabalhador && parser.isSet(*option))
                return QStringLiteral("A opção --%1 não se combina com --trabalhador: os "
                                      "relatórios vêm pela entrada padrão.")
                    .arg(option->names().constFirst());
        // Progress is switched on without --progresso, which is itself refused next to
        // --trabalhador. The criteria, command and output stay as the caller passed them.
        request.worker = true;
        request.progress = true;
        return {};
    }
    const QList<const QCommandLineOption *> criteriaOptions
        = {&m_filial, &m_paciente, &m_de, &m_ate, &m_tipoLaudo, &m_metodo, &m_exame, &m_layout};
    // Holds only the criteria that were given, so contains() tells an absent one from an empty
    // one.
    QHash<QString, QString> given;
    if (parser.isSet(m_criterios)) {
        for (const QCommandLineOption *option : criteriaOptions)
            if (parser.isSet(*option))
                return QStringLiteral("A opção --%1 não se combina com --criterios.")
                    .arg(option->names().constFirst());
        const QString fault = readCriteria(parser.value(m_criterios), given);
        if (!fault.isEmpty())
            return fault;
    } else {
        // The option's first name serves as the key, so it must stay equal to the spelling in
        // criteriaKeys and in the lookups below.
        for (const QCommandLineOption *option : criteriaOptions)
            if (parser.isSet(*option))
                given.insert(option->names().constFirst(), parser.value(*option));
    }
    // A criterion that was not given becomes an empty string here, and the date and code checks
    // below pass over it.
    request.filial = given.value(QStringLiteral("filial"));
    request.paciente = given.value(QStringLiteral("paciente"));
    request.de = given.value(QStringLiteral("de"));
    request.ate = given.value(QStringLiteral("ate"));
    request.tipoLaudo = given.value(QStringLiteral("tipo-laudo"));
    request.metodo = given.value(QStringLiteral("metodo"));
    request.exame = given.value(QStringLiteral("exame"));
    request.layout = given.value(QStringLiteral("layout"));
    request.progress = parser.isSet(m_progresso);
    for (const char *key : {"de", "ate"}) {
        const QString name = QLatin1String(key);
        if (given.contains(name) && !isDate(given.value(name)))
            return QStringLiteral("A data \"%1\" de --%2 não é uma data válida no formato "
                                  "dd/mm/aaaa.")
                .arg(given.value(name), name);
    }
    for (const char *key : {"tipo-laudo", "metodo", "exame"}) {
        const QString name = QLatin1String(key);
        if (given.contains(name) && !isCodeList(given.value(name)))
            return QStringLiteral("Os códigos \"%1\" de --%2 devem vir separados por vírgula, "
                                  "sem espaços (p. ex. 001,003).")
                .arg(given.value(name), name);
    }

    // Counts the commands present: --salvar-como with --imprimir gives 2 and none gives 0, both
    // refused. The branches below rely on exactly one being set.
    const int commands = int(parser.isSet(m_salvarComo)) + int(parser.isSet(m_imprimir))
                         + int(parser.isSet(m_visualizar));
    if (commands != 1)
        return QStringLiteral("O modo em lote precisa de exatamente um comando: --salvar-como, "
                              "--imprimir ou --visualizar.");
    if (parser.isSet(m_salvarComo)) {
        request.command = BatchRequest::Command::SaveAs;
        request.outputFile = absolute(parser.value(m_salvarComo));
        // Only this copy is lowered, so "Ficha.PDF" is accepted and the output keeps its spelling.
        // The suffix is what follows the last dot.
        const QString suffix = QFileInfo(request.outputFile).suffix().toLower();
        if (suffix != u"pdf" && suffix != u"csv" && suffix != u"xlsx" && suffix != u"json")
            return QStringLiteral("O arquivo de --salvar-como deve terminar em .pdf, .csv, .xlsx "
                                  "ou .json: %1.")
                .arg(parser.value(m_salvarComo));
    } else if (parser.isSet(m_visualizar)) {
        request.command = BatchRequest::Command::Preview;
        request.outputFile = absolute(parser.value(m_visualizar));
        if (QFileInfo(request.outputFile).suffix().toLower() != u"pdf")
            return QStringLiteral("O arquivo de --visualizar deve terminar em .pdf: %1.")
                .arg(parser.value(m_visualizar));
    } else {
        // With one command set and the other two ruled out, this is --imprimir. value(0) yields an
        // empty name when no printer was given, where indexing would be out of range.
        request.command = BatchRequest::Command::Print;
        request.printer = parser.positionalArguments().value(0);
    }
    // Runs last, so the signing options are read against a request whose command and output file
    // are already set, and their fault, if any, becomes the result.
    return m_signing.read(parser, request);
}

} // namespace ntrhost
