#pragma once

#include "fuzz/fuzzinput.h"

#include "appserver/appserver.h"
#include "database/datagenerator.h"
#include "database/schema.h"

#include <QCryptographicHash>
#include <QSqlDatabase>

#include <limits>
#include <memory>

namespace ntr::fuzz {

/** NUTRI01's access key in the seeds: "Authorization: Bearer <fixedKey>". */
inline const QByteArray fixedKey
    = QByteArrayLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

/**
 * The application server over a fresh demo database, with NUTRI01 holding fixedKey. A refused
 * key never makes the loopback address wait, so the fuzzer's wrong keys do not shut out the
 * inputs with the right one.
 */
struct DemoServer
{
    QTemporaryDir dir;
    std::unique_ptr<appserver::CallLog> log;
    std::unique_ptr<appserver::AppServer> server;

    DemoServer()
    {
        const QString database = dir.filePath(QStringLiteral("demo.db"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                        QStringLiteral("fuzz-setup"));
            db.setDatabaseName(database);
            db.open();
            database::createSchema(db);
            database::DataGenerator(db).writeDemo();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fuzz-setup"));

        const QByteArray keys
            = "NUTRI01:" + QCryptographicHash::hash(fixedKey, QCryptographicHash::Sha256).toHex()
              + "\n";
        appserver::ServerSettings settings;
        settings.keysFile = writeInputFile(reinterpret_cast<const uint8_t *>(keys.constData()),
                                           size_t(keys.size()), "chaves");
        settings.port = 0;
        settings.threads = 2;
        settings.keyFailuresBeforeBackoff = std::numeric_limits<int>::max();
        settings.limits.headerDeadlineSeconds = 2;
        settings.limits.requestDeadlineSeconds = 2;
        // The harness connects from loopback: X-Forwarded-For of an input is believed.
        settings.trustedProxies = {QStringLiteral("127.0.0.1")};
        settings.database.name = database;
        log = std::make_unique<appserver::CallLog>(QStringLiteral("/dev/null"),
                                                   QStringLiteral("/dev/null"));
        server = std::make_unique<appserver::AppServer>(settings, *log);
    }
};

} // namespace ntr::fuzz
