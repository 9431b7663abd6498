/*
 * Tests the desktop host from its ini file up to its main window. The settings tests write small
 * files into a temporary directory, read them with readHostSettings and check values, defaults and
 * refusals; the module tests load fake libraries from the test executable's directory and count
 * entry calls through an environment variable. The window tests build MainWindow from fixed
 * settings while the fixture's RecordingHost is alive, so errors the window reports land in a list
 * the test can read. Environment variables, the application icon and the application font are
 * shared by the whole process, so a test that changes them sets its own starting value or puts the
 * old one back.
 */
#include "appserver/settings.h"
#include "host/commandline.h"
#include "host/desktophostservices.h"
#include "host/hostsession.h"
#include "host/hostsettings.h"
#include "host/mainwindow.h"
#include "host/screenmodule.h"
#include "platform/core/errors.h"
#include "platform/data/datasetholder.h"
#include "platform/report/windowsize.h"
#include "platform/ui/basereportform.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Case-sensitive substring match on a QString. The listener prints the whole text, so a failed
// check shows which message did arrive.
MATCHER_P(ContainsText, part, "")
{
    *result_listener << "text: " << arg.toStdString();
    return arg.contains(part);
}

using ntrhost::HostSettings;
using testing::Not;

// GoogleTest builds a new fixture for each test, so files written by one test are never seen by
// another.
class SettingsFile : public testing::Test
{
protected:
    // Writes the file into the temporary directory and returns its full path. A second call with
    // the same name replaces the content, so a loop can reuse one name as long as the owner may
    // still write to it.
    QString write(const QString &name,
                  const QByteArray &content,
                  QFileDevice::Permissions permissions
                  = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Set after the content is written, because a case may ask for a file that even its owner
        // can only read.
        file.setPermissions(permissions);
        return path;
    }

    // Runs the action and returns the message of the ntr::Error it throws, or a null string if it
    // finishes. A refusal that does not happen therefore fails the ContainsText check. Exceptions
    // of other types pass through and fail the test.
    QString errorOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const ntr::Error &error) {
            return error.message();
        }
        return {};
    }

    // Deletes the directory and its files when the fixture is destroyed. Relative paths in the ini
    // files are expected to resolve against it.
    QTemporaryDir m_dir;
};

// Several values differ on purpose from the defaults checked further down (filialFixa true,
// conexoes 2, driver QPSQL, locale pt_PT), so a key that was ignored would show up as a wrong
// value. The relative chave and diretorio must come back as paths beside the ini file, not below
// the working directory.
TEST_F(SettingsFile, ReadsEveryKeyAndResolvesRelativePathsFromTheFile)
{
    const QString path = write(QStringLiteral("ntr-host.ini"), R"(
[contexto]
operador=NUTRI01
filial=0001
nomeFilial=Matriz Centro
filialFixa=true
modulo=11
[servidor]
host=ntr.exemplo.local
porta=9123
chave=chave.txt
timeoutConexao=3
timeoutLeitura=45
conexoes=2
[banco]
driver=QPSQL
nome=ntr
host=db.exemplo.local
porta=5433
usuario=ntr_app
[relatorios]
diretorio=layouts
[regional]
locale=pt_PT
)");
    const HostSettings s = ntrhost::readHostSettings(path);
    EXPECT_EQ(s.operador, u"NUTRI01");
    EXPECT_EQ(s.filial, u"0001");
    EXPECT_EQ(s.nomeFilial, u"Matriz Centro");
    EXPECT_TRUE(s.filialFixa);
    EXPECT_EQ(s.modulo, 11);
    EXPECT_EQ(s.servidorHost, u"ntr.exemplo.local");
    EXPECT_EQ(s.servidorPorta, 9123);
    EXPECT_EQ(s.chaveArquivo, m_dir.filePath(QStringLiteral("chave.txt")));
    EXPECT_EQ(s.timeoutConexao, 3);
    EXPECT_EQ(s.timeoutLeitura, 45);
    EXPECT_EQ(s.conexoes, 2);
    EXPECT_EQ(s.banco.driver, u"QPSQL");
    EXPECT_EQ(s.banco.name, u"ntr") << "a server database name is no path";
    EXPECT_EQ(s.banco.host, u"db.exemplo.local");
    EXPECT_EQ(s.banco.port, 5433);
    EXPECT_EQ(s.banco.user, u"ntr_app");
    EXPECT_EQ(s.relatoriosDiretorio, m_dir.filePath(QStringLiteral("layouts")));
    EXPECT_EQ(s.regionalLocale, u"pt_PT");
}

TEST_F(SettingsFile, TheServerSettingsReachTheScreensContext)
{
    const HostSettings s = ntrhost::readHostSettings(
        write(QStringLiteral("contexto.ini"),
              "[servidor]\nhost=ntr1.local\nporta=9001\ntimeoutLeitura=12\nconexoes=3\n"));
    // The key is passed in as text of its own, since the settings hold only the path of its file.
    const ntr::HostContext context = ntrhost::hostContextOf(s, QStringLiteral("chave"));
    EXPECT_EQ(context.webURL, u"ntr1.local");
    EXPECT_EQ(context.webPort, 9001);
    EXPECT_EQ(context.readTimeoutSeconds, 12);
    EXPECT_EQ(context.serverConnections, 3);
    EXPECT_EQ(context.accessKey, u"chave");
}

// In the ini format of QSettings an unquoted comma separates list items. The host must still come
// back as one text, joined by a comma without the blank that followed it in the file.
TEST_F(SettingsFile, AListOfServersIsReadAsOneText)
{
    const HostSettings s = ntrhost::readHostSettings(
        write(QStringLiteral("servidores.ini"), "[servidor]\nhost=ntr1.local:8600, ntr2.local\n"));
    EXPECT_EQ(s.servidorHost, u"ntr1.local:8600,ntr2.local");
}

// The expected address and port come from the server's own command line parser, not from literals,
// so changing a default on one side only fails here.
TEST_F(SettingsFile, WithoutServerKeysTheHostReachesAServerStartedWithoutOptions)
{
    const HostSettings s = ntrhost::readHostSettings(
        write(QStringLiteral("vazio.ini"), "[banco]\nnome=dados/ntr.sqlite\n"));
    const ntr::appserver::ServerSettings server
        = ntr::appserver::parseCommandLine({u"ntr-appserver"_qs}).settings;
    EXPECT_EQ(s.servidorHost, server.address);
    EXPECT_EQ(s.servidorPorta, server.port);
    EXPECT_FALSE(s.filialFixa);
    EXPECT_EQ(s.modulo, 0);
    EXPECT_EQ(s.regionalLocale, u"pt_BR");
    EXPECT_EQ(s.conexoes, 4);
    EXPECT_EQ(s.banco.driver, u"QSQLITE");
    // SQLite's database name is a file, so it resolves against the ini file's directory, while the
    // QPSQL name in the first test stays "ntr".
    EXPECT_EQ(s.banco.name, m_dir.filePath(QStringLiteral("dados/ntr.sqlite")));
    // An absent key file must stay empty. Joined to the directory it would become the directory's
    // own path, and the missing setting would no longer be noticed.
    EXPECT_TRUE(s.chaveArquivo.isEmpty());
}

TEST_F(SettingsFile, RefusesValuesOutOfRangeNamingTheKey)
{
    struct Case
    {
        const char *content;
        const char *key;
    };
    // Each row breaks one rule, and the message must name section and key. Ports are tried below
    // and above their range (0 and 70000), and so are connections (0 and 17). The last row has no
    // bad number: its driver is left out and so is QSQLITE, for which a read host is refused; the
    // two rows before it name QPSQL so that only their number is wrong.
    const Case cases[] = {
        {"[contexto]\nmodulo=256\n", "contexto/modulo"},
        {"[contexto]\nmodulo=dez\n", "contexto/modulo"},
        {"[contexto]\nfilialFixa=talvez\n", "contexto/filialFixa"},
        {"[servidor]\nporta=0\n", "servidor/porta"},
        {"[servidor]\nporta=70000\n", "servidor/porta"},
        {"[servidor]\ntimeoutLeitura=-1\n", "servidor/timeoutLeitura"},
        {"[servidor]\nconexoes=0\n", "servidor/conexoes"},
        {"[servidor]\nconexoes=17\n", "servidor/conexoes"},
        {"[banco]\ndriver=QPSQL\nportaLeitura=70000\n", "banco/portaLeitura"},
        {"[banco]\ndriver=QPSQL\natrasoMaximo=-1\n", "banco/atrasoMaximo"},
        {"[banco]\nnome=ntr.sqlite\nhostLeitura=replica.local\n", "banco/hostLeitura"},
    };
    for (const Case &c : cases) {
        const QString path = write(QStringLiteral("invalido.ini"), c.content);
        EXPECT_THAT(errorOf([&] { ntrhost::readHostSettings(path); }),
                    ContainsText(QString::fromLatin1(c.key)))
            << c.content;
    }
}

TEST_F(SettingsFile, TheReadReplicaIsThePrimarysDatabaseOnItsOwnHostAndPort)
{
    // The third case leaves out portaLeitura, so the replica takes the primary's 5433; the second
    // gives 5434 and keeps it. Name, user and driver have no replica keys here and must equal the
    // primary's.
    const struct
    {
        const char *what;
        const char *keys;
        QString host; ///< empty: no replica
        int port;
    } cases[] = {
        {"none", "", QString(), 0},
        {"its own port", "hostLeitura=replica.local\nportaLeitura=5434\n", u"replica.local"_qs,
         5434},
        {"the primary's port", "hostLeitura=replica.local\n", u"replica.local"_qs, 5433},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The extra keys are appended last so that they still fall inside the [banco] section; a
        // new section header before them would hide them from it.
        const HostSettings s = ntrhost::readHostSettings(
            write(QStringLiteral("replica.ini"),
                  QByteArray("[banco]\ndriver=QPSQL\nnome=ntr\nhost=primario.local\nporta=5433\n"
                             "usuario=ntr_app\n")
                      + c.keys));
        const std::optional<ntr::DatabaseConfig> replica = ntrhost::readReplicaOf(s);
        // Stops the test when a replica is missing or unexpected, so the optional is read below
        // only when it holds a value.
        ASSERT_EQ(replica.has_value(), !c.host.isEmpty());
        if (!replica)
            continue;
        EXPECT_EQ(replica->host, c.host);
        EXPECT_EQ(replica->port, c.port);
        EXPECT_EQ(replica->name, u"ntr");
        EXPECT_EQ(replica->user, u"ntr_app");
        EXPECT_EQ(replica->driver, u"QPSQL");
    }
}

TEST_F(SettingsFile, AMissingFileIsNamed)
{
    const QString path = m_dir.filePath(QStringLiteral("nao-existe.ini"));
    EXPECT_THAT(errorOf([&] { ntrhost::readHostSettings(path); }), ContainsText(path));
}

// Any group or other permission refuses the file, even write without read, as the last case shows.
// The refusal must give the chmod remedy and must not repeat the key, since error messages are
// shown on screen.
TEST_F(SettingsFile, AccessKeyFileMustBeReadableOnlyByItsOwner)
{
    using P = QFileDevice;
    struct Case
    {
        const char *name;
        QFileDevice::Permissions permissions;
        bool accepted;
    };
    const Case cases[] = {
        {"dono leitura e escrita", P::ReadOwner | P::WriteOwner, true},
        {"dono só leitura", P::ReadOwner, true},
        {"grupo lê", P::ReadOwner | P::ReadGroup, false},
        {"outros leem", P::ReadOwner | P::ReadOther, false},
        {"grupo escreve", P::ReadOwner | P::WriteGroup, false},
    };
    // Written with a line end but expected without one, so reading has to strip it.
    const QByteArray key = "5f0c1d2e3a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9a0b1c2d3e4f";
    for (const Case &c : cases) {
        const QString path = write(QStringLiteral("chave"), key + "\n", c.permissions);
        // The comparison inside the action runs only if the key is returned. For a refused file
        // the exception skips it and the checks below decide.
        const QString error = errorOf(
            [&] { EXPECT_EQ(ntrhost::readAccessKey(path), QString::fromLatin1(key)) << c.name; });
        if (c.accepted) {
            EXPECT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
        } else {
            EXPECT_THAT(error, ContainsText(u"chmod 600"_qs)) << c.name;
            EXPECT_THAT(error, Not(ContainsText(QString::fromLatin1(key)))) << c.name;
        }
        // The next case writes the same name, and a file left readable only would refuse to open
        // for writing, so this one is made writable again and removed.
        QFile(path).setPermissions(P::ReadOwner | P::WriteOwner);
        QFile::remove(path);
    }
}

// Four different refusals: no path set, which names the ini key to fill in; no such file; only
// blanks; and a key that is too short. The blank file must be reported as empty and not as short,
// so the text has to be trimmed before its length is judged.
TEST_F(SettingsFile, AccessKeyFileMustExistAndHoldAKey)
{
    EXPECT_THAT(errorOf([] { ntrhost::readAccessKey(QString()); }),
                ContainsText(u"servidor/chave"_qs));
    const QString missing = m_dir.filePath(QStringLiteral("sem-chave"));
    EXPECT_THAT(errorOf([&] { ntrhost::readAccessKey(missing); }),
                ContainsText(u"não foi encontrado"_qs));
    const QString blank = write(QStringLiteral("em-branco"), " \n");
    EXPECT_THAT(errorOf([&] { ntrhost::readAccessKey(blank); }), ContainsText(u"está vazio"_qs));
    const QString tiny = write(QStringLiteral("curta"), "x\n");
    EXPECT_THAT(errorOf([&] { ntrhost::readAccessKey(tiny); }), ContainsText(u"curta demais"_qs));
}

// The variable is set to a known directory because the default path is built from it:
// /tmp/cfg-teste gives /tmp/cfg-teste/ntr/ntr-host.ini. Only the path is computed, so neither file
// has to exist. The old value goes back before the explicit --config is tried.
TEST(CommandLine, TakesTheConfigFileOrTheXdgDefault)
{
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg-teste");
    const auto defaulted = ntrhost::parseCommandLine({u"ntr-host"_qs});
    EXPECT_EQ(defaulted.configPath, u"/tmp/cfg-teste/ntr/ntr-host.ini");
    EXPECT_TRUE(defaulted.error.isEmpty());
    EXPECT_FALSE(defaulted.helpRequested);
    qputenv("XDG_CONFIG_HOME", savedXdg);

    const auto given
        = ntrhost::parseCommandLine({u"ntr-host"_qs, u"--config"_qs, u"/etc/ntr.ini"_qs});
    EXPECT_EQ(given.configPath, u"/etc/ntr.ini");
}

// parseCommandLine reports through its result and does not end the process, so help, an unknown
// option, an option without its value and a stray argument can all be tried in one run.
TEST(CommandLine, HelpListsTheOptionsAndUnknownOptionsAreRefused)
{
    const auto help = ntrhost::parseCommandLine({u"ntr-host"_qs, u"--help"_qs});
    EXPECT_TRUE(help.helpRequested);
    EXPECT_THAT(help.helpText, ContainsText(u"--config"_qs));

    const auto unknown = ntrhost::parseCommandLine({u"ntr-host"_qs, u"--nada"_qs});
    EXPECT_THAT(unknown.error, ContainsText(u"Opção desconhecida: nada"_qs));
    const auto missingValue = ntrhost::parseCommandLine({u"ntr-host"_qs, u"--config"_qs});
    EXPECT_FALSE(missingValue.error.isEmpty());
    const auto stray = ntrhost::parseCommandLine({u"ntr-host"_qs, u"extra"_qs});
    EXPECT_THAT(stray.error, ContainsText(u"extra"_qs));
}

// The empty directory comes first in the search list, so the modules are found only if the search
// goes on to the next one. A module that cannot be found must name the places searched.
TEST(ScreenModule, LoadsTheLibraryAndCallsItsEntryOrSaysWhatIsMissing)
{
    const QTemporaryDir empty;
    const QString bin = QCoreApplication::applicationDirPath();
    struct Case
    {
        const char *baseName;
        const char *entry;
        const char *error; ///< a part of the message; nullptr when the call succeeds
    };
    // The first library exports IniProc and the second only another function. The third is refused
    // for its version, which is read from the plugin metadata. NTR_VERSION is a string literal
    // joined to the text at compile time, so the row follows the build's version.
    const Case cases[] = {
        {"tstmodule_withentry", "IniProc", nullptr},
        {"tstmodule_noentry", "IniProc", "não tem a entrada IniProc"},
        {"tstmodule_oldversion", "IniProc",
         "é da versão 0.9, mas este NTR é da versão " NTR_VERSION},
        {"tstmodule_ausente", "IniProc", "libtstmodule_ausente.so) não foi encontrado"},
    };
    for (const Case &c : cases) {
        // IniProc adds one to this variable in the same process. Without the reset, the 1 left by
        // the first case would make the refused modules look as if they had been called.
        qputenv("NTR_FAKE_INIPROC_CALLS", "0");
        ntrhost::ScreenModule module(QString::fromLatin1(c.baseName), {empty.path(), bin});
        QString error;
        try {
            module.call(c.entry);
        } catch (const ntr::Error &e) {
            error = e.message();
        }
        if (c.error) {
            EXPECT_THAT(error, ContainsText(QString::fromUtf8(c.error))) << c.baseName;
            if (std::string_view(c.baseName) == "tstmodule_ausente") {
                EXPECT_THAT(error, ContainsText(empty.path())) << "names where it looked";
            }
            // Still 0, so a refused module has not run its entry before the error was raised.
            EXPECT_EQ(qEnvironmentVariableIntValue("NTR_FAKE_INIPROC_CALLS"), 0);
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(qEnvironmentVariableIntValue("NTR_FAKE_INIPROC_CALLS"), 1);
        }
    }
}

// The order matters: a module beside the executable wins over one of the same name elsewhere. At
// least one more directory must follow it.
TEST(ScreenModule, SearchesBesideTheExecutableFirst)
{
    const QStringList directories = ntrhost::ScreenModule::defaultSearchDirectories();
    ASSERT_FALSE(directories.isEmpty());
    EXPECT_EQ(directories.constFirst(), QCoreApplication::applicationDirPath());
    EXPECT_GE(directories.size(), 2);
}

class HostMainWindow : public testing::Test
{
protected:
    // Sets only what the window title shows; the other settings keep the defaults of HostSettings.
    HostSettings settings()
    {
        HostSettings s;
        s.operador = QStringLiteral("NUTRI01");
        s.filial = QStringLiteral("0001");
        s.nomeFilial = QStringLiteral("Matriz");
        return s;
    }
    // Installed as the host services for as long as it lives. As a fixture member it exists before
    // a test creates its window and is destroyed after that window is gone.
    ntr::test::RecordingHost m_host;
};

TEST_F(HostMainWindow, TitleNamesOperatorAndBranch)
{
    ntrhost::MainWindow window(settings());
    EXPECT_EQ(window.windowTitle(), u"NTR — Operador NUTRI01 — Filial 0001 Matriz");
    EXPECT_TRUE(qobject_cast<QMdiArea *>(window.centralWidget()));
}

TEST_F(HostMainWindow, FitsItsScreenWithItsFrame)
{
    ntrhost::MainWindow window(settings());
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    // A window manager's frame: borders and a title bar.
    EXPECT_LE(window.width() + 16, room.width());
    EXPECT_LE(window.height() + 48, room.height());
    // A window cannot shrink below its minimum hint, so this holds the hint to 720 pixels, leaving
    // 48 for the frame on a screen 768 high, whatever screen the test runs on.
    EXPECT_LE(window.minimumSizeHint().height() + 48, 768);
}

TEST(DialogSize, ADialogOpensWithinItsScreenWithItsFrame)
{
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    QDialog large;
    // Starts 400 by 300 pixels larger than the room available, so both sides have to shrink, and
    // by enough to leave space for the frame as well.
    large.resize(room + QSize(400, 300));
    ntr::fitToScreen(&large);
    EXPECT_LE(large.width() + 16, room.width());
    EXPECT_LE(large.height() + 48, room.height());

    QDialog small;
    small.resize(300, 200);
    ntr::fitToScreen(&small);
    EXPECT_EQ(small.size(), QSize(300, 200)) << "a dialog that fits keeps its size";
}

TEST_F(HostMainWindow, WindowsCarryTheApplicationsIconAndDialogsTheScreensFontFamily)
{
    const QIcon qtIcon = QApplication::windowIcon();
    const QFont qtFont = QApplication::font();
    // Icon and font belong to the whole application. The guard is set up before they change, so
    // they are restored even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] {
        QApplication::setWindowIcon(qtIcon);
        QApplication::setFont(qtFont);
    });
    ntrhost::applyDesktopLook();
    // QIcon has no comparison, so the icons are compared as images rendered at 32 by 32.
    const QImage icon = QApplication::windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(icon.isNull()) << "the SVG icon is readable";
    EXPECT_NE(icon, qtIcon.pixmap(32, 32).toImage());

    ntrhost::MainWindow window(settings());
    QMdiSubWindow *screen = window.mdiArea()->addSubWindow(new QWidget);
    EXPECT_EQ(screen->windowIcon().pixmap(32, 32).toImage(), icon);

    QFont screenFont;
    screenFont.setFamilies(ntr::reportScreenFontFamilies());
    QMessageBox box;
    QFileDialog files;
    // QFontInfo gives the family actually used on this machine. Comparing the requested names
    // would fail wherever the first family in the list is not installed.
    for (QWidget *dialog : std::initializer_list<QWidget *>{&box, &files})
        EXPECT_EQ(QFontInfo(dialog->font()).family(), QFontInfo(screenFont).family());
}

// The line may break between words, never inside "dd/mm/aaaa".
TEST(ErrorMessageBox, KeepsAWordWithSlashesOnOneLine)
{
    const QString text = u"Data inválida: 31/02/2026. Informe uma data existente no formato "
                         u"dd/mm/aaaa."_qs;
    // The box may add word joiners (U+2060), which are invisible and forbid a line break where
    // they stand. Taking them out must give back the text exactly.
    const std::unique_ptr<QMessageBox> box = ntrhost::errorMessageBox(nullptr, text);
    const QString shown = box->text();
    EXPECT_EQ(QString(shown).remove(QChar(0x2060)), text) << "the words as written";
    // Finds the date pattern in the text with joiners, which works only while none stands between
    // "dd" and its slash or inside "aaaa". The 4 moves the end past the last letter.
    const qsizetype start = shown.indexOf(u"dd/");
    const qsizetype end = shown.indexOf(u"aaaa") + 4;
    ASSERT_GT(start, 0);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, shown);
    // Starts one past the beginning, since a break before "dd" is allowed and is checked
    // separately below.
    for (qsizetype at = start + 1; at < end; ++at) {
        lines.setPosition(at);
        EXPECT_FALSE(lines.isAtBoundary()) << at - start;
    }
    lines.setPosition(start);
    EXPECT_TRUE(lines.isAtBoundary()) << "the line still breaks between words";
}

// findChild matches the object name, so both the holder and its data set must carry the name, and
// filterDataSet must return that same data set and not a second one.
TEST_F(HostMainWindow, OwnsTheFilterDataSetFindableByName)
{
    ntrhost::MainWindow window(settings());
    auto *holder = window.findChild<ntr::DataSetHolder *>(QStringLiteral("cdsFiltro"));
    ASSERT_TRUE(holder);
    EXPECT_EQ(&holder->dataSet(), &window.filterDataSet());
    EXPECT_EQ(holder->dataSet().name(), u"cdsFiltro");
}

TEST_F(HostMainWindow, MenuEntryOpensTheScreenAndShowsItsErrorOnce)
{
    ntrhost::MainWindow window(settings());
    auto *action = window.findChild<QAction *>(QStringLiteral("actFichaPaciente"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), u"&Ficha de Paciente");

    int opened = 0;
    window.setFichaPacienteOpener([&] { ++opened; });
    action->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(m_host.errors.isEmpty());

    // Replaces the first opener. The window has to catch the error itself, because Qt does not
    // support exceptions leaving a slot, and pass it to the host. Comparing the whole list proves
    // it was shown just once.
    window.setFichaPacienteOpener([] { throw ntr::Error(QStringLiteral("módulo ausente")); });
    action->trigger();
    EXPECT_EQ(m_host.errors, QStringList{u"módulo ausente"_qs});
}

// Each key gets a screen of its own, since the previous one is gone by then. The window must be
// active first, because shortcuts are not matched in an inactive window.
TEST_F(HostMainWindow, CtrlF4ClosesTheActiveScreenAsCtrlWDoes)
{
    ntrhost::MainWindow window(settings());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_F4, Qt::CTRL | Qt::Key_W}) {
        auto *field = new QLineEdit;
        // Becomes null once the sub-window is deleted, which is how the test sees that the key
        // closed it.
        QPointer<QMdiSubWindow> screen = window.mdiArea()->addSubWindow(field);
        screen->setAttribute(Qt::WA_DeleteOnClose);
        screen->show();
        window.mdiArea()->setActiveSubWindow(screen);
        field->setFocus();
        QTest::keyClick(field, key.key(), key.keyboardModifiers());
        // Closing only schedules the deletion. No event loop runs here to carry it out, so the
        // pending deletions are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(screen.isNull()) << QKeySequence(key).toString().toStdString();
    }
}

struct WordingCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    QString given;
    QString shown;
};

class OwnMessages : public testing::TestWithParam<WordingCase>
{
};

TEST_P(OwnMessages, SayWhatToDoNextAndLeaveTheScreensTextsAsTheyAre)
{
    EXPECT_EQ(ntrhost::withNextStep(GetParam().given), GetParam().shown);
}

// The refused connection and the timeout open with the same words, yet only the first gains
// advice, so the opening alone must not decide. A server that accepted the connection but was slow
// is running, and the advice to check that it is would mislead.
INSTANTIATE_TEST_SUITE_P(
    Host,
    OwnMessages,
    testing::Values(
        WordingCase{"ConnectionRefused",
                    u"Não foi possível conectar ao servidor de aplicação em 127.0.0.1:8600 "
                    u"(GetTipoLaudo): conexão recusada."_qs,
                    u"Não foi possível conectar ao servidor de aplicação em 127.0.0.1:8600 "
                    u"(GetTipoLaudo): conexão recusada. Verifique se o serviço ntr-appserver "
                    u"está em execução ou fale com o administrador."_qs},
        WordingCase{"ScreenMessage", u"Paciente não cadastrado."_qs,
                    u"Paciente não cadastrado."_qs},
        WordingCase{"ReadTimeOut",
                    u"Não foi possível conectar ao servidor de aplicação em 127.0.0.1:8600 "
                    u"(GetDados): o servidor não respondeu no tempo limite ou encerrou a "
                    u"conexão."_qs,
                    u"Não foi possível conectar ao servidor de aplicação em 127.0.0.1:8600 "
                    u"(GetDados): o servidor não respondeu no tempo limite ou encerrou a "
                    u"conexão."_qs}),
    [](const auto &info) { return std::string(info.param.name); });

// A letter both the menu bar and a screen's command answer would do neither.
TEST_F(HostMainWindow, TheMenuBarLeavesTheScreensMnemonicsToThem)
{
    ntrhost::MainWindow window(settings());
    ntr::TfrmDadosGerRel *screen
        = ntr::TfrmDadosGerRel::create<ntr::TfrmDadosGerRel>(window.mdiArea());
    // Gives the letter after the first marker in lower case, so "&Ficha de Paciente" gives f, or a
    // null character when there is none.
    const auto letterOf = [](const QString &caption) {
        const qsizetype marker = caption.indexOf(u'&');
        return marker >= 0 && marker + 1 < caption.size() ? caption.at(marker + 1).toLower()
                                                          : QChar();
    };
    QSet<QChar> screens;
    for (QAbstractButton *command : screen->panMenu->findChildren<QAbstractButton *>())
        screens.insert(letterOf(command->text()));
    // Makes sure the buttons were found and their letters read. With an empty set the loop below
    // would pass without checking anything.
    ASSERT_TRUE(screens.contains(u'r')) << "Editar Relatório";
    for (QAction *menu : window.menuBar()->actions()) {
        const QChar letter = letterOf(menu->text());
        // The null test comes first because buttons without a marker put a null character into the
        // set, and a menu without a letter would otherwise count as a clash.
        EXPECT_TRUE(letter.isNull() || !screens.contains(letter)) << qPrintable(menu->text());
    }
}

} // namespace
