// The settings files: the host's INI file and the application server's.
#include "fuzz/fuzzinput.h"

#include "appserver/settings.h"
#include "host/hostsettings.h"
#include "platform/host/errors.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = ntr::fuzz::writeInputFile(data, size, "ntr.ini");
    // Each reader has its own try, so an error from the first does not keep the second from
    // reading the same file.
    try {
        (void)ntrhost::readHostSettings(path);
    } catch (const ntr::Error &) {
    }
    // The file reaches this reader through --config, after the program name that an argument list
    // starts with.
    try {
        (void)ntr::appserver::parseCommandLine(
            {QStringLiteral("ntr-appserver"), QStringLiteral("--config"), path});
    } catch (const ntr::Error &) {
    }
    return 0;
}
