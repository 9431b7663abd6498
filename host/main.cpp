#include "host/batchrun.h"
#include "host/commandline.h"
#include "host/hostsession.h"
#include "platform/core/heapreuse.h"

#include <QStringList>

#include <csignal>
#include <cstdlib>

int main(int argc, char **argv)
{
    // A reader gone from a pipe or a socket (ntr-web's end of a report, a server's connection)
    // fails that write with EPIPE, reported as such, instead of ending the program unseen.
    std::signal(SIGPIPE, SIG_IGN);
    // Without TZ, glibc stats /etc/localtime again for every local-time conversion, and the
    // records hold thousands of date-times; naming that same file lets it be read once.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    ntr::keepLargeBlocksInHeap();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ntrhost::CommandLine line = ntrhost::parseCommandLine(arguments);
    if (line.batch.requested && line.error.isEmpty() && !line.helpRequested)
        return ntrhost::runBatch(line, argc, argv);
    return ntrhost::runHost(argc, argv);
}
