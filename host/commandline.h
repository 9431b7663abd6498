#pragma once

#include "host/batchrequest.h"

#include <QString>
#include <QStringList>

namespace ntrhost {

/** What the command line of ntr-host asks for. */
struct CommandLine
{
    QString configPath;         ///< --config FILE, else the default path
    bool helpRequested = false; ///< --help or --versao: print helpText and end
    QString helpText;           ///< the option list, or the version
    QString error;              ///< a parse error in Portuguese; empty when the line is valid
    BatchRequest batch;         ///< --batch and its options
};

/**
 * Parses the arguments (the program name first). Every option of ntr-host is declared here,
 * so that --help lists all of them. Runs before the QApplication exists, so that the options
 * can choose how the application starts.
 */
CommandLine parseCommandLine(const QStringList &arguments);

} // namespace ntrhost
