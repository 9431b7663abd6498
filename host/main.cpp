#include "host/hostsession.h"

int main(int argc, char **argv)
{
    return ntrhost::runHost(argc, argv);
}
