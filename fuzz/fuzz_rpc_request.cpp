// The JSON-RPC request body as the application server reads it, for both of its server names,
// answered from the demo database: every method, argument and search statement it reaches.
#include "fuzz/fuzzinput.h"

#include "appserver/appserver.h"
#include "appserver/fichetiqmodule.h"
#include "appserver/patientsearch.h"
#include "database/datagenerator.h"
#include "database/schema.h"

#include <QSqlDatabase>

#include <memory>

namespace {

struct DemoServer
{
    QTemporaryDir dir;
    std::unique_ptr<ntr::appserver::CallLog> log;
    std::unique_ptr<ntr::appserver::AppServer> server;

    DemoServer()
    {
        const QString database = dir.filePath(QStringLiteral("demo.db"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                        QStringLiteral("fuzz-setup"));
            db.setDatabaseName(database);
            db.open();
            ntr::database::createSchema(db);
            ntr::database::DataGenerator(db).writeDemo();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fuzz-setup"));
        const uint8_t key[] = "fuzz-access-key";
        const ntr::appserver::AccessKey accessKey = ntr::appserver::AccessKey::load(
            ntr::fuzz::writeInputFile(key, sizeof key - 1, "server-key"));
        ntr::appserver::ServerSettings settings;
        settings.database.name = database;
        log = std::make_unique<ntr::appserver::CallLog>(QStringLiteral("/dev/null"),
                                                        QStringLiteral("/dev/null"));
        server = std::make_unique<ntr::appserver::AppServer>(settings, accessKey, *log);
    }
};

DemoServer *demo = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    demo = new DemoServer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = ntr::fuzz::bytesOf(data, size);
    for (const QString &serverName :
         {ntr::appserver::fichEtiqServerName, ntr::appserver::searchServerName})
        (void)demo->server->dispatch(serverName, body, QStringLiteral("NUTRI01"));
    return 0;
}
