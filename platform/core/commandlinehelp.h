#pragma once

#include <QString>

#include "platform/ntrcore_export.h"

QT_BEGIN_NAMESPACE
class QCommandLineParser;
QT_END_NAMESPACE

namespace ntr {

/**
 * The --help text of program in Portuguese: "Uso: <program> [opções]" and the positional
 * arguments, then the parser's description, its options under "Opções:" and its arguments
 * under "Argumentos:", as the parser lays them out. The parser names
 * the program only once an application object exists, so the name is given here.
 */
NTRCORE_EXPORT QString portugueseHelpText(const QCommandLineParser &parser, const QString &program);

/** Why parser refused the command line, in Portuguese, naming the option concerned. */
NTRCORE_EXPORT QString portugueseParseError(const QCommandLineParser &parser);

} // namespace ntr
