/*
 * Turns the program arguments into one CommandLine value, printing nothing and leaving the exit
 * code to runHost. Its own options and the batch ones share a single parser, so one parse covers
 * both. A fault comes back as text in the error field, and a failed parse or a stray argument
 * returns before the configuration path is filled.
 */
#include "host/commandline.h"

#include "host/batchcommandline.h"
#include "host/hostsettings.h"
#include "platform/core/commandlinehelp.h"

#include <QCommandLineParser>

namespace ntrhost {

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("NTR: aplicativo principal. Abre as telas do sistema, como a "
                       "\"Ficha de Paciente\", no menu Relatórios."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Mostra esta ajuda e sai."));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Arquivo de configuração (padrão: %1).").arg(defaultConfigPath()),
        QStringLiteral("ARQUIVO"));
    const QCommandLineOption versionOption({QStringLiteral("versao"), QStringLiteral("version")},
                                           QStringLiteral("Mostra a versão e sai."));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(configOption);
    // Built before the help text and the parse, because both work from the options already
    // declared on the parser.
    const BatchCommandLine batchOptions(parser);

    CommandLine line;
    line.helpText = ntr::portugueseHelpText(parser, QStringLiteral("ntr-host"));
    if (!parser.parse(arguments)) {
        line.error = ntr::portugueseParseError(parser);
        return line;
    }
    if (!parser.positionalArguments().isEmpty() && !batchOptions.takesPrinterArgument(parser)) {
        line.error = QStringLiteral("Argumento não reconhecido: %1.")
                         .arg(parser.positionalArguments().constFirst());
        return line;
    }
    // --versao travels as a help request whose text is replaced below, so it wins when both
    // options are given.
    line.helpRequested = parser.isSet(helpOption) || parser.isSet(versionOption);
    if (parser.isSet(versionOption))
        line.helpText = QStringLiteral("ntr-host " NTR_VERSION "\n");
    // The batch options are not checked when help or the version was asked for, so an incomplete
    // batch cannot hide that answer.
    if (!line.helpRequested)
        line.error = batchOptions.read(parser, line.batch);
    line.configPath = parser.isSet(configOption) ? parser.value(configOption) : defaultConfigPath();
    return line;
}

} // namespace ntrhost
