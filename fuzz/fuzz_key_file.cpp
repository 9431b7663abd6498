// The access key files: the server's and the host's (the operator's own key).
#include "fuzz/fuzzinput.h"

#include "appserver/accesskey.h"
#include "host/hostsettings.h"
#include "platform/host/errors.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = ntr::fuzz::writeInputFile(data, size, "chave");
    try {
        const ntr::appserver::AccessKey key = ntr::appserver::AccessKey::load(path);
        (void)key.accepts("Bearer 0123456789abcdef");
        (void)key.accepts(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const ntr::Error &) {
    }
    try {
        (void)ntrhost::readAccessKey(path);
    } catch (const ntr::Error &) {
    }
    return 0;
}
