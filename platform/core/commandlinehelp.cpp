/*
 * Turns what QCommandLineParser says into Portuguese. The help text is rewritten line by line, and
 * a failed parse becomes one of four sentences. Qt's own wording is looked up through the
 * translation system before it is compared, so the match also works when a Qt translation is
 * loaded.
 */
#include "platform/core/commandlinehelp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace ntr {

QString portugueseHelpText(const QCommandLineParser &parser, const QString &program)
{
    QStringList lines = parser.helpText().split(u'\n');
    // The parser's own headings, in whatever language Qt runs.
    const QString options = QCoreApplication::translate("QCommandLineParser", "Options:");
    const QString arguments = QCoreApplication::translate("QCommandLineParser", "Arguments:");
    // The usage line ends with the positional arguments, after the parser's "[options]".
    const QString optionsToken = QCoreApplication::translate("QCommandLineParser", "[options]");
    const QString &usage = lines.constFirst();
    const qsizetype token = usage.indexOf(optionsToken);
    // Copies the tail before the line is overwritten below. "Usage: app [options] file" gives "
    // file" with its leading space, so the new line needs none before %2.
    const QString positional = token < 0 ? QString() : usage.mid(token + optionsToken.size());
    lines.first() = QStringLiteral("Uso: %1 [opções]%2").arg(program, positional);
    for (QString &line : lines) {
        // Whole lines are compared, so a description that merely contains the word stays
        // untouched.
        if (line == options)
            line = QStringLiteral("Opções:");
        else if (line == arguments)
            line = QStringLiteral("Argumentos:");
    }
    return lines.join(u'\n');
}

QString portugueseParseError(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("Opção desconhecida: %1.").arg(unknown.constFirst());
    // The parser quotes the option it stopped at in its own messages.
    const QString error = parser.errorText();
    // The text between the first two quotes: "Missing value after '--x'." gives "--x".
    const QString option = error.section(u'\'', 1, 1);
    const auto is = [&](const char *message) {
        return error == QCoreApplication::translate("QCommandLineParser", message).arg(option);
    };
    if (is("Missing value after '%1'."))
        return QStringLiteral("Falta o valor da opção %1.").arg(option);
    if (is("Unexpected value after '%1'."))
        return QStringLiteral("A opção %1 não aceita valor.").arg(option);
    return QStringLiteral("Linha de comando inválida: %1").arg(error);
}

} // namespace ntr
