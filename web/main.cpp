// ntr-web: the patient record sheet from a browser.
#include "platform/core/commandlinehelp.h"
#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "web/passwordfile.h"
#include "web/webserver.h"
#include "web/websettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <utility>

using namespace ntr;
using namespace ntr::web;

namespace {

// Stores an operator's password, asked twice on the terminal or read once from a file. Errors
// leave as exceptions, which main turns into a message and exit code 1.
int setPassword(const WebSettings &settings, const QString &operador, const QString &fromFile)
{
    const QByteArray password
        = fromFile.isEmpty()
              ? readPasswordFromTerminal(QStringLiteral("Senha de %1: ").arg(operador))
              : readPasswordFromFile(fromFile);
    // A password from a file is not asked again: the emptiness test comes first and skips the
    // second prompt. On a mismatch the exception leaves before the password file is touched.
    if (fromFile.isEmpty()
        && readPasswordFromTerminal(QStringLiteral("Repita a senha: ")) != password)
        throw Error(QStringLiteral("As senhas não conferem; nada foi alterado."));
    PasswordFile(settings.passwordsFile).set(operador, password);
    std::printf("ntr-web: senha do operador %s gravada em %s\n", qPrintable(operador),
                qPrintable(settings.passwordsFile));
    return 0;
}

// An operator without an entry is an error here, so a mistyped code does not look like a
// successful removal.
int removePassword(const WebSettings &settings, const QString &operador)
{
    if (!PasswordFile(settings.passwordsFile).remove(operador))
        throw Error(QStringLiteral("O operador %1 não tem senha em %2.")
                        .arg(operador, settings.passwordsFile));
    std::printf("ntr-web: senha do operador %s removida\n", qPrintable(operador));
    return 0;
}

/**
 * SIGTERM and SIGINT, blocked in every thread (so call this before any thread starts) and
 * read from a descriptor the event loop watches.
 */
QSocketNotifier *stopSignals(QCoreApplication &application)
{
    // Blocking is what makes the descriptor work: a signal left unblocked would take its default
    // action and end the process instead of waiting to be read.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // The -1 asks for a new descriptor, and SFD_CLOEXEC keeps it from programs this process
    // executes.
    const int fd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    return new QSocketNotifier(fd, QSocketNotifier::Read, &application);
}

int serve(const WebSettings &settings, QCoreApplication &application)
{
    // Has to come before the WebServer is built: a thread inherits the signal mask of the one that
    // starts it, so threads started from here on have both signals blocked too.
    QSocketNotifier *stopNotifier = stopSignals(application);
    WebServer server(settings);
    // The first signal lets the reports taken finish (with none, it ends at once); a second
    // ends the event loop now, so the server stops and the jobs' folders go.
    QObject::connect(stopNotifier, &QSocketNotifier::activated, &application,
                     [&server, fd = int(stopNotifier->socket()), asked = false]() mutable {
                         // Each read takes one signal off the descriptor. If SIGTERM and SIGINT
                         // are both pending, the descriptor stays readable and the notifier fires
                         // again for the other.
                         signalfd_siginfo info{};
                         if (read(fd, &info, sizeof info) != sizeof info)
                             return;
                         // The flag lives in the lambda, which is mutable for that reason, and
                         // does not tell the signals apart: SIGTERM followed by SIGINT counts as
                         // first and second.
                         if (std::exchange(asked, true)) {
                             QCoreApplication::quit();
                             return;
                         }
                         std::fprintf(stderr, "ntr-web: saindo depois dos relatórios em "
                                              "andamento\n");
                         // The handler returns without waiting for the reports; the event loop
                         // goes on running until the callback ends it.
                         server.drain([] { QCoreApplication::quit(); });
                     });
    std::fprintf(stderr, "ntr-web: ouvindo em https://%s:%d\n", qPrintable(settings.address),
                 server.port());
    // Blocks until one of the quit calls above. The server is destroyed as this function returns,
    // while the application object in main still exists.
    return QCoreApplication::exec();
}

} // namespace

// Options are settled in a fixed order: help and version need no configuration, the two password
// commands run and exit, and only then is the server started. The exit code is 2 for a wrong
// command line, 1 for an Error while running and 0 for a completed command.
int main(int argc, char **argv)
{
    // A client that goes away while its answer is being written (a TLS write has no
    // MSG_NOSIGNAL) must cost that connection only, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    // No window: the screen's data components need no GUI, only an event loop.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ntr-web"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Acesso pelo navegador à Ficha de Paciente (NTR60000), por HTTPS."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Mostra esta ajuda."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Arquivo de configuração (INI)."),
                                    QStringLiteral("ARQUIVO"));
    const QCommandLineOption setOption(
        QStringLiteral("definir-senha"),
        QStringLiteral("Grava a senha de entrada do operador (pedida no terminal, ou lida de "
                       "--senha-de) e sai."),
        QStringLiteral("OPERADOR"));
    const QCommandLineOption fromFile(
        QStringLiteral("senha-de"),
        QStringLiteral("Com --definir-senha: lê a senha deste arquivo (só do dono, chmod 600)."),
        QStringLiteral("ARQUIVO"));
    const QCommandLineOption removeOption(QStringLiteral("remover-senha"),
                                          QStringLiteral("Remove a senha do operador e sai."),
                                          QStringLiteral("OPERADOR"));
    const QCommandLineOption version({QStringLiteral("versao"), QStringLiteral("version")},
                                     QStringLiteral("Mostra a versão e sai."));
    parser.addOptions({help, version, config, setOption, fromFile, removeOption});
    // parse() only reports a problem, where process() would print its own text and exit, so the
    // message and the exit code can be chosen here.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s\nUse --help para ver as opções.\n",
                     qPrintable(portugueseParseError(parser)));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(portugueseHelpText(parser, QStringLiteral("ntr-web"))), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("ntr-web %s\n", NTR_VERSION);
        return 0;
    }
    if (!parser.isSet(config)) {
        std::fprintf(stderr, "Falta --config ARQUIVO.\nUse --help para ver as opções.\n");
        return 2;
    }
    try {
        // The password commands read their settings with readPasswordSettings, not with the reader
        // used for serving. If both options are given, setting wins and nothing is removed.
        if (parser.isSet(setOption))
            return setPassword(readPasswordSettings(parser.value(config)), parser.value(setOption),
                               parser.value(fromFile));
        if (parser.isSet(removeOption))
            return removePassword(readPasswordSettings(parser.value(config)),
                                  parser.value(removeOption));
        const WebSettings settings = readWebSettings(parser.value(config));
        // Set before serve builds anything, so the locale is in place when the server starts.
        setRegionalLocale(QLocale(settings.host.regionalLocale));
        return serve(settings, application);
    } catch (const Error &error) {
        // Reached from the settings readers, the password commands and the server's start alike,
        // as long as what they throw derives from Error.
        std::fprintf(stderr, "ntr-web: %s\n", qPrintable(error.message()));
        return 1;
    }
}
