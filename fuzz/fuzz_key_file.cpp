// The access key files: the server's file of operator key hashes and the host's (the
// operator's own key).
#include "fuzz/fuzzinput.h"

#include "appserver/operatorkeys.h"
#include "host/hostsettings.h"
#include "platform/core/errors.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = ntr::fuzz::writeInputFile(data, size, "chaves");
    try {
        const ntr::appserver::OperatorKeys keys = ntr::appserver::OperatorKeys::load(path);
        (void)keys.ownerOf(
            QByteArrayLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
        (void)keys.ownerOf(ntr::fuzz::bytesOf(data, size).left(64));
    } catch (const ntr::Error &) {
    }
    try {
        (void)ntrhost::readAccessKey(path);
    } catch (const ntr::Error &) {
    }
    return 0;
}
