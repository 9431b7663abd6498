// ntr-appserver: the application server of the patient record sheet.
#include "appserver/appserver.h"
#include "appserver/settings.h"
#include "database/datagenerator.h"
#include "database/schema.h"
#include "platform/host/errors.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

using namespace ntr;
using namespace ntr::appserver;

namespace {

int initDatabase(const CommandLine &command)
{
    database::DatabaseConfig config = command.settings.database;
    config.name = command.initDb;
    if (config.driver == QLatin1String("QSQLITE") && QFileInfo::exists(config.name))
        throw Error(
            QStringLiteral("O arquivo %1 já existe; o banco não foi alterado.").arg(config.name));
    {
        QSqlDatabase db = database::openDatabase(config, QStringLiteral("init-db"), false);
        database::createSchema(db);
        if (command.demo)
            database::DataGenerator(db).writeDemo();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("init-db"));
    std::printf("ntr-appserver: banco criado em %s%s\n", qPrintable(config.name),
                command.demo ? " com os dados de demonstração" : "");
    return 0;
}

int serve(const CommandLine &command)
{
    const ServerSettings &settings = command.settings;
    if (settings.database.name.isEmpty())
        throw Error(QStringLiteral("Banco de dados não informado (--db-name ou banco/nome)."));
    if (settings.database.driver == QLatin1String("QSQLITE")
        && !QFileInfo::exists(settings.database.name))
        throw Error(
            QStringLiteral("Banco SQLite não encontrado: %1 (crie com --init-db %1 --demo).")
                .arg(settings.database.name));
    AccessKey key = AccessKey::load(settings.keyFile);
    CallLog log(settings.logFile, settings.auditFile);

    // SIGTERM and SIGINT are taken by one thread that stops the server; the workers, which
    // inherit the blocked mask, finish the calls in flight first.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    AppServer server(settings, std::move(key), log);
    const int port = server.bind();
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    log.note(QStringLiteral("ouvindo em %1:%2 (%3 threads, banco %4 %5)")
                 .arg(settings.address)
                 .arg(port)
                 .arg(settings.threads)
                 .arg(settings.database.driver, settings.database.name));
    std::printf("ntr-appserver: ouvindo em %s:%d\n", qPrintable(settings.address), port);
    std::fflush(stdout);
    server.listen();
    pthread_kill(stopper.native_handle(), SIGTERM); // wakes the stopper when listen ended by itself
    stopper.join();
    log.note(QStringLiteral("encerrado"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ntr-appserver"));
    try {
        const CommandLine command = parseCommandLine(QCoreApplication::arguments());
        if (!command.helpText.isEmpty()) {
            std::fputs(qPrintable(command.helpText), stdout);
            return 0;
        }
        return command.initDb.isEmpty() ? serve(command) : initDatabase(command);
    } catch (const Error &e) {
        std::fprintf(stderr, "ntr-appserver: %s\n", e.what());
        return 1;
    }
}
