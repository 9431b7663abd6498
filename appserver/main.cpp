// ntr-appserver: the application server of the patient record sheet.
#include "appserver/appserver.h"
#include "appserver/operatorkeys.h"
#include "appserver/settings.h"
#include "database/datagenerator.h"
#include "database/schema.h"
#include "platform/core/errors.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace ntr;
using namespace ntr::appserver;

namespace {

int initDatabase(const CommandLine &command)
{
    ntr::DatabaseConfig config = command.settings.database;
    config.name = command.initDb;
    if (config.driver == QLatin1String("QSQLITE") && QFileInfo::exists(config.name))
        throw Error(
            QStringLiteral("O arquivo %1 já existe; o banco não foi alterado.").arg(config.name));
    {
        QSqlDatabase db = ntr::openDatabase(config, QStringLiteral("init-db"), false);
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

int issueKey(const CommandLine &command)
{
    OperatorKeys::issue(command.settings.keysFile, command.issueKeyOperator, command.issueKeyFile,
                        command.issueGatewayKey);
    std::printf(command.issueGatewayKey ? "ntr-appserver: chave do gateway %s gravada em %s\n"
                                        : "ntr-appserver: chave do operador %s gravada em %s\n",
                qPrintable(command.issueKeyOperator), qPrintable(command.issueKeyFile));
    return 0;
}

int revokeKey(const CommandLine &command)
{
    const int removed = OperatorKeys::revoke(command.settings.keysFile, command.revokeKeyOperator);
    std::printf("ntr-appserver: %d chave(s) do operador %s revogada(s)\n", removed,
                qPrintable(command.revokeKeyOperator));
    return 0;
}

/** The signals the server handles itself; blocked in every thread, read from a signalfd. */
sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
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
    CallLog log(settings.logFile, settings.auditFile);
    AppServer server(settings, log);
    const int port = server.bind();

    const sigset_t handled = handledSignals();
    const int signalFd = ::signalfd(-1, &handled, SFD_CLOEXEC);
    if (signalFd < 0)
        throw Error(QStringLiteral("Não foi possível receber os sinais de parada."));
    QSocketNotifier signalNotifier(signalFd, QSocketNotifier::Read);
    bool stopping = false;
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info{};
        if (::read(signalFd, &info, sizeof info) != ssize_t(sizeof info))
            return;
        if (info.ssi_signo == SIGHUP) {
            const bool reopened = log.reopen();
            server.reloadKeys();
            log.note(reopened ? QStringLiteral("SIGHUP: log e auditoria reabertos, chaves relidas")
                              : QStringLiteral("SIGHUP: falha ao reabrir o log ou a auditoria"));
            return;
        }
        if (std::exchange(stopping, true))
            return;
        log.note(QStringLiteral("parando: as chamadas em andamento terminam antes"));
        server.stop([] { QCoreApplication::quit(); });
    });

    log.note(QStringLiteral("ouvindo em ") + settings.address + QLatin1Char(':')
             + QString::number(port) + QStringLiteral(" (") + QString::number(settings.threads)
             + QStringLiteral(" threads, ")
             + (settings.certificate.isEmpty() ? QStringLiteral("HTTP") : QStringLiteral("HTTPS"))
             + QStringLiteral(", banco ") + settings.database.driver + QLatin1Char(' ')
             + settings.database.name + QLatin1Char(')'));
    std::printf("ntr-appserver: ouvindo em %s:%d\n", qPrintable(settings.address), port);
    std::fflush(stdout);
    const int status = QCoreApplication::exec();
    ::close(signalFd);
    log.note(QStringLiteral("encerrado"));
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // A client that goes away while its answer is being written (a TLS write has no
    // MSG_NOSIGNAL) must cost that connection only, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists, so that every thread inherits the mask and a stop signal is
    // never delivered to one that would die of it.
    const sigset_t handled = handledSignals();
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ntr-appserver"));
    try {
        const CommandLine command = parseCommandLine(QCoreApplication::arguments());
        if (!command.helpText.isEmpty()) {
            std::fputs(qPrintable(command.helpText), stdout);
            return 0;
        }
        if (!command.issueKeyOperator.isEmpty())
            return issueKey(command);
        if (!command.revokeKeyOperator.isEmpty())
            return revokeKey(command);
        return command.initDb.isEmpty() ? serve(command) : initDatabase(command);
    } catch (const Error &e) {
        std::fprintf(stderr, "ntr-appserver: %s\n", e.what());
        return 1;
    }
}
