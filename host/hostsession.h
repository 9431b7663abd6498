#pragma once

#include "host/desktophostservices.h"
#include "host/mainwindow.h"
#include "host/screenmodule.h"

#include <QLocale>
#include <QString>

#include <memory>

namespace ntr {
class TdtmDBGeral;
}

namespace ntrhost {

/**
 * One run of the host: settings, host services, the shared database module, the screen module
 * and the main window, installed for the platform while the session lives. Nothing here
 * reaches the application server, so the host starts whether or not the server is up; a
 * database that cannot be opened is reported in the status bar and by the queries that need it.
 */
class HostSession
{
public:
    /** Reads configPath; throws ntr::Error for settings or an access key file that must be refused.
     */
    explicit HostSession(const QString &configPath);
    ~HostSession();
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    MainWindow &mainWindow() { return *m_mainWindow; }
    DesktopHostServices &services() { return *m_services; }
    /** Why the database is not available; empty when it is. */
    const QString &databaseError() const { return m_databaseError; }

private:
    void openDatabase(const HostSettings &settings);

    std::unique_ptr<DesktopHostServices> m_services;
    std::unique_ptr<ntr::TdtmDBGeral> m_database;
    QString m_databaseError;
    ScreenModule m_fichaPaciente;
    std::unique_ptr<MainWindow> m_mainWindow;
};

/** The settings' locale (regional/locale); throws ntr::Error for one that is not known. */
QLocale regionalLocaleFrom(const HostSettings &settings);

/** What every run of the host starts from: its settings and the operator's access key. */
struct HostStart
{
    HostSettings settings;
    QString accessKey;
};

/**
 * Reads the settings at configPath (the reports folder defaulted to the installed one) and the
 * operator's key, and installs the settings' regional locale. Throws ntr::Error.
 */
HostStart startHost(const QString &configPath);

/**
 * What stops the configured SQLite file from being opened, or an empty text: a file that is not
 * there would be created empty, so a mistyped path must read as a missing database.
 */
QString missingDatabaseFile(const HostSettings &settings);

/** The installed layouts beside the program, else the build tree's (bin/../reports). */
QString defaultReportsDirectory();

/** Qt's own dialogs and buttons in Portuguese (qtbase_pt_BR.qm), when the file is installed. */
void installPortugueseTranslations();

/**
 * The application's own look on the desktop: its icon on every window (the screens' child
 * windows included) and the report screens' font family in every dialog.
 */
void applyDesktopLook();

/** The whole program: the command line, then one session in the event loop. */
int runHost(int argc, char **argv);

} // namespace ntrhost
