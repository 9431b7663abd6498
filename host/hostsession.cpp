/*
 * Starts the program and holds one desktop session together. runHost parses the arguments, creates
 * the QApplication and then a HostSession, whose constructor reads the settings, installs the host
 * services, opens the database and builds the main window in that order. Bad settings or a bad key
 * end the run with an ntr::Error, while a database failure is kept as text and the window still
 * opens. The destructor takes the pieces down in an order that keeps the services and database
 * alive until the window is gone.
 */
#include "host/hostsession.h"

#include "host/commandline.h"
#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/db/dtmdbgeral.h"
#include "platform/hostapi/installpaths.h"
#include "platform/ui/basereportform.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStatusBar>
#include <QTranslator>

#include <cstdio>

namespace ntrhost {

QLocale regionalLocaleFrom(const HostSettings &settings)
{
    const QLocale locale(settings.regionalLocale);
    // QLocale answers an unknown name with the C locale instead of failing, so getting C for
    // anything but a literal "C" means the name was not recognised.
    if (locale.language() == QLocale::C && settings.regionalLocale != u"C")
        throw ntr::Error(QStringLiteral("Configuração inválida: a localidade \"%1\" "
                                        "(regional/locale) não é conhecida.")
                             .arg(settings.regionalLocale));
    return locale;
}

/** The installed layouts beside the program, else the build tree's (bin/../reports). */
QString defaultReportsDirectory()
{
    const QString installed = ntr::installedPath(QStringLiteral(NTR_RELATIVE_REPORTS_DIR));
    const QString buildTree = ntr::installedPath(QStringLiteral("../reports"));
    // The build tree is chosen only when it exists and the installed folder does not; with neither
    // present, the installed path is returned.
    return QFileInfo(installed).isDir() || !QFileInfo(buildTree).isDir() ? installed : buildTree;
}

HostStart startHost(const QString &configPath)
{
    HostSettings settings = readHostSettings(configPath);
    const QLocale locale = regionalLocaleFrom(settings);
    QString accessKey = readAccessKey(settings.chaveArquivo);
    if (settings.relatoriosDiretorio.isEmpty())
        settings.relatoriosDiretorio = defaultReportsDirectory();
    // The process-wide locale is set last, after the steps above that can throw, so a refused
    // configuration leaves it unchanged.
    ntr::setRegionalLocale(locale);
    return {std::move(settings), std::move(accessKey)};
}

QString missingDatabaseFile(const HostSettings &settings)
{
    // Only SQLite names a local file to look for; other drivers pass here and report their faults
    // when the connection is opened. A directory at the path counts as missing too.
    if (settings.banco.driver != u"QSQLITE" || QFileInfo(settings.banco.name).isFile())
        return {};
    return settings.banco.name.isEmpty()
               ? QStringLiteral("O banco de dados não foi configurado (banco/nome).")
               : QStringLiteral("O banco de dados %1 não foi encontrado.").arg(settings.banco.name);
}

HostSession::HostSession(const QString &configPath)
    : m_fichaPaciente(QStringLiteral("ntr60000"), ScreenModule::defaultSearchDirectories())
{
    HostStart start = startHost(configPath);
    const HostSettings &settings = start.settings;
    m_services = std::make_unique<DesktopHostServices>(settings, std::move(start.accessKey));
    // Installed before the database and the main window are created, so that both can already
    // reach the services.
    ntr::installHostServices(m_services.get());
    openDatabase(settings);

    m_mainWindow = std::make_unique<MainWindow>(settings);
    m_services->setMainWindow(m_mainWindow.get());
    // The lambda keeps a bare pointer to this session, which holds because the destructor destroys
    // the window before the other members.
    m_mainWindow->setFichaPacienteOpener([this] { m_fichaPaciente.call("IniProc"); });
    if (!m_databaseError.isEmpty())
        m_mainWindow->statusBar()->showMessage(m_databaseError);
}

HostSession::~HostSession()
{
    // The screens go with the main window, before the services and the database they use.
    m_mainWindow.reset();
    // The global pointer is cleared before the object behind it is destroyed, so it never dangles;
    // the services are uninstalled in the same way while m_services still owns them.
    ntr::setDtmDBGeral(nullptr);
    m_database.reset();
    ntr::installHostServices(nullptr);
}

void HostSession::openDatabase(const HostSettings &settings)
{
    m_databaseError = missingDatabaseFile(settings);
    if (!m_databaseError.isEmpty())
        return;
    try {
        m_database = std::make_unique<ntr::TdtmDBGeral>(settings.banco);
        ntr::setDtmDBGeral(m_database.get());
    } catch (const ntr::Error &error) {
        // The failure is stored rather than passed on, so the constructor goes on and shows it in
        // the status bar.
        m_databaseError = error.message();
    }
}

void installPortugueseTranslations()
{
    // Static because installTranslator keeps only a pointer: the translator has to outlive this
    // function.
    static QTranslator translator;
    if (translator.load(QStringLiteral("qtbase_pt_BR"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
}

void applyDesktopLook()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ntr-host.svg")));
    QFont font = QApplication::font();
    font.setFamilies(ntr::reportScreenFontFamilies());
    QApplication::setFont(font);
}

int runHost(int argc, char **argv)
{
    QStringList arguments;
    // Copied before QApplication is constructed, since it may remove the arguments it recognises
    // from argv.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "%s\nUse --help para ver as opções.\n", qPrintable(line.error));
        return 2;
    }
    if (line.helpRequested) {
        std::fputs(qPrintable(line.helpText), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ntr-host"));
    installPortugueseTranslations();
    applyDesktopLook();
    try {
        // Declared inside the try, after the application, so the session's widgets are destroyed
        // while the QApplication still exists, and the handler below can still show a message box.
        HostSession session(line.configPath);
        session.mainWindow().show();
        return QApplication::exec();
    } catch (const ntr::Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        QMessageBox::critical(nullptr, QStringLiteral("NTR"), error.message());
        return 1;
    }
}

} // namespace ntrhost
