/*
 * Opens the patient sheet screen inside a host window and checks what a user meets there: opening,
 * activation, captions, fonts, focus, spoken names, messages and help. Every test gets a new Shell
 * fixture joining an SQLite file, a scripted server and a recording host; the test calls open()
 * and then inspects the screen's widgets or the recorded calls and messages. Context values must
 * be set before open() if the first activation is to see them. The flags boStCriado and boPrimVez
 * live outside the fixture, and the database is reached through a global pointer that the fixture
 * sets and clears.
 */
#include "ntr60000/shell/moduleentry.h"
#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/db/dtmdbgeral.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/dateeditplus.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"
#include "tests/support/screenwindow.h"
#include "tests/support/scriptedserver.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// The empty description lets gMock build one from the matcher's name and its parameter.
MATCHER_P(ContainsText, part, "")
{
    *result_listener << "text: " << arg.toStdString();
    // The match is a case-sensitive substring search, so the text around the part may change
    // freely.
    return arg.contains(part);
}

using ntr::test::RecordingHost;
using ntr::test::ScriptedServer;
using ntr60000::TfrmFichEtiq;

/** Answers GetTipoLaudo with two report types. */
void scriptReportTypes(ScriptedServer &server)
{
    // The handler ignores its arguments and builds a new packet per call, so reloading gives the
    // same two records however often a test activates the screen.
    server.on(QStringLiteral("GetTipoLaudo"), [](const QJsonArray &) {
        const ntr::FieldDefs fields{ntr::FieldDef::text(u"IDMARCADO"_qs, 1),
                                    ntr::FieldDef::text(u"CDTIPOLAUDO"_qs, 3),
                                    ntr::FieldDef::text(u"NMTIPOLAUDO"_qs, 30)};
        return ScriptedServer::reply(
            ScriptedServer::packet(fields, {{QString(), u"001"_qs, u"Anamnese"_qs},
                                            {QString(), u"002"_qs, u"Retorno"_qs}}));
    });
}

/** The host's database as far as the branch exit reads it: branch 0001, open to NUTRI01. */
class HostDatabase
{
public:
    // Opens the SQLite file in the temporary directory, fills it, and only then publishes the
    // database, so a reader of the global pointer finds the tables complete.
    HostDatabase()
        : m_database(ntr::DatabaseConfig::sqliteFile(m_dir.filePath(u"host.sqlite"_qs)),
                     u"tst_shell"_qs)
    {
        QSqlQuery query(m_database.adcGeral());
        // The operator's right to the branch is the OPERFILI row; its '0001' must match the FILIAL
        // key, or the two tables no longer describe one branch open to NUTRI01.
        for (const char *statement :
             {"CREATE TABLE FILIAL (CDFILIAL TEXT PRIMARY KEY, NMFILIAL TEXT)",
              "CREATE TABLE OPERFILI (CDOPERADOR TEXT, CDFILIAL TEXT)",
              "INSERT INTO FILIAL VALUES ('0001', 'Matriz')",
              "INSERT INTO OPERFILI VALUES ('NUTRI01', '0001')"})
            query.exec(QString::fromLatin1(statement));
        ntr::setDtmDBGeral(&m_database);
    }
    // The destructor body runs before the members are destroyed, so the global pointer is cleared
    // while the database still exists and never dangles between tests.
    ~HostDatabase() { ntr::setDtmDBGeral(nullptr); }

private:
    // Declared before the database because its path is needed to construct it; destruction runs
    // the other way, so the database goes before its directory is removed.
    QTemporaryDir m_dir;
    ntr::TdtmDBGeral m_database;
};

// Shared set-up for the tests: it points the host's context at the scripted server but leaves
// opening the screen to each test, which can alter the context first.
class Shell : public testing::Test
{
protected:
    void SetUp() override
    {
        // The answer is scripted before any screen can open, since the first activation already
        // asks for the report types.
        scriptReportTypes(m_server);
        m_host.context.webPort = m_server.port();
        m_host.context.accessKey = m_server.accessKey();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // visible window.
        ASSERT_TRUE(m_window.show());
    }

    TfrmFichEtiq *open() { return m_window.open(); }
    void closeScreen() { m_window.close(); }

    int callsOf(const QString &method) const
    {
        // Each comparison adds 0 or 1, so the sum is the number of recorded calls with that method
        // name; other methods are passed over.
        int count = 0;
        for (const ntr::test::RecordedCall &call : m_server.calls())
            count += call.method == method;
        return count;
    }

    /** Activates another child window of the host, then the screen again. */
    void switchAwayAndBack(TfrmFichEtiq *screen)
    {
        // The extra child window stays in the area after the call, so a test that counts child
        // windows has to allow for one more per switch.
        QMdiSubWindow *other = m_window.area()->addSubWindow(new QWidget);
        other->show();
        m_window.area()->setActiveSubWindow(other);
        // This is the step that gives the screen its new activation; without the other window in
        // between it would already be active and nothing would change.
        m_window.area()->setActiveSubWindow(screen->subWindow());
    }

    // Members are destroyed from last to first, so the window goes before the host, the server and
    // the database. Keep m_window last: it is built from m_host.
    HostDatabase m_database;
    ScriptedServer m_server;
    RecordingHost m_host;
    ntr60000::test::ScreenWindow m_window{m_host};
};

// A second open() must find the existing screen through the module's state. The same pointer, a
// single child window and a single show/hide pair together show that no second screen was built
// and the connecting work was not repeated.
TEST_F(Shell, IniProcTwiceGivesOneScreenAndRestoresAMinimizedOne)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(boStCriado);
    EXPECT_FALSE(boPrimVez);
    screen->subWindow()->showMinimized();
    // Asserted first, because the later check for a restored window would prove nothing if
    // minimizing had not taken effect.
    ASSERT_TRUE(screen->subWindow()->isMinimized());

    EXPECT_EQ(open(), screen);
    EXPECT_FALSE(screen->subWindow()->isMinimized());
    EXPECT_TRUE(screen->subWindow()->isVisible());
    EXPECT_EQ(m_window.area()->subWindowList().size(), 1);
    EXPECT_EQ(m_host.busyEvents, (QStringList{u"show:0"_qs, u"hide"_qs}));
    EXPECT_TRUE(m_host.errors.isEmpty()) << m_host.errors.join(u'\n').toStdString();
}

// Tells the work of the first activation from that of later ones: the busy indicator appears once,
// while the report types are fetched on every activation.
TEST_F(Shell, EveryActivationReloadsTheReportTypesOverTheSameConnection)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(callsOf(u"GetTipoLaudo"_qs), 1);
    EXPECT_EQ(screen->cdsTipoLaudo.recordCount(), 2);

    // Host and port are read when connecting only: the kept connection still reaches the
    // server after the context has moved.
    m_host.context.webPort = ScriptedServer::closedPort();
    switchAwayAndBack(screen);
    switchAwayAndBack(screen);
    // One call comes from opening and one from each of the two switches, 1 + 1 + 1 = 3.
    EXPECT_EQ(callsOf(u"GetTipoLaudo"_qs), 3);
    const auto calls = m_server.calls();
    // The port is compared call by call with that of the first; a reconnect would normally arrive
    // from a different client port.
    for (const auto &call : calls)
        EXPECT_EQ(call.remotePort, calls.constFirst().remotePort)
            << "not one kept-alive connection";
    EXPECT_EQ(m_host.busyEvents, (QStringList{u"show:0"_qs, u"hide"_qs}));
    EXPECT_TRUE(m_host.errors.isEmpty()) << m_host.errors.join(u'\n').toStdString();
}

// Closing has to reset the module's state as well as free the window; otherwise the next open()
// would be treated as a return to a screen that is gone.
TEST_F(Shell, ClosingAndOpeningAgainGivesAFreshScreen)
{
    // QPointer turns null when the object is destroyed, so the check after closing never touches
    // freed memory.
    QPointer<TfrmFichEtiq> first = open();
    ASSERT_TRUE(first);
    closeScreen();
    EXPECT_FALSE(boStCriado);
    EXPECT_TRUE(first.isNull()) << "the framework frees the window after close";
    EXPECT_TRUE(m_window.area()->subWindowList().isEmpty());

    // The new screen connects again, so it reads the context anew.
    ScriptedServer moved(m_server.accessKey());
    // The second server takes over the first one's access key, so the port is the only context
    // value that has to change.
    scriptReportTypes(moved);
    m_host.context.webPort = moved.port();
    TfrmFichEtiq *second = open();
    ASSERT_TRUE(second);
    EXPECT_TRUE(boStCriado);
    // The old server still holds just the call from the first screen, which shows that the second
    // one did not reuse the old connection.
    EXPECT_EQ(callsOf(u"GetTipoLaudo"_qs), 1);
    ASSERT_EQ(moved.calls().size(), 1);
    EXPECT_EQ(moved.calls().constFirst().method, u"GetTipoLaudo");
    EXPECT_TRUE(second->listaTipoLaudo().isEmpty());
    EXPECT_TRUE(second->listaMetodo().isEmpty());
    EXPECT_TRUE(second->listaExame().isEmpty());
    // Two full show/hide pairs: unlike a switch of windows, a new screen goes through the
    // first-activation work again.
    EXPECT_EQ(m_host.busyEvents, (QStringList{u"show:0"_qs, u"hide"_qs, u"show:0"_qs, u"hide"_qs}));
}

// Covers the error path of the first activation: the indicator must be hidden although connecting
// failed, and the later reload must not report the same failure again.
TEST_F(Shell, AFailingConnectionHidesTheBusyIndicatorAndShowsTheErrorOnce)
{
    m_host.context.webPort = ntr::test::ScriptedServer::closedPort();
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen) << "the screen opens; only its connection fails";
    EXPECT_FALSE(m_host.busyVisible());
    EXPECT_EQ(m_host.busyEvents, (QStringList{u"show:0"_qs, u"hide"_qs}));
    ASSERT_EQ(m_host.errors.size(), 1) << m_host.errors.join(u'\n').toStdString();
    EXPECT_THAT(m_host.errors.constFirst(), ContainsText(u"127.0.0.1"_qs));
    // The first activation counts as done even though it failed, which is why the next one below
    // leaves the busy indicator alone.
    EXPECT_FALSE(boPrimVez);

    // The next activation does not retry the first-activation work; it reloads the report
    // types, which reconnects now that the server is there.
    m_host.context.webPort = m_server.port();
    switchAwayAndBack(screen);
    // Still the one show/hide pair from opening, so the reconnect took place without the
    // indicator.
    EXPECT_EQ(m_host.busyEvents.size(), 2);
    // The server's first call: the attempt made while opening went to the closed port and was
    // never recorded here.
    EXPECT_EQ(callsOf(u"GetTipoLaudo"_qs), 1);
    EXPECT_EQ(m_host.errors.size(), 1);
}

struct BranchCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char *name;
    bool moduFili;
    bool branchEnabled;
};

// Adds the parameter to the Shell fixture, so SetUp has already run when the test body changes the
// context and opens the screen.
class FixedBranch : public Shell, public testing::WithParamInterface<BranchCase>
{
};

// The enabled state is settled at the first activation and has to survive later changes of the
// context.
TEST_P(FixedBranch, DecidesWhetherTheBranchControlsAreEnabled)
{
    m_host.context.moduFili = GetParam().moduFili;
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    // Round 0 checks the state after opening. The flag is then inverted and the screen activated
    // again, so round 1 would fail if the flag were read anew.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(screen->lblFilial->isEnabled(), GetParam().branchEnabled) << round;
        EXPECT_EQ(screen->medCdFilial->isEnabled(), GetParam().branchEnabled) << round;
        EXPECT_EQ(screen->btpFilial->isEnabled(), GetParam().branchEnabled) << round;
        m_host.context.moduFili = !GetParam().moduFili; // read at the first activation only
        switchAwayAndBack(screen);
    }
}

// The two cases are opposites: moduFili true gives disabled branch controls, false gives enabled
// ones. The lambda puts the case name in place of an index in the test's name.
INSTANTIATE_TEST_SUITE_P(Shell,
                         FixedBranch,
                         testing::Values(BranchCase{"FixedBranch", true, false},
                                         BranchCase{"FreeBranch", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

/** A control with a caption the user reads, and the parent it belongs to. */
struct Captioned
{
    // Object names rather than pointers, so the table can be built before any screen exists.
    const char *name;
    const char *parent;
    const char *caption;
};

// Shared rule for text and nesting: a group box appears both as a row of its own and as the parent
// of others. The captions are UTF-8 and carry no mnemonic marker, since captionOf() removes it
// before comparing.
const Captioned captions[] = {
    {"lblFilial", "grbDadosRel", "Filial"},
    {"Label1", "grbDadosRel", "Paciente"},
    {"gpbConsulta", "grbDadosRel", "Consulta"},
    {"lblIniCons", "gpbConsulta", "de"},
    {"lblFinCons", "gpbConsulta", "até"},
    {"GroupBox2", "grbDadosRel", "Método"},
    {"rbtTodosMet", "GroupBox2", "Todos"},
    {"rbtListaMet", "GroupBox2", "Lista"},
    {"GroupBox1", "grbDadosRel", "Tipo de Laudo"},
    {"rbtTodos", "GroupBox1", "Todos"},
    {"rbtLista", "GroupBox1", "Lista"},
    {"grpExame", "grbDadosRel", "Exame"},
    {"rbtTodosExame", "grpExame", "Todos"},
    {"rbtListaExame", "grpExame", "Lista"},
};

/** The caption as it reads, without the mnemonic's marker. */
QString captionOf(QWidget *widget)
{
    // The three classes do not derive from one another, so the order of the casts does not matter.
    // Other widgets give an empty string, which callers use to leave them out.
    if (auto *label = qobject_cast<QLabel *>(widget))
        return ntr::withoutMnemonic(label->text());
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        return ntr::withoutMnemonic(box->title());
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return ntr::withoutMnemonic(button->text());
    return {};
}

/** The width a caption may take inside its control: a radio button's indicator comes first. */
int captionRoom(QWidget *widget)
{
    // A radio button 100 wide with an indicator of 13 and a spacing of 6 leaves 100 - 13 - 6 = 81
    // for its caption. Both metrics come from the widget's own style, so the result follows the
    // style in use.
    if (qobject_cast<QRadioButton *>(widget)) {
        QStyle *style = widget->style();
        return widget->width()
               - style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget)
               - style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget);
    }
    return widget->width();
}

TEST_F(Shell, EveryCaptionReadsItsTextInItsGroup)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    for (const Captioned &row : captions) {
        auto *widget = screen->findChild<QWidget *>(QLatin1String(row.name));
        // Asserted because the next lines dereference the widget; a missing one ends the test with
        // its name.
        ASSERT_TRUE(widget) << row.name;
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(row.parent)) << row.name;
        EXPECT_EQ(captionOf(widget), QString::fromUtf8(row.caption)) << row.name;
    }
}

/** Whether a caption's text has its room in its control, in the control's current font. */
::testing::AssertionResult captionFits(QWidget *widget)
{
    // Measures the text in the widget's current font, then works out the room by kind of control.
    // For a button, everything in the size hint except the text is taken off: width 90, hint 80
    // and text 50 leave 90 - 80 + 50 = 60. A kind not handled here keeps an empty room and fails.
    const QFontMetrics metrics = widget->fontMetrics();
    const QString text = captionOf(widget);
    const int needed = metrics.horizontalAdvance(text);
    QRect room;
    if (qobject_cast<QLabel *>(widget)) {
        // The contents rectangle leaves out the label's frame and margins, where no text is drawn.
        room = widget->contentsRect();
    } else if (qobject_cast<QAbstractButton *>(widget)) {
        // The room the style asks for: indicator, spacing, text and focus frame.
        room = QRect(0, 0, widget->width() - widget->sizeHint().width() + needed, widget->height());
    } else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        // The style places a title according to its text, alignment and visible parts, so these
        // are filled in by hand to ask for the same rectangle the box would use.
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = text;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = widget->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                            QStyle::SC_GroupBoxLabel, widget);
        // The style may return a title rectangle wider than the box; cutting it to the box makes
        // an overlong title show up as missing room.
        room = label.intersected(widget->rect());
    }
    if (room.width() >= needed && room.height() >= metrics.height())
        return ::testing::AssertionSuccess();
    // Giving both sizes as width x height shows at once which dimension is short.
    return ::testing::AssertionFailure()
           << widget->objectName().toStdString() << " \"" << text.toStdString() << "\" needs "
           << needed << "x" << metrics.height() << ", has " << room.width() << "x" << room.height();
}

// The captions must read whole with each fallback for MS Sans Serif that a Debian desktop has.
TEST_F(Shell, EveryCaptionFitsItsControlWithEachInstalledFallbackFont)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    QList<QWidget *> captioned;
    // The controls are collected once, before any font changes, and then tried with both families.
    for (QWidget *widget : screen->findChildren<QWidget *>()) {
        if ((qobject_cast<QLabel *>(widget) || qobject_cast<QGroupBox *>(widget)
             || qobject_cast<QRadioButton *>(widget) || qobject_cast<QCheckBox *>(widget))
            && !captionOf(widget).isEmpty())
            captioned << widget;
    }
    // As many as the rows of the captions table; it keeps the loops below from passing on a list
    // that is too short.
    ASSERT_GE(captioned.size(), 14);
    for (const QString &family : {u"Liberation Sans"_qs, u"DejaVu Sans"_qs}) {
        SCOPED_TRACE(family.toStdString());
        // Qt silently replaces a family it cannot find, so a missing font would have the test
        // measure another one.
        ASSERT_TRUE(QFontDatabase::hasFamily(family)) << "scripts/bootstrap installs it";
        for (QWidget *widget : captioned) {
            // Starting from the widget's own font keeps its size and weight; only the family is
            // replaced.
            QFont font = widget->font();
            font.setFamilies({family});
            widget->setFont(font);
        }
        // Lets events posted by the font change be handled before anything is measured.
        QCoreApplication::processEvents();
        for (QWidget *widget : captioned) {
            EXPECT_TRUE(captionFits(widget));
            // QFontInfo reports the font really in use rather than the one requested, so a
            // substitution is caught for each control.
            EXPECT_EQ(QFontInfo(widget->font()).family(), family);
        }
    }
}

/** What the user sees of a control: a radio button or label up to the end of its caption. */
QRect visibleExtent(QWidget *widget)
{
    // The geometry is in the parent's coordinates, and only its width is shortened. A radio button
    // 100 wide with 81 of caption room and a caption of 30 extends to 100 - 81 + 30 + 1 = 50; the
    // minimum keeps a long caption within the control.
    QRect extent = widget->geometry();
    if (qobject_cast<QRadioButton *>(widget) || qobject_cast<QLabel *>(widget)) {
        const int captionWidth = QFontMetrics(widget->font()).horizontalAdvance(captionOf(widget));
        extent.setWidth(
            std::min(extent.width(), widget->width() - captionRoom(widget) + captionWidth + 1));
    }
    return extent;
}

// Works group by group, because geometries can be compared only between children of the same
// parent. Full rectangles must lie inside the parent, while overlap is judged on the visible
// extents, so the blank end of a label may lie under its neighbour.
TEST_F(Shell, NoControlHidesAnotherOrLeavesItsParent)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    for (QGroupBox *parent : {screen->grbDadosRel, screen->gpbConsulta, screen->GroupBox1,
                              screen->GroupBox2, screen->grpExame}) {
        const QList<QWidget *> children
            = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *child : children) {
            // isHidden() tells of a control that is itself hidden, whatever the state of its
            // parents.
            if (child->isHidden())
                continue;
            EXPECT_TRUE(parent->rect().contains(child->geometry()))
                << qPrintable(child->objectName()) << " outside "
                << qPrintable(parent->objectName());
            for (QWidget *other : children) {
                // Comparing the object names takes each pair once, as A with B but not B with A;
                // two controls need different names to be compared at all.
                if (other != child && !other->isHidden()
                    && child->objectName() < other->objectName()) {
                    EXPECT_FALSE(visibleExtent(child).intersects(visibleExtent(other)))
                        << qPrintable(child->objectName()) << " over "
                        << qPrintable(other->objectName());
                }
            }
        }
    }
}

// Reads the order from Qt's focus chain rather than by sending Tab keys, so controls that are
// disabled at the start are covered too.
TEST_F(Shell, FocusFollowsTheTabOrderOfEachParent)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    // Tab orders of the table, parents in their own order: branch 0, patient 1, the period
    // box 2 (start 0, end 1), method 3, report type 4, exam 5 (Todos 0, Lista 1), the layout
    // panel 6 and the patient name 7.
    const QList<QWidget *> expected{
        screen->medCdFilial,    screen->medCdPaciente,  screen->depDataConsulta,
        screen->depFinConsulta, screen->rbtTodosMet,    screen->rbtListaMet,
        screen->rbtTodos,       screen->rbtLista,       screen->rbtTodosExame,
        screen->rbtListaExame,  screen->cbbReportNames, screen->edtNmPac};
    QList<QWidget *> chain;
    QWidget *w = screen->medCdFilial;
    // The chain is a ring, so the walk ends when it is back at the branch field. The test comes at
    // the end of the loop because the walk also begins there. Widgets outside the expected list
    // are skipped, not reported.
    do {
        if (expected.contains(w))
            chain << w;
        w = w->nextInFocusChain();
    } while (w != screen->medCdFilial);
    // List equality covers order as well as membership, so a missing control fails just like a
    // misplaced one.
    EXPECT_EQ(chain, expected);
    EXPECT_EQ(screen->edtNmFilial->focusPolicy(), Qt::NoFocus) << "no tab stop";
    for (auto *button : {screen->btpFilial, screen->btpPaciente, screen->btpMetodo,
                         screen->btpTipoLaudo, screen->btpExame})
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << qPrintable(button->objectName());
}

TEST_F(Shell, FieldsCarryTheirColoursFontsAndStartState)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    // Colours are taken from the application's palette, so the expectations follow the theme the
    // tests run under.
    const QColor infoBk = QApplication::palette().color(QPalette::ToolTipBase);
    const QColor btnFace = QApplication::palette().color(QPalette::Button);
    for (QWidget *input :
         std::initializer_list<QWidget *>{screen->medCdFilial, screen->medCdPaciente,
                                          screen->depDataConsulta, screen->depFinConsulta})
        EXPECT_EQ(input->palette().color(QPalette::Base), infoBk)
            << qPrintable(input->objectName());
    for (QLineEdit *name : {screen->edtNmFilial, screen->edtNmPac}) {
        // The disabled colour group is named explicitly, because these fields are disabled and are
        // painted with it.
        EXPECT_EQ(name->palette().color(QPalette::Disabled, QPalette::Base), btnFace)
            << qPrintable(name->objectName());
        EXPECT_FALSE(name->isEnabled()) << qPrintable(name->objectName());
    }
    EXPECT_TRUE(screen->edtNmFilial->isReadOnly());

    for (QWidget *bold : std::initializer_list<QWidget *>{
             screen->lblFilial, screen->Label1, screen->gpbConsulta, screen->GroupBox2,
             screen->GroupBox1, screen->grpExame, screen->rbtTodosExame, screen->lblIniCons}) {
        EXPECT_TRUE(bold->font().bold()) << qPrintable(bold->objectName());
        EXPECT_EQ(bold->font().pointSize(), 8) << qPrintable(bold->objectName());
    }
    EXPECT_FALSE(screen->depDataConsulta->font().bold());
    EXPECT_EQ(screen->depDataConsulta->validDateColor(), QColor(Qt::blue));
    // The list of day names begins with Sunday and ends with Saturday.
    EXPECT_EQ(screen->depFinConsulta->nomeSemana().constFirst(), u"Domingo");
    EXPECT_EQ(screen->depFinConsulta->nomeSemana().constLast(), u"Sábado");

    for (QRadioButton *todos : {screen->rbtTodosMet, screen->rbtTodos, screen->rbtTodosExame})
        EXPECT_TRUE(todos->isChecked()) << qPrintable(todos->objectName());
    // One expected row per search button; the associate is the field or radio button the search
    // belongs to.
    struct Search
    {
        ntr::TBtnPesquisa *button;
        QWidget *associate;
        const char *title;
        bool enabled;
    };
    const Search searches[] = {
        {screen->btpFilial, screen->medCdFilial, "Filial", true},
        {screen->btpPaciente, screen->medCdPaciente, "Paciente (Consulta)", true},
        {screen->btpMetodo, screen->rbtListaMet, "", false},
        {screen->btpTipoLaudo, screen->rbtLista, "Tipo de Laudo", false},
        {screen->btpExame, screen->rbtListaExame, "", false},
    };
    for (const Search &s : searches) {
        EXPECT_EQ(s.button->associate(), s.associate) << qPrintable(s.button->objectName());
        EXPECT_EQ(s.button->title(), QString::fromUtf8(s.title));
        EXPECT_EQ(s.button->toolTip(), u"Pesquisar (F2)") << "its key is told";
        EXPECT_EQ(s.button->isEnabled(), s.enabled) << qPrintable(s.button->objectName());
    }
    // Compares addresses: the button must use the screen's own data source object, not merely an
    // equal one.
    EXPECT_EQ(screen->btpFilial->dataSource(), &screen->dtsFilial);
    EXPECT_EQ(screen->btpFilial->emptyError(), u"Não há filial cadastrada.");
    EXPECT_EQ(screen->btpPaciente->emptyError(), u"Não há paciente cadastrado.");
    EXPECT_EQ(screen->btpExame->dataSource(), &screen->dtsPesqExame__);
}

TEST_F(Shell, CodeFieldsLimitWhatCanBeTyped)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->medCdFilial->text(), m_host.context.filial) << "the host's branch";
    screen->medCdFilial->setFocus();
    // The field opens with the host's branch in it, so it has to be emptied or the old code would
    // take up room needed for the typed one.
    screen->medCdFilial->clear();
    // Letters become capitals, the hyphen is dropped and the length stops at four: a1-b2c gives
    // A1B2, with the final c refused.
    QTest::keyClicks(screen->medCdFilial, u"a1-b2c"_qs);
    EXPECT_EQ(screen->medCdFilial->text(), u"A1B2");
    screen->medCdPaciente->setFocus();
    // Fourteen digits are typed and the first twelve are kept, so the excess is refused at the end
    // and does not push out earlier digits.
    QTest::keyClicks(screen->medCdPaciente, u"12345678901234"_qs);
    EXPECT_EQ(screen->medCdPaciente->text(), u"123456789012");
}

TEST_F(Shell, TheWindowShowsItsCodesWholeAndFitsTheHost)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->windowTitle(), u"Ficha de Paciente");
    EXPECT_EQ(screen->minimumSize(), screen->maximumSize()) << "not resizable";
    EXPECT_EQ(screen->property("HelpContext").toInt(), 11160000);
    EXPECT_EQ(screen->property("HelpFile").toString(), u"ntrhelp.hlp");
    // Both rectangles are in the area's coordinates, since the child window's geometry is relative
    // to it.
    EXPECT_TRUE(m_window.area()->rect().contains(screen->subWindow()->geometry()))
        << "the child window opens inside the host's area";
    for (QLabel *code : {screen->lblCodTela, screen->lblCodRel}) {
        EXPECT_LE(QFontMetrics(code->font()).horizontalAdvance(code->text()), code->width())
            << qPrintable(code->text());
    }
    EXPECT_EQ(screen->lblCodTela->text(), u"NTR60000");
    EXPECT_EQ(screen->lblCodRel->text(), u"NTR600");
    const QList<QWidget *> parts{screen->grbDadosRel, screen->panMenu, screen->panRelat,
                                 screen->cbbReportNames, screen->bvlSeparator};
    for (QWidget *part : parts) {
        // The parts may be nested at different depths, so each is mapped to the form's coordinates
        // before it is compared with the form's rectangle.
        const QRect inForm(part->mapTo(screen, QPoint(0, 0)), part->size());
        EXPECT_TRUE(screen->rect().contains(inForm)) << qPrintable(part->objectName());
    }
}

TEST_F(Shell, MessageTableHoldsExactlyItsTwentyEntriesInOrder)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    // Each entry is a key, a bar and the message text. Literals without a comma between them join
    // into one entry, so a stray comma would split a message and change the count.
    const QStringList expected{
        u"Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' não foi "
        u"encontrado no diretório '%s'."_qs,
        u"NovoCaption|Título do relatório"_qs,
        u"NovoPrompt|Informe o título do relatório:"_qs,
        u"Pac_Inf|Paciente deve ser informado."_qs,
        u"Pac_Cad|Paciente não cadastrado."_qs,
        u"DataIni_inf|Data inicial deve ser informada."_qs,
        u"TipoLaudo|Tipo de Laudo"_qs,
        u"TipoLaudo_nc|Não há Tipo de Laudo cadastrado."_qs,
        u"TipoLaudo_inf|Tipo de Laudo deve ser informado."_qs,
        u"DataFin_inf|Data final deve ser informada."_qs,
        u"MetoAval|Método de Avaliação"_qs,
        u"MetoVal_nc|Não há método de avaliação cadastrado."_qs,
        u"Metodo_inf|Método deve ser informado."_qs,
        u"Exame|Exame"_qs,
        u"Exame_nc|Não há exame cadastrado para o paciente no período de consulta informado."_qs,
        u"Exame_inf|Exame deve ser informado."_qs,
        u"DataIni<DataFin|Data inicial da consulta deve ser menor ou igual a data final da "
        u"consulta."_qs,
        u"Paciente|Paciente"_qs,
        u"Pac_Sem_Cons|Paciente não possui consulta cadastrada."_qs,
        u"Fil_Inf|Filial deve ser informada."_qs,
    };
    EXPECT_EQ(screen->msgPadrao.lines(), expected);
    // Looking a message up by key gives only the text after the bar; the key may itself contain a
    // sign such as "<".
    EXPECT_EQ(screen->msgPadrao.Msg(u"DataIni<DataFin"_qs),
              u"Data inicial da consulta deve ser menor ou igual a data final da consulta.");
}

/** What a screen reader says a control is called. */
QString spokenName(QWidget *widget)
{
    // Qt returns null for an object without an accessible interface; the empty name then fails the
    // caller's check instead of crashing.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

/** The controls a user reaches or reads: fields, buttons, the layout list. */
QList<QWidget *> controlsOf(TfrmFichEtiq *screen)
{
    // Radio buttons are caught as abstract buttons, and so are the small buttons inside line
    // edits, which a screen reader also meets.
    QList<QWidget *> controls;
    for (QWidget *widget : screen->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
            || qobject_cast<QComboBox *>(widget))
            controls << widget;
    }
    return controls;
}

TEST_F(Shell, EveryControlHasItsOwnSpokenName)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    // Maps each spoken name to the control that first used it, so a clash can name both sides.
    QMap<QString, QString> owners;
    for (QWidget *control : controlsOf(screen)) {
        const QString name = spokenName(control);
        // Buttons created inside a field may have no object name, so they are reported through
        // their parent.
        const QString who = control->objectName().isEmpty()
                                ? control->parentWidget()->objectName() + u"'s button"_qs
                                : control->objectName();
        EXPECT_FALSE(name.isEmpty()) << qPrintable(who);
        EXPECT_FALSE(owners.contains(name))
            << qPrintable(who) << " and " << qPrintable(owners.value(name)) << " are both \""
            << qPrintable(name) << '"';
        owners.insert(name, who);
    }
    EXPECT_EQ(spokenName(screen->medCdFilial), u"Filial");
    EXPECT_EQ(spokenName(screen->medCdPaciente), u"Paciente");
    EXPECT_EQ(spokenName(screen->btpFilial), u"Pesquisar filial");
    const QToolButton *calendar = nullptr;
    // The action lists the objects it was added to, which can include the field itself; the
    // conditional keeps the first tool button found and ignores the rest.
    for (QObject *shown : screen->depDataConsulta->calendarAction()->associatedObjects())
        calendar = calendar ? calendar : qobject_cast<QToolButton *>(shown);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(spokenName(const_cast<QToolButton *>(calendar)), u"Escolher data inicial");
}

TEST_F(Shell, EveryLabelNamesItsFieldAndTakesTheFocusThereWithItsMnemonic)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    const struct
    {
        // Label, the field it leads to and its mnemonic letter. The letter need not be the
        // caption's first: "de" answers to E.
        QLabel *label;
        QWidget *field;
        Qt::Key letter;
    } rows[] = {
        {screen->lblFilial, screen->medCdFilial, Qt::Key_F},
        {screen->Label1, screen->medCdPaciente, Qt::Key_P},
        {screen->lblIniCons, screen->depDataConsulta, Qt::Key_E},
        {screen->lblFinCons, screen->depFinConsulta, Qt::Key_A},
    };
    for (const auto &row : rows) {
        // The buddy serves both halves of the test: Qt sends the mnemonic's focus to it and also
        // derives the accessible label relation from it.
        EXPECT_EQ(row.label->buddy(), row.field) << qPrintable(row.label->objectName());
        QAccessibleInterface *field = QAccessible::queryAccessibleInterface(row.field);
        const auto labels = field->relations(QAccessible::Label);
        EXPECT_TRUE(std::any_of(
            labels.cbegin(), labels.cend(),
            [&](const auto &relation) { return relation.first->object() == row.label; }))
            << qPrintable(row.label->objectName()) << " is not the field's label";
        // Puts the focus back on a known field, so that a row does not start from where the one
        // before it ended.
        screen->medCdPaciente->setFocus();
        QTest::keyClick(QApplication::focusWidget(), row.letter, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), row.field) << qPrintable(row.label->objectName());
    }
    // Every text label but the two codes belongs to a field.
    for (QLabel *label : screen->findChildren<QLabel *>()) {
        // Empty labels are passed over because they have no text to tie to a field.
        if (label != screen->lblCodTela && label != screen->lblCodRel && !label->text().isEmpty()) {
            EXPECT_TRUE(label->buddy()) << qPrintable(label->objectName());
        }
    }
}

TEST_F(Shell, NoTwoCaptionsShareAMnemonic)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    // Maps each letter, in lower case, to the control that claimed it first.
    QMap<QChar, QString> letters;
    for (QWidget *widget : screen->findChildren<QWidget *>()) {
        QString caption;
        if (auto *label = qobject_cast<QLabel *>(widget))
            caption = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            caption = button->text();
        else
            continue;
        const qsizetype marker = caption.indexOf(u'&');
        // Buttons with a caption must have a marker, apart from search buttons and the icon
        // buttons inside line edits. The latter are a private Qt class, hence the test by class
        // name; QByteArray makes it compare the characters, not the pointers.
        if (qobject_cast<QAbstractButton *>(widget) && !caption.isEmpty()
            && widget->metaObject()->className() != QByteArray("QLineEditIconButton")
            && !qobject_cast<ntr::TBtnPesquisa *>(widget)) {
            EXPECT_GE(marker, 0) << qPrintable(widget->objectName()) << " has no mnemonic";
        }
        // Skips captions without a marker and those ending in one, where there is no letter to
        // read.
        if (marker < 0 || marker + 1 >= caption.size())
            continue;
        // Alt with a letter ignores case, so "&Filial" and "&filial" would clash on the same f.
        const QChar letter = caption.at(marker + 1).toLower();
        EXPECT_FALSE(letters.contains(letter))
            << qPrintable(widget->objectName()) << " and " << qPrintable(letters.value(letter));
        letters.insert(letter, widget->objectName());
    }
    // Keeps the test from passing merely because few mnemonics were found.
    EXPECT_GE(letters.size(), 14);
}

TEST_F(Shell, AnEmptyDateReadsEmptyAndATypedOneAsShown)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    screen->depDataConsulta->clear();
    QAccessibleInterface *date = QAccessible::queryAccessibleInterface(screen->depDataConsulta);
    // Checks the interface and its text part together, as both are dereferenced below.
    ASSERT_TRUE(date && date->textInterface());
    EXPECT_EQ(date->text(QAccessible::Value), QString());
    // Zero characters, so no separators or blanks of the date format are read out for an empty
    // field.
    EXPECT_EQ(date->textInterface()->characterCount(), 0);
    EXPECT_EQ(date->text(QAccessible::Name), u"Data inicial da consulta");
    // The eight digits are given without separators; 15032024 has to be read back as 15/03/2024,
    // just as it is displayed.
    screen->depDataConsulta->setText(u"15032024"_qs);
    EXPECT_EQ(date->text(QAccessible::Value), u"15/03/2024");
    // The end offset is exclusive, so 0 to 2 covers the two digits of the day.
    EXPECT_EQ(date->textInterface()->text(0, 2), u"15");
}

// Both keys must open the same kind of popup, one that contains a calendar.
TEST_F(Shell, AltDownAndF4OpenTheCalendarOfADate)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    for (const QKeyCombination key : {Qt::ALT | Qt::Key_Down, QKeyCombination(Qt::Key_F4)}) {
        screen->depFinConsulta->setFocus();
        QTest::keyClick(screen->depFinConsulta, key.key(), key.keyboardModifiers());
        QWidget *popup = QApplication::activePopupWidget();
        ASSERT_TRUE(popup) << "no calendar";
        EXPECT_TRUE(popup->findChild<QCalendarWidget *>());
        // Closed before the next key is tried, or the popup left open would satisfy that check as
        // well.
        popup->close();
    }
}

// QLineEdit normally leaves the cursor at the end after setText() and scrolls there, hiding the
// start of a long name; position 0 keeps the beginning in view.
TEST_F(Shell, ALongNameShowsItsBeginning)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    const QString name = u"Maria Aparecida da Conceição dos Santos Albuquerque de Oliveira Neta"_qs;
    for (QLineEdit *field : {screen->edtNmPac, screen->edtNmFilial}) {
        field->setText(name);
        EXPECT_EQ(field->cursorPosition(), 0) << qPrintable(field->objectName());
    }
}

// A missing help file is reported as information through the host, not as an error. The message
// carries the same file name and topic number that the window holds in its HelpFile and
// HelpContext properties.
TEST_F(Shell, F1WithoutTheHelpInstalledInformsWhatToDo)
{
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    screen->medCdPaciente->setFocus();
    QTest::keyClick(screen->medCdPaciente, Qt::Key_F1);
    EXPECT_EQ(m_host.errors, QStringList()) << "no error: nothing went wrong";
    EXPECT_EQ(m_host.informations,
              QStringList{u"A ajuda do sistema (ntrhelp.hlp, tópico 11160000) não está "
                          u"instalada neste computador. Peça ao administrador que a instale."_qs});
}

} // namespace
