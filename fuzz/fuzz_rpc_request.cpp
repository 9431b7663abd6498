// The JSON-RPC request body as the application server answers it, for both of its server
// names, from the demo database: every method, argument and search statement it reaches.
#include "fuzz/demoserver.h"

#include "appserver/fichetiqmodule.h"
#include "appserver/patientsearch.h"

namespace {

ntr::fuzz::DemoServer *demo = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    demo = new ntr::fuzz::DemoServer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = ntr::fuzz::bytesOf(data, size);
    for (const QLatin1StringView serverName :
         {ntr::appserver::fichEtiqServerName, ntr::appserver::searchServerName})
        (void)demo->server->handle(QString(serverName), body, {QStringLiteral("NUTRI01"), {}},
                                   QStringLiteral("127.0.0.1"));
    return 0;
}
