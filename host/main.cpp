#include "host/batchrun.h"
#include "host/commandline.h"
#include "host/hostsession.h"

#include <QStringList>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ntrhost::CommandLine line = ntrhost::parseCommandLine(arguments);
    if (line.batch.requested && line.error.isEmpty() && !line.helpRequested)
        return ntrhost::runBatch(line, argc, argv);
    return ntrhost::runHost(argc, argv);
}
