// ntr-appserver: the application server of the patient record sheet.
#include "appserver/administration.h"
#include "appserver/appserver.h"
#include "appserver/operatorkeys.h"
#include "appserver/settings.h"
#include "database/clinicimport.h"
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

// Creates a new database under the name given as the first value, with the schema and, when
// command.demo is set, the demonstration data. Only a copy of the configured settings is changed,
// so the configured database is left alone.
int initDatabase(const CommandLine &command)
{
    ntr::DatabaseConfig config = command.settings.database;
    config.name = command.values.value(0);
    // With SQLite the name is a file path, so an existing file can be detected here and is refused
    // before anything is opened. Other drivers go straight on to createSchema.
    if (config.driver == QLatin1String("QSQLITE") && QFileInfo::exists(config.name))
        throw Error(
            QStringLiteral("O arquivo %1 já existe; o banco não foi alterado.").arg(config.name));
    {
        // The inner block makes db go out of scope before removeDatabase runs: Qt expects no
        // QSqlDatabase object to refer to a connection that is being removed.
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

int issueKey(const CommandLine &command, bool gateway)
{
    const QString &name = command.values.at(0);
    const QString &file = command.values.at(1);
    OperatorKeys::issue(command.settings.keysFile, name, file, gateway);
    std::printf(gateway ? "ntr-appserver: chave do gateway %s gravada em %s\n"
                        : "ntr-appserver: chave do operador %s gravada em %s\n",
                qPrintable(name), qPrintable(file));
    return 0;
}

QString keyLine(const KeyInfo &key)
{
    // The widths match the heading printed by listKeys: a name takes up to 10 characters plus 2
    // spaces, as "OPERADOR" plus 4 does, and the type is 8 wide in both forms, hence the space
    // after "gateway". The one arg call with four strings substitutes them in a single pass, so a
    // percent sign in a value is not taken for a placeholder.
    return QStringLiteral("%1  %2  %3  %4")
        .arg(key.id, key.owner.name.leftJustified(10),
             key.owner.gateway ? QStringLiteral("gateway ") : QStringLiteral("operador"),
             key.issued.isValid() ? key.issued.toString(QStringLiteral("dd/MM/yyyy"))
                                  : QStringLiteral("-"));
}

int listKeys(const CommandLine &command)
{
    std::printf("%s\n", qPrintable(QStringLiteral("ID            OPERADOR    TIPO      EMITIDA")));
    for (const KeyInfo &key : OperatorKeys::list(command.settings.keysFile))
        std::printf("%s\n", qPrintable(keyLine(key)));
    return 0;
}

int revokeKey(const CommandLine &command)
{
    // One name can have several keys, so a single command may print several lines. When nothing
    // matches, revoke throws and nothing is printed.
    for (const KeyInfo &key : OperatorKeys::revoke(command.settings.keysFile, command.values.at(0)))
        std::printf("ntr-appserver: chave revogada: %s\n", qPrintable(keyLine(key)));
    return 0;
}

// Prints the outcome of a command and yields exit status 0, so that a case in main can return it
// directly. Failures don't come through here; they arrive as exceptions.
int report(const QString &text)
{
    std::printf("ntr-appserver: %s\n", qPrintable(text));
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
    // Runs before the server is built, so the schema is current by then. The result is empty when
    // there was nothing to upgrade; otherwise it is held until the log exists.
    const QString upgraded = upgradeClinicDatabase(settings.database);
    CallLog log(settings.logFile, settings.auditFile);
    if (!upgraded.isEmpty())
        log.note(upgraded);
    // Declared after log, and therefore destroyed before it, because the server is handed the log
    // it writes to.
    AppServer server(settings, log);
    const int port = server.bind();

    // Must be the set main blocked. A signal in the signalfd but not blocked would still take its
    // default action and end the process; one blocked but absent here would stay pending, unseen.
    const sigset_t handled = handledSignals();
    const int signalFd = ::signalfd(-1, &handled, SFD_CLOEXEC);
    if (signalFd < 0)
        throw Error(QStringLiteral("Não foi possível receber os sinais de parada."));
    // Signals that arrive before the event loop starts are not lost: they are blocked, stay
    // pending, and make the descriptor readable once exec runs.
    QSocketNotifier signalNotifier(signalFd, QSocketNotifier::Read);
    bool stopping = false;
    // Runs on the event loop, not in a signal handler, so it may allocate, lock and log freely. It
    // captures locals by reference, which holds because serve doesn't leave their scope until exec
    // has returned.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info{};
        if (::read(signalFd, &info, sizeof info) != ssize_t(sizeof info))
            return;
        // SIGHUP keeps the server running, and the return below keeps it away from the stop path.
        if (info.ssi_signo == SIGHUP) {
            const bool reopened = log.reopen();
            server.reloadKeys();
            log.note(reopened ? QStringLiteral("SIGHUP: log e auditoria reabertos, chaves relidas")
                              : QStringLiteral("SIGHUP: falha ao reabrir o log ou a auditoria"));
            return;
        }
        // exchange returns the previous value: false for the first SIGTERM or SIGINT, which goes
        // on to stop, and true for later ones, which are ignored. So stop is called once.
        if (std::exchange(stopping, true))
            return;
        log.note(QStringLiteral("parando: as chamadas em andamento terminam antes"));
        // The loop must keep running while the server winds down, so quit is left to the callback;
        // exec returns only after that.
        server.stop([] { QCoreApplication::quit(); });
    });

    log.note(QStringLiteral("ouvindo em ") + settings.address + QLatin1Char(':')
             + QString::number(port) + QStringLiteral(" (") + QString::number(settings.threads)
             + QStringLiteral(" threads, ")
             + (settings.certificate.isEmpty() ? QStringLiteral("HTTP") : QStringLiteral("HTTPS"))
             + QStringLiteral(", banco ") + settings.database.driver + QLatin1Char(' ')
             + settings.database.name + QLatin1Char(')'));
    // Prints the port that bind returned rather than the configured one. The flush matters when
    // stdout is a pipe or a file: the line would otherwise sit in the buffer for as long as the
    // server runs.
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

    // Has to exist before arguments() is called below, and comes after the signal mask because
    // threads started later inherit it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ntr-appserver"));
    try {
        const CommandLine command = parseCommandLine(QCoreApplication::arguments());
        const QStringList &values = command.values;
        const DatabaseConfig &database = command.settings.database;
        switch (command.action) {
        case Action::Help:
            std::fputs(qPrintable(command.helpText), stdout);
            return 0;
        case Action::Version:
            std::printf("ntr-appserver %s\n", NTR_VERSION);
            return 0;
        case Action::InitDb:
            return initDatabase(command);
        case Action::IssueKey:
            return issueKey(command, false);
        case Action::IssueGatewayKey:
            return issueKey(command, true);
        case Action::ListKeys:
            return listKeys(command);
        case Action::RevokeKey:
            return revokeKey(command);
        case Action::Import:
            return report(importClinicFolder(database, values.at(0)));
        case Action::Export:
            return report(exportClinicFolder(database, values.at(0)));
        case Action::ImportTemplates:
            database::writeImportTemplates(values.at(0));
            return report(QStringLiteral("modelos de importação gravados em %1").arg(values.at(0)));
        case Action::SaveOperator:
            return report(saveOperator(database, values.at(0), values.at(1), values.value(2)));
        case Action::AllowBranch:
        case Action::DenyBranch:
            return report(setBranchAccess(database, values.at(0), values.at(1),
                                          command.action == Action::AllowBranch));
        // Only SQLite keeps the whole database in a file named by database.name, so other drivers
        // are turned away before any copying.
        case Action::Backup:
            if (database.driver != QLatin1String("QSQLITE"))
                throw Error(QStringLiteral("--backup copia o banco SQLite; o PostgreSQL se copia "
                                           "com pg_dump (veja o README)."));
            backupSqlite(database.name, values.at(0));
            return report(
                QStringLiteral("cópia de %1 gravada em %2").arg(database.name, values.at(0)));
        // The braces are required: without them a jump to the next case label would cross the
        // initialisation of upgraded.
        case Action::Upgrade: {
            const QString upgraded = upgradeClinicDatabase(database);
            return report(upgraded.isEmpty()
                              ? QStringLiteral("o banco já está na versão %1 do esquema")
                                    .arg(database::currentSchemaVersion)
                              : upgraded);
        }
        case Action::Serve:
            return serve(command);
        }
        // Reached only if action holds none of the listed values, since each case returns or
        // throws.
        return 0;
    } catch (const CommandLineError &e) {
        std::fprintf(stderr, "ntr-appserver: %s\n", e.what());
        // Status 2 marks a command line that was not accepted, status 1 a command that was
        // accepted but failed, so scripts can tell them apart.
        return 2;
    } catch (const Error &e) {
        std::fprintf(stderr, "ntr-appserver: %s\n", e.what());
        return 1;
    }
}
