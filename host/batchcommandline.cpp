#include "host/batchcommandline.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace ntrhost {

namespace {

QCommandLineOption valueOption(const char *name, const QString &description, const char *value)
{
    return QCommandLineOption(QLatin1String(name), description, QLatin1String(value));
}

bool isDate(const QString &text)
{
    return QDate::fromString(text, QStringLiteral("dd/MM/yyyy")).isValid();
}

bool isCodeList(const QString &text)
{
    static const QRegularExpression codes(QStringLiteral("^[0-9A-Za-z]+(,[0-9A-Za-z]+)*$"));
    return codes.match(text).hasMatch();
}

QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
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
    , m_signing(parser)
{
    for (const QCommandLineOption *option :
         {&m_batch, &m_filial, &m_paciente, &m_de, &m_ate, &m_tipoLaudo, &m_metodo, &m_exame,
          &m_layout, &m_salvarComo, &m_imprimir, &m_visualizar, &m_progresso})
        parser.addOption(*option);
}

bool BatchCommandLine::takesPrinterArgument(const QCommandLineParser &parser) const
{
    return parser.isSet(m_batch) && parser.isSet(m_imprimir)
           && parser.positionalArguments().size() == 1;
}

QString BatchCommandLine::read(const QCommandLineParser &parser, BatchRequest &request) const
{
    const QList<const QCommandLineOption *> batchOnly
        = {&m_filial, &m_paciente, &m_de,         &m_ate,      &m_tipoLaudo,  &m_metodo,
           &m_exame,  &m_layout,   &m_salvarComo, &m_imprimir, &m_visualizar, &m_progresso};
    const QList<const QCommandLineOption *> signingOptions = m_signing.options();
    request.requested = parser.isSet(m_batch);
    if (!request.requested) {
        for (const QCommandLineOption *option : batchOnly + signingOptions)
            if (parser.isSet(*option))
                return QStringLiteral("A opção --%1 só vale com --batch.")
                    .arg(option->names().constFirst());
        return {};
    }

    if (m_signing.verifying(parser))
        return m_signing.read(parser, request);
    request.filial = parser.value(m_filial);
    request.paciente = parser.value(m_paciente);
    request.de = parser.value(m_de);
    request.ate = parser.value(m_ate);
    request.tipoLaudo = parser.value(m_tipoLaudo);
    request.metodo = parser.value(m_metodo);
    request.exame = parser.value(m_exame);
    request.layout = parser.value(m_layout);
    request.progress = parser.isSet(m_progresso);
    for (const auto &[option, value] : {std::pair{&m_de, request.de}, {&m_ate, request.ate}})
        if (parser.isSet(*option) && !isDate(value))
            return QStringLiteral("A data \"%1\" de --%2 não é uma data válida no formato "
                                  "dd/mm/aaaa.")
                .arg(value, option->names().constFirst());
    for (const auto &[option, value] : {std::pair{&m_tipoLaudo, request.tipoLaudo},
                                        {&m_metodo, request.metodo},
                                        {&m_exame, request.exame}})
        if (parser.isSet(*option) && !isCodeList(value))
            return QStringLiteral("Os códigos \"%1\" de --%2 devem vir separados por vírgula, sem "
                                  "espaços (p. ex. 001,003).")
                .arg(value, option->names().constFirst());

    const int commands = int(parser.isSet(m_salvarComo)) + int(parser.isSet(m_imprimir))
                         + int(parser.isSet(m_visualizar));
    if (commands != 1)
        return QStringLiteral("O modo em lote precisa de exatamente um comando: --salvar-como, "
                              "--imprimir ou --visualizar.");
    if (parser.isSet(m_salvarComo)) {
        request.command = BatchRequest::Command::SaveAs;
        request.outputFile = absolute(parser.value(m_salvarComo));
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
        request.command = BatchRequest::Command::Print;
        request.printer = parser.positionalArguments().value(0);
    }
    return m_signing.read(parser, request);
}

} // namespace ntrhost
