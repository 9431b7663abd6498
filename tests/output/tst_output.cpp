// The screen's four output commands, the designer's query parameters and the framework's
// outputs behind them, on the offscreen platform with the recording host, the scripted server
// and a demo database for the host's own queries.
#include "database/datagenerator.h"
#include "database/schema.h"
#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/record/reportrecordlayout.h"
#include "ntr60000/shell/moduleentry.h"
#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/data/clientdataset.h"
#include "platform/db/dtmdbgeral.h"
#include "platform/report/designer/reportdesigner.h"
#include "platform/report/params.h"
#include "platform/report/reportpreview.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/datasettablemodel.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/searchdialog.h"
#include "tests/support/packets.h"
#include "tests/support/pdftools.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"
#include "tests/support/screenwindow.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/testcertificates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Qt::StringLiterals;
using ntr::test::RecordingHost;
using ntr::test::ScriptedServer;
using ntr60000::TfrmFichEtiq;
using ntr60000::test::packetFor;

// The accents matter: this text is looked for again in PDF, CSV and JSON output, so a wrong
// encoding on the way shows up as a missing name.
const QString patientName = u"Maria da Conceição Araújo"_s;
const QDateTime consultation(QDate(2025, 6, 18), QTime(14, 0));

QString sourcePath(const QString &relative)
{
    // With NTR_SOURCE_DIR unset the result is a path from the root, such as "/reports", so the
    // tests need that variable in their environment.
    return qEnvironmentVariable("NTR_SOURCE_DIR") + u'/' + relative;
}

/** The demo database, for the branch's patient-code rule and the method list. */
class DemoDatabase
{
public:
    explicit DemoDatabase(const QString &path)
    {
        {
            // The inner block ends the life of this handle before removeDatabase is called. Qt
            // warns that a connection is still in use, and breaks its queries, when a QSqlDatabase
            // copy outlives the removal.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"tst_output_setup"_s);
            db.setDatabaseName(path);
            db.open();
            ntr::database::createSchema(db);
            ntr::database::DataGenerator(db).writeDemo();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"tst_output_setup"_s);
        // Opened on the same file only after the setup connection is closed and removed. The
        // global gets a bare pointer while this object keeps the ownership, so a DemoDatabase has
        // to outlive whatever uses the global.
        m_module = std::make_unique<ntr::TdtmDBGeral>(ntr::DatabaseConfig::sqliteFile(path));
        ntr::setDtmDBGeral(m_module.get());
    }
    // The destructor body runs before the members are destroyed, so the global pointer is cleared
    // while the module still exists.
    ~DemoDatabase() { ntr::setDtmDBGeral(nullptr); }

private:
    std::unique_ptr<ntr::TdtmDBGeral> m_module;
};

// Opens the real screen against a scripted server and a recording host, with criteria that pass
// the checks of every output command. The tests click a command, answer its dialogs through the
// host and then compare the host's messages, the server's recorded calls and the files written.
// Dialog answers have to be queued before the click that opens the dialog, since the dialog is
// answered while the click is still running.
class Output : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The replies and the host's port, key and report directory are in place before the window
        // opens, so that the screen finds them from its first request. A failed ASSERT in SetUp
        // makes googletest skip the test body.
        scriptServer();
        m_host.context.webPort = m_server.port();
        m_host.context.accessKey = m_server.accessKey();
        m_host.context.reportsDirectory = sourcePath(u"reports"_s);
        ASSERT_TRUE(m_window.show());
        m_screen = m_window.open();
        ASSERT_TRUE(m_screen);
        ASSERT_EQ(m_host.errors, QStringList());
        m_screen->medCdFilial->setText(u"0001"_s);
        m_screen->medCdPaciente->setText(u"000000000001"_s);
        // Qt turns the invalid QTime() into midnight when the date is valid. The period from
        // 01/01/2024 to 31/12/2026 encloses the scripted consultation of 18/06/2025.
        m_screen->depDataConsulta->SetDate(QDateTime(QDate(2024, 1, 1), QTime()));
        m_screen->depFinConsulta->SetDate(QDateTime(QDate(2026, 12, 31), QTime()));
        // Drops the calls recorded so far, so callsOf counts just those a test sets off itself.
        m_server.clearCalls();
    }

    // The shape gives the packet its fields and the rows its records. Left without rows, the reply
    // is a valid packet with no record, which differs from a failed call.
    static QJsonObject replyOf(const ntr::ClientDataSet &shape,
                               const QList<ntr60000::test::Row> &rows = {})
    {
        return ScriptedServer::reply(packetFor(shape, rows));
    }

    /** One consultation of the demo patient; every other packet empty. */
    void scriptServer()
    {
        const ntr60000::FichEtiqData &s = m_shapes;
        // The two patient entries cross over: GetPaciente is answered in the shape of
        // cdsVdPaciente and GetVDPaciente in that of cdsPaciente. Swapping them to match the names
        // would send each method the other's fields.
        const QMap<QString, QJsonObject> replies = {
            {u"GetTipoLaudo"_s,
             replyOf(s.cdsTipoLaudo,
                     {{{u"CDTIPOLAUDO"_s, u"001"_s}, {u"NMTIPOLAUDO"_s, u"Anamnese"_s}},
                      {{u"CDTIPOLAUDO"_s, u"002"_s}, {u"NMTIPOLAUDO"_s, u"Retorno"_s}},
                      {{u"CDTIPOLAUDO"_s, u"003"_s}, {u"NMTIPOLAUDO"_s, u"Alta"_s}}})},
            {u"GetPaciente"_s, replyOf(s.cdsVdPaciente, {{{u"CDPACIENTE"_s, u"000000000001"_s}}})},
            {u"GetVDPaciente"_s, replyOf(s.cdsPaciente, {{{u"CDPACIENTE"_s, u"000000000001"_s},
                                                          {u"NMPACIENTE"_s, patientName},
                                                          {u"DTCONSPACI"_s, consultation}}})},
            {u"GetPesqExame"_s,
             replyOf(s.cdsPesqExame,
                     {{{u"CDEXAME"_s, u"001"_s}, {u"NMEXAME"_s, u"Glicemia"_s}},
                      {{u"CDEXAME"_s, u"003"_s}, {u"NMEXAME"_s, u"Colesterol"_s}}})},
            {u"GetDados"_s, replyOf(s.cdsDados, {{{u"CDPACIENTE"_s, u"000000000001"_s},
                                                  {u"DTCONSPACI"_s, consultation},
                                                  {u"NMPACIENTE"_s, patientName}}})},
            {u"GetPeriodo"_s, replyOf(s.cdsPeriodo)},
            {u"GetInquerito"_s, replyOf(s.cdsInquerito)},
            {u"GetFrequencia"_s, replyOf(s.cdsFrequencia)},
            {u"GetDescFreq"_s, replyOf(s.cdsDescFreq)},
            {u"GetExamReal"_s, replyOf(s.cdsExamReal)},
            {u"GetDiagPaciAna"_s, replyOf(s.cdsDiagPaciAnamnese)},
        };
        for (auto it = replies.cbegin(); it != replies.cend(); ++it) {
            // Copied into the handler by value, because the handler is called long after this
            // function and its map are gone.
            const QJsonObject reply = it.value();
            m_server.on(it.key(), [reply](const QJsonArray &) { return reply; });
        }
        // GetDadosRel answers with five packets in one array. Each packet is first wrapped as a
        // reply of its own to get its "data" value, then the five values are wrapped together as a
        // single reply, in the order listed here.
        QJsonArray five;
        for (const ntr::ClientDataSet *set :
             {&s.cdsLaudo, &s.cdsResuAval, &s.cdsNutricio, &s.cdsHabito, &s.cdsInto})
            five.append(ScriptedServer::reply(packetFor(*set, {})).value(u"data"_s));
        const QJsonObject rel = ScriptedServer::reply(QJsonValue(five));
        m_server.on(u"GetDadosRel"_s, [rel](const QJsonArray &) { return rel; });
    }

    // The name has to match in full, so counting GetDados leaves GetDadosRel out. The comparison
    // adds 0 or 1 for each recorded call.
    int callsOf(const QString &method) const
    {
        int count = 0;
        for (const ntr::test::RecordedCall &call : m_server.calls())
            count += call.method == method;
        return count;
    }

    /** Chooses "Lista" and answers the group's list search with exactly codes. */
    void chooseList(QRadioButton *lista,
                    ntr::TBtnPesquisa *search,
                    const QString &keyField,
                    const QStringList &codes)
    {
        lista->click();
        // Queued before the search button is clicked. The cast is unchecked, so the next dialog to
        // open has to be the SearchDialog; any other dialog in between would be misread.
        m_host.answerNextDialog([keyField, codes](QDialog &dialog) {
            ntr::DataSetTableModel *model = static_cast<ntr::SearchDialog &>(dialog).model();
            // Sets the mark on each row, on or off, so marks already present do not survive. A
            // code that the list does not hold is passed over silently, and the caller notices it
            // only in the resulting parameter.
            for (int row = 0; row < model->rowCount(); ++row)
                model->setChecked(row, codes.contains(model->rowValue(row, keyField).toString()));
            return int(QDialog::Accepted);
        });
        search->click();
        // An answer still pending means that the search dialog never opened. The ASSERT leaves
        // this helper only, and the calling test goes on.
        ASSERT_EQ(m_host.pendingDialogAnswers(), 0);
    }

    /** Answers the save dialog with path, choosing filter; the dialog's type is checked. */
    void answerSaveDialog(const QString &path, const QString &filter = QString())
    {
        m_host.answerNextDialog([path, filter](QDialog &dialog) {
            auto *files = qobject_cast<QFileDialog *>(&dialog);
            // Rejecting a dialog of another type writes nothing, so the caller's check that the
            // file exists fails instead of the test driving the wrong dialog.
            if (!files)
                return int(QDialog::Rejected);
            if (!filter.isEmpty())
                files->selectNameFilter(filter);
            files->selectFile(path);
            return int(QDialog::Accepted);
        });
    }

    /** The text of every page; every file read here is judged by qpdf too. */
    QString pdfText(const QString &path)
    {
        // A refusal by qpdf is recorded without stopping, so the text is still read. If Qt cannot
        // load the file the result is empty, and the callers' searches for expected text fail as
        // well.
        EXPECT_TRUE(ntr::test::qpdfAccepts(path));
        QPdfDocument document;
        if (document.load(path) != QPdfDocument::Error::None)
            return {};
        QString text;
        for (int page = 0; page < document.pageCount(); ++page)
            text += document.getAllText(page).text();
        return text;
    }

    // The order of these members matters. The database path comes from m_dir and the window takes
    // m_host, so both must be built first. Destruction runs backwards: the window goes before the
    // host and the server, and the temporary directory goes last, after the database in it is
    // closed.
    QTemporaryDir m_dir;
    DemoDatabase m_database{m_dir.filePath(u"demo.db"_s)};
    ntr60000::FichEtiqData m_shapes;
    ScriptedServer m_server;
    RecordingHost m_host;
    ntr60000::test::ScreenWindow m_window{m_host};
    // Borrowed from m_window.open(), and not deleted by the fixture.
    TfrmFichEtiq *m_screen = nullptr;
};

// ---- Designer parameters -------------------------------------------------------------------

struct ParamCase
{
    const char *name;
    // False leaves the group's radio buttons as the screen opened them. True with an empty code
    // list is a different case: "Lista" is chosen and the search is accepted with nothing marked.
    bool listTypes;
    QStringList types;
    bool listMethods;
    QStringList methods;
    bool listExams;
    QStringList exams;
    // The report type is spread over two parameters, this one being "T" or empty and the next one
    // holding the codes. Methods and exams use one parameter each, which holds either "T" or the
    // codes.
    QString tcdTipoLaudo;
    QString cdTipoLaudo;
    QString cdMetodo;
    QString cdExame;
};

class DesignerParameters : public Output, public testing::WithParamInterface<ParamCase>
{
};

TEST_P(DesignerParameters, FollowTheCriteriaAndTheRadioStates)
{
    const ParamCase &c = GetParam();
    TfrmFichEtiq &s = *m_screen;
    if (c.listTypes)
        chooseList(s.rbtLista, s.btpTipoLaudo, u"CDTIPOLAUDO"_s, c.types);
    if (c.listMethods)
        chooseList(s.rbtListaMet, s.btpMetodo, u"CDTBMETOAVAL"_s, c.methods);
    if (c.listExams)
        chooseList(s.rbtListaExame, s.btpExame, u"CDEXAME"_s, c.exams);
    ASSERT_EQ(m_host.errors, QStringList());

    // P_OUTRO is the odd one out: the screen has no value for it and has to leave it unset, which
    // the last check confirms.
    ntr::TParams params;
    for (const char *name :
         {"P_CDEXAME", "P_OUTRO", "P_CDFILIAL", "P_CDPACIENTE", "P_CDOPERADOR", "P_DTCONSULTA",
          "P_DTCONSFINAL", "P_TCDTIPOLAUDO", "P_CDTIPOLAUDO", "P_CDMETODO"})
        params.add(QLatin1String(name));
    // The handler fills the parameters but must not touch the handled flag. Running it with both
    // starting values catches an assignment of false as well as one of true.
    for (const bool handledBefore : {false, true}) {
        bool handled = handledBefore;
        s.rpddPadraoBeforeGetQueryParams(params, handled);
        EXPECT_EQ(handled, handledBefore);
    }
    const auto value = [&](const char *name) {
        return params.ParamByName(QLatin1String(name)).value();
    };
    EXPECT_EQ(value("P_CDFILIAL"), QVariant(u"0001"_s));
    EXPECT_EQ(value("P_CDPACIENTE"), QVariant(u"000000000001"_s));
    EXPECT_EQ(value("P_CDOPERADOR"), QVariant(u"NUTRI01"_s));
    // Both ends of the period are expected at midnight, so the final date is passed as typed and
    // not stretched to the end of its day.
    EXPECT_EQ(value("P_DTCONSULTA"), QVariant(QDateTime(QDate(2024, 1, 1), QTime(0, 0))));
    EXPECT_EQ(value("P_DTCONSFINAL"), QVariant(QDateTime(QDate(2026, 12, 31), QTime(0, 0))));
    EXPECT_EQ(value("P_TCDTIPOLAUDO"), QVariant(c.tcdTipoLaudo));
    EXPECT_EQ(value("P_CDTIPOLAUDO"), QVariant(c.cdTipoLaudo));
    EXPECT_EQ(value("P_CDMETODO"), QVariant(c.cdMetodo));
    EXPECT_EQ(value("P_CDEXAME"), QVariant(c.cdExame));
    // Empty texts bind as the empty string, never as null.
    EXPECT_FALSE(value("P_CDTIPOLAUDO").toString().isNull());
    EXPECT_FALSE(params.ParamByName(u"P_OUTRO"_s).hasValue());
}

// The tests are named by index because the case names contain spaces, which googletest does not
// accept in a test name. In the second case the types are passed as 001, 003, 002 and expected as
// "001,002,003": the codes follow the rows of the list, not the order in which they were asked
// for.
INSTANTIATE_TEST_SUITE_P(
    RadioStates,
    DesignerParameters,
    testing::Values(
        ParamCase{"all Todos", false, {}, false, {}, false, {}, u"T"_s, u""_s, u"T"_s, u"T"_s},
        ParamCase{"all Lista with codes",
                  true,
                  {u"001"_s, u"003"_s, u"002"_s},
                  true,
                  {u"01"_s, u"11"_s},
                  true,
                  {u"001"_s, u"003"_s},
                  u""_s,
                  u"001,002,003"_s,
                  u"01,11"_s,
                  u"001,003"_s},
        ParamCase{"Lista without codes", true, {}, true, {}, true, {}, u""_s, u""_s, u""_s, u""_s}),
    [](const testing::TestParamInfo<ParamCase> &info) { return std::to_string(info.index); });

TEST_F(Output, DesignerParametersAreReadWhenAskedAndOthersAreLeftAlone)
{
    ntr::TParams params;
    params.add(u"P_CDPACIENTE"_s);
    params.add(u"CDPACIENTE"_s);
    bool handled = false;
    // Changed after SetUp entered 000000000001, so a value remembered from earlier would be
    // caught. The parameter without the P_ prefix has to stay unset although the rest of its name
    // matches.
    m_screen->medCdPaciente->setText(u"000000000042"_s);
    m_screen->rpddPadraoBeforeGetQueryParams(params, handled);
    EXPECT_EQ(params.at(0).value(), QVariant(u"000000000042"_s));
    EXPECT_FALSE(params.at(1).hasValue());
}

// ---- Commands: checks, assembly, framework ---------------------------------------------------

enum class Command { Preview, Print, SalvarComo, ReportEdit };

QToolButton *buttonOf(TfrmFichEtiq &screen, Command command)
{
    // There is no default label, so a compiler that warns about switches can point out a new
    // Command left out here. ReportEdit breaks to the final return, which gives every path a
    // value.
    switch (command) {
    case Command::Preview:
        return screen.sbtPreview;
    case Command::Print:
        return screen.sbtPrint;
    case Command::SalvarComo:
        return screen.sbtSalvarComo;
    case Command::ReportEdit:
        break;
    }
    return screen.sbtReportEdit;
}

/** Whether dialog is the one the framework opens for command. */
bool isFrameworkDialog(Command command, QDialog &dialog)
{
    // Each cast gives null for a dialog of another class, and the pointer is returned as a bool.
    // Preview falls to the last return for the same reason as in buttonOf.
    switch (command) {
    case Command::Print:
        return qobject_cast<QPrintDialog *>(&dialog);
    case Command::SalvarComo:
        return qobject_cast<QFileDialog *>(&dialog);
    case Command::ReportEdit:
        return qobject_cast<ntr::ReportDesigner *>(&dialog);
    case Command::Preview:
        break;
    }
    return qobject_cast<ntr::ReportPreview *>(&dialog);
}

struct OrderCase
{
    // Used directly as the googletest name, so it has to be unique and made of letters, digits or
    // underscores.
    const char *name;
    Command command;
    /** Empty: every check of the command passes and the framework's output runs. */
    QString firstFailure;
};

class CommandOrder : public Output, public testing::WithParamInterface<OrderCase>
{
};

// "Lista" chosen for report types and methods with no code: Preview tests the methods first,
// Print and Save As the report types first, Edit Report tests neither.
TEST_P(CommandOrder, ChecksInTheCommandsOrderAndReachesTheFrameworkOnlyWhenAllPass)
{
    const OrderCase &c = GetParam();
    // Only the radio buttons are clicked and no search is answered, so both groups are left
    // without a code. With two checks bound to fail, the message recorded tells which one ran
    // first.
    m_screen->rbtLista->click();
    m_screen->rbtListaMet->click();
    // A dialog that opens without a scripted answer is recorded as an error, so the failing
    // cases script none: their only error is the failed check.
    bool reached = false;
    if (c.firstFailure.isEmpty()) {
        // Rejecting the dialog lets the command run up to the framework's output without printing
        // or saving anything.
        m_host.answerNextDialog([&reached, command = c.command](QDialog &dialog) {
            reached = isFrameworkDialog(command, dialog);
            return int(QDialog::Rejected);
        });
    }
    buttonOf(*m_screen, c.command)->click();
    if (c.firstFailure.isEmpty()) {
        EXPECT_EQ(m_host.errors, QStringList());
        EXPECT_TRUE(reached);
        // One GetDados call and one record show that the assembly ran exactly once before the
        // output.
        EXPECT_EQ(callsOf(u"GetDados"_s), 1);
        EXPECT_EQ(m_screen->cdsRelat.recordCount(), 1);
    } else {
        EXPECT_EQ(m_host.errors, QStringList{c.firstFailure}) << "or the framework was reached";
        EXPECT_EQ(callsOf(u"GetDados"_s), 0) << "assembled after a failed check";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands,
    CommandOrder,
    testing::Values(OrderCase{"Preview", Command::Preview, u"Método deve ser informado."_s},
                    OrderCase{"Print", Command::Print, u"Tipo de Laudo deve ser informado."_s},
                    OrderCase{"SaveAs", Command::SalvarComo,
                              u"Tipo de Laudo deve ser informado."_s},
                    OrderCase{"EditReport", Command::ReportEdit, QString()}),
    [](const testing::TestParamInfo<OrderCase> &info) { return std::string(info.param.name); });

// Editing the layout never changes the criteria: Ctrl+E from the period keeps the period typed,
// and the designer opens on the records of that period.
TEST_F(Output, CtrlEOpensTheDesignerOnThePeriodTypedAndKeepsIt)
{
    // The field needs the focus, and its pending events handled, before the key is sent, so that
    // Ctrl+E starts from a field being edited.
    m_screen->depFinConsulta->setFocus();
    QCoreApplication::processEvents();
    bool reached = false;
    m_host.answerNextDialog([&reached](QDialog &dialog) {
        reached = qobject_cast<ntr::ReportDesigner *>(&dialog) != nullptr;
        return int(QDialog::Rejected);
    });
    QTest::keyClick(m_screen->depFinConsulta, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(m_host.errors, QStringList());
    EXPECT_TRUE(reached);
    EXPECT_EQ(m_screen->depDataConsulta->Text(), u"01/01/2024"_s);
    EXPECT_EQ(m_screen->depFinConsulta->Text(), u"31/12/2026"_s);
    EXPECT_EQ(callsOf(u"GetPaciente"_s), 0) << "the patient's whole validation ran";
    // Kept in a local list because the iterator found below points into it.
    const QList<ntr::test::RecordedCall> calls = m_server.calls();
    const auto dados = std::find_if(calls.cbegin(), calls.cend(),
                                    [](const auto &call) { return call.method == u"GetDados"; });
    // Stops the test before the iterator is dereferenced, as there would be no call to look at.
    ASSERT_NE(dados, calls.cend());
    // The third argument is an object that carries its date as text under "$dt". Only the start is
    // compared, so the time of day written after the date does not matter.
    EXPECT_TRUE(
        dados->params.at(2).toObject().value(u"$dt"_s).toString().startsWith(u"2024-01-01"_s));
}

TEST_F(Output, EveryCommandWithValidCriteriaAssemblesThenRunsTheFrameworkOutput)
{
    for (const Command command :
         {Command::Preview, Command::Print, Command::SalvarComo, Command::ReportEdit}) {
        SCOPED_TRACE(int(command));
        m_server.clearCalls();
        bool reached = false;
        // Starts at -1 to tell a dialog that never opened from one that opened on an empty record
        // set, which would give 0.
        int recordsWhenReached = -1;
        m_host.answerNextDialog([&, command](QDialog &dialog) {
            reached = isFrameworkDialog(command, dialog);
            // Counted while the dialog is open. A count taken after the click could not show
            // whether the records were there before the output started.
            recordsWhenReached = m_screen->cdsRelat.recordCount();
            return int(QDialog::Rejected);
        });
        buttonOf(*m_screen, command)->click();
        EXPECT_EQ(m_host.errors, QStringList());
        EXPECT_TRUE(reached);
        EXPECT_EQ(recordsWhenReached, 1) << "the framework ran before the assembly";
        EXPECT_EQ(callsOf(u"GetDados"_s), 1);
    }
}

TEST_F(Output, AFailedAssemblyNeverReachesTheFramework)
{
    // The scripted failure stays in force for all four commands. The criteria are valid, so the
    // checks pass and the command gets as far as asking for the data.
    m_server.fail(u"GetDados"_s, u"O banco de dados do servidor não respondeu."_s);
    for (const Command command :
         {Command::Preview, Command::Print, Command::SalvarComo, Command::ReportEdit}) {
        SCOPED_TRACE(int(command));
        m_host.errors.clear();
        buttonOf(*m_screen, command)->click();
        // The framework's dialog, had it opened unscripted, would be a second error.
        ASSERT_EQ(m_host.errors.size(), 1) << m_host.errors.join(u'\n').toStdString();
        EXPECT_TRUE(
            m_host.errors.first().contains(u"O banco de dados do servidor não respondeu."_s))
            << m_host.errors.first().toStdString();
        // The busy display has to be taken down on the failing path too, or the user would be left
        // with a screen that looks as if it were still working.
        EXPECT_FALSE(m_host.busyVisible());
    }
}

// ---- The framework's outputs -----------------------------------------------------------------

TEST_F(Output, AMissingLayoutFileIsReportedWithItsCodeAndTheDirectory)
{
    const QString empty = m_dir.filePath(u"vazio"_s);
    ASSERT_TRUE(QDir().mkpath(empty));
    // Redirected only after the screen has opened, so the report list is already filled and NTR600
    // is still selected. The command therefore has a code to look for and a directory that does
    // not hold it.
    m_host.context.reportsDirectory = empty;
    ASSERT_EQ(m_screen->selectedReportCode(), u"NTR600"_s);
    m_screen->sbtPreview->click();
    EXPECT_EQ(m_host.errors,
              QStringList{u"O arquivo contendo a definição do relatório de código 'NTR600' não "
                          u"foi encontrado no diretório '%1'."_s.arg(empty)});
}

TEST_F(Output, ADamagedLayoutFileIsReportedWithTheFileAndThePlace)
{
    const QString damaged = m_dir.filePath(u"danificado"_s);
    ASSERT_TRUE(QDir().mkpath(damaged));
    QFile file(damaged + u"/NTR600.json"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text breaks off as JSON at the doubled comma. The only line break comes before "code",
    // which puts the fault on the second line, hence "linha 2" in the expected message.
    file.write("{\"format\":\"ntr-report-layout\",\n\"code\": \"NTR600\",,}");
    file.close();
    m_host.context.reportsDirectory = damaged;
    m_screen->sbtPreview->click();
    ASSERT_EQ(m_host.errors.size(), 1);
    EXPECT_TRUE(m_host.errors.first().contains(u"NTR600.json"_s))
        << m_host.errors.first().toStdString();
    EXPECT_TRUE(m_host.errors.first().contains(u"linha 2"_s))
        << m_host.errors.first().toStdString();
}

TEST_F(Output, TheLayoutListHoldsTheReportsOfTheScreensCode)
{
    // Two entries are the least that will do, since another test here selects index 1 to get a
    // layout other than the first.
    ASSERT_GE(m_screen->cbbReportNames->count(), 2);
    // The item data holds the report code. Comparing the prefix lets codes that continue after
    // NTR600 belong to the list too.
    for (int i = 0; i < m_screen->cbbReportNames->count(); ++i)
        EXPECT_TRUE(m_screen->cbbReportNames->itemData(i).toString().startsWith(u"NTR600"_s));
    EXPECT_EQ(m_screen->cbbReportNames->itemText(0), u"Ficha de Paciente"_s);
}

struct SaveCase
{
    const char *name;
    QString fileName;
    QString filter;
    QString written; ///< the file the dialog's answer leads to
};

TEST_F(Output, SaveAsWritesPdfCsvOrJsonByExtensionOrChosenFilter)
{
    // The extension typed decides first, and the filter counts only when there is none: "planilha"
    // with the CSV filter becomes planilha.csv, while "dados.json" with the PDF filter stays a
    // JSON file.
    const SaveCase cases[] = {
        {"pdf by extension", u"ficha.pdf"_s, QString(), u"ficha.pdf"_s},
        {"csv by extension", u"registros.csv"_s, QString(), u"registros.csv"_s},
        {"json by extension", u"registros.json"_s, QString(), u"registros.json"_s},
        {"csv by filter", u"planilha"_s, u"CSV (*.csv)"_s, u"planilha.csv"_s},
        {"extension wins over filter", u"dados.json"_s, u"PDF (*.pdf)"_s, u"dados.json"_s},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied in each round, so an error is reported under the case that caused it.
        m_host.errors.clear();
        answerSaveDialog(m_dir.filePath(c.fileName), c.filter);
        m_screen->sbtSalvarComo->click();
        ASSERT_EQ(m_host.errors, QStringList());
        const QString path = m_dir.filePath(c.written);
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        if (path.endsWith(u".pdf"_s)) {
            const QString text = pdfText(path);
            EXPECT_TRUE(text.contains(patientName)) << text.left(300).toStdString();
            EXPECT_TRUE(text.contains(u"Ficha de Paciente"_s));
        } else if (path.endsWith(u".csv"_s)) {
            QFile csv(path);
            ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
            // Two lines are expected after splitting at CRLF: the header and the single
            // consultation. The line break that ends the file would give an empty piece, which
            // SkipEmptyParts drops.
            const QStringList lines
                = QString::fromUtf8(csv.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 2);
            // Splitting the header at semicolons gives one piece for each column, so the count
            // matches the record's fields as long as no column name contains a semicolon.
            EXPECT_EQ(lines.first().split(u';').size(), ntr60000::reportRecordFieldDefs().size());
            EXPECT_TRUE(lines.at(1).contains(patientName));
        } else {
            // A fresh data set with no fields of its own, so the fields and the record compared
            // below can only come from the file.
            ntr::ClientDataSet back;
            back.loadFromFile(path);
            ASSERT_EQ(back.recordCount(), 1);
            back.first();
            EXPECT_EQ(back.fieldByName(u"NMPACIENTE").asString(), patientName);
            EXPECT_EQ(back.fieldDefs().size(), ntr60000::reportRecordFieldDefs().size());
        }
    }
}

TEST_F(Output, AssinarDigitalmenteIsOfferedOnlyWhileTheFileIsAPdf)
{
    struct Step
    {
        const char *what;
        // Relative to the type the previous step left selected. Counting PDF as 0, the six steps
        // stand at 0, 1, 1, 2, 0 and 0.
        int filterMoves; ///< keys Down (positive) or Up on the type list, as the user presses
        QString name;
        bool offered;
    };
    const Step steps[] = {
        {"PDF, the first type", 0, u"ficha"_s, true},
        {"CSV chosen", 1, u"ficha"_s, false},
        {"a .pdf name with CSV chosen", 0, u"ficha.pdf"_s, true},
        {"Excel chosen", 1, u"ficha"_s, false},
        {"back to PDF", -2, u"ficha"_s, true},
        {"a .xlsx name with PDF chosen", 0, u"ficha.xlsx"_s, false},
    };
    QStringList seen;
    m_host.answerNextDialog([&](QDialog &dialog) {
        // These are the object names of the widgets inside Qt's own file dialog. A native system
        // dialog has no such children, so the lookup relies on Qt drawing the dialog itself.
        auto *sign = dialog.findChild<QCheckBox *>(u"chkAssinar"_s);
        auto *types = dialog.findChild<QComboBox *>(u"fileTypeCombo"_s);
        auto *name = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!sign || !types || !name)
            return int(QDialog::Rejected);
        for (const Step &step : steps) {
            for (int move = 0; move < qAbs(step.filterMoves); ++move)
                QTest::keyClick(types, step.filterMoves > 0 ? Qt::Key_Down : Qt::Key_Up);
            // Set after the type has been moved, so the state read next reflects the step's type
            // and name together.
            name->setText(step.name);
            // A wrong step is noted by its label and the loop goes on, so a single run lists all
            // the steps that went wrong.
            if (sign->isEnabled() != step.offered)
                seen.append(QString::fromLatin1(step.what));
            // Ticks the box whenever it is offered, so a step that withdraws the offer starts from
            // a ticked box, as after "PDF, the first type".
            sign->setChecked(sign->isEnabled());
        }
        return int(QDialog::Rejected);
    });
    m_screen->sbtSalvarComo->click();
    EXPECT_EQ(m_host.pendingDialogAnswers(), 0);
    EXPECT_EQ(seen, QStringList()) << "offered wrongly";
}

// The name offered says what the file holds, and never whose record it is.
TEST_F(Output, SaveAsOffersTheLayoutThePatientCodeAndTheDayNeverTheName)
{
    // Filled in so that the name is there to leak into the file name. The expected form is code,
    // patient code and day, for example NTR600-000000000001-2025-06-18.pdf.
    m_screen->edtNmPac->setText(u"Maria da Conceição Araújo"_s);
    QString offered;
    m_host.answerNextDialog([&](QDialog &dialog) {
        if (auto *name = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s))
            offered = name->text();
        return int(QDialog::Rejected);
    });
    m_screen->sbtSalvarComo->click();
    EXPECT_EQ(offered,
              u"%1-000000000001-%2.pdf"_s.arg(m_screen->selectedReportCode(),
                                              QDate::currentDate().toString(u"yyyy-MM-dd"_s)));
    EXPECT_FALSE(offered.contains(u"Maria"_s));
}

TEST_F(Output, SaveAsAndThePreviewSignThroughOneDialogAndSayWhoSignedWhichFile)
{
    const ntr::test::TestCertificates certificates;
    // A non-empty problem means the test certificates could not be prepared. Stopping here keeps
    // that apart from a failure of the signing itself.
    ASSERT_EQ(certificates.problem(), QString());
    m_host.certificate
        = ntr::SigningCertificate{ntr::SigningCertificate::Source::Pkcs12File,
                                  certificates.valid(),
                                  {},
                                  ntr::SecretBytes(ntr::test::TestCertificates::kPassword)};
    const struct
    {
        const char *what;
        QToolButton *command;
        QString file;
    } cases[] = {{"Save As", m_screen->sbtSalvarComo, u"ficha-assinada.pdf"_s},
                 {"the preview's save", m_screen->sbtPreview, u"visualizacao-assinada.pdf"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_host.informations.clear();
        const QString path = m_dir.filePath(c.file);
        // The preview needs two answers, queued in the order the dialogs open. The first one calls
        // the preview's own save while the preview is still open, and the file dialog which that
        // opens takes the second answer. Save As opens the file dialog directly and needs just the
        // second.
        if (c.command == m_screen->sbtPreview) {
            m_host.answerNextDialog([](QDialog &dialog) {
                if (auto *preview = qobject_cast<ntr::ReportPreview *>(&dialog))
                    preview->saveAsPdfInteractive();
                return int(QDialog::Accepted);
            });
        }
        m_host.answerNextDialog([path](QDialog &dialog) {
            auto *sign = dialog.findChild<QCheckBox *>(u"chkAssinar"_s);
            auto *files = qobject_cast<QFileDialog *>(&dialog);
            // Without an enabled signing box the dialog is rejected, so no file is written and the
            // message expected below is missing.
            if (!sign || !files || !sign->isEnabled())
                return int(QDialog::Rejected);
            files->selectFile(path);
            sign->setChecked(true);
            return int(QDialog::Accepted);
        });
        c.command->click();
        ASSERT_EQ(m_host.errors, QStringList());
        EXPECT_EQ(m_host.pendingDialogAnswers(), 0);
        // Compared as a whole list, so one save has to give exactly one message, with the signer
        // and the full path.
        EXPECT_EQ(m_host.informations,
                  QStringList{u"Relatório assinado digitalmente por %1 e salvo em %2."_s.arg(
                      QString::fromUtf8(ntr::test::TestCertificates::kSigner), path)});
        // The signature is judged by pdfsig, outside the program that made it, with the
        // certificates of the test's own database. "Total document signed" means that the
        // signature covers the whole file, with nothing added after it.
        const ntr::test::ToolReport check = ntr::test::pdfsig(path, certificates.nssDatabase());
        EXPECT_TRUE(check.output.contains(u"Signature is Valid."_s)) << check.output.toStdString();
        EXPECT_TRUE(check.output.contains(u"Total document signed"_s))
            << check.output.toStdString();
    }
}

TEST_F(Output, SaveAsIntoAFolderThatDoesNotExistWritesNothingAndNamesTheFolder)
{
    const QString folder = m_dir.filePath(u"nao/existe"_s);
    // Typed into the dialog's name field, as the user does.
    m_host.answerNextDialog([folder](QDialog &dialog) {
        auto *name = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!name)
            return int(QDialog::Rejected);
        name->setText(folder + u"/ficha.pdf"_s);
        return int(QDialog::Accepted);
    });
    m_screen->sbtSalvarComo->click();
    ASSERT_EQ(m_host.errors.size(), 1);
    EXPECT_TRUE(m_host.errors.first().contains(u"A pasta '%1' não existe."_s.arg(folder)))
        << m_host.errors.first().toStdString();
    // Looks for the upper folder "nao" rather than the file, so a folder created on the way to the
    // failed save would be noticed as well.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(u"nao"_s)));
}

// Without a printer Qt's dialog falls back to a PDF file; the record is never written there.
TEST_F(Output, PrintWithoutAPrinterSaysSoAndWritesNothing)
{
    // With a printer present the case under test does not arise, so the test is skipped rather
    // than passed.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this computer has a printer";
    const QString path = m_dir.filePath(u"impresso.pdf"_s);
    m_host.answerNextDialog([path](QDialog &dialog) {
        auto *print = qobject_cast<QPrintDialog *>(&dialog);
        if (!print)
            return int(QDialog::Rejected);
        // Puts the printer into the state that Qt's fallback leads to, PDF output with a file
        // name, and accepts as the user would. The command then has to recognise that no real
        // printer stands behind the dialog.
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(path);
        return int(QDialog::Accepted);
    });
    m_screen->sbtPrint->click();
    ASSERT_EQ(m_host.errors.size(), 1);
    EXPECT_TRUE(
        m_host.errors.first().startsWith(u"Não há impressora disponível neste computador"_s))
        << m_host.errors.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(Output, EditReportOpensTheDesignerOnTheChosenLayoutWithTheAssembledRecords)
{
    // Any layout but the first, so a designer that ignored the choice and opened the default would
    // be caught.
    m_screen->cbbReportNames->setCurrentIndex(1);
    const QString chosen = m_screen->selectedReportCode();
    QString opened;
    int records = -1;
    m_host.answerNextDialog([&](QDialog &dialog) {
        if (auto *designer = qobject_cast<ntr::ReportDesigner *>(&dialog))
            opened = designer->document()->layout().code;
        // Read while the designer is open, to show that the records were assembled before it
        // appeared. The initial -1 remains if no dialog opens.
        records = m_screen->cdsRelat.recordCount();
        return int(QDialog::Rejected);
    });
    m_screen->sbtReportEdit->click();
    ASSERT_EQ(m_host.errors, QStringList());
    EXPECT_EQ(opened, chosen);
    EXPECT_EQ(records, 1);
}

TEST_F(Output, PreviewShowsTheFilledLayout)
{
    int pages = 0;
    bool nameShown = false;
    m_host.answerNextDialog([&](QDialog &dialog) {
        if (auto *preview = qobject_cast<ntr::ReportPreview *>(&dialog)) {
            pages = preview->pageCount();
            // Searches the text of the filled pages, so this holds only if the record's name
            // reached the layout, where a page count alone would also be met by an empty form.
            nameShown = preview->findNext(patientName);
        }
        return int(QDialog::Accepted);
    });
    m_screen->sbtPreview->click();
    ASSERT_EQ(m_host.errors, QStringList());
    EXPECT_GT(pages, 0);
    EXPECT_TRUE(nameShown);
}

} // namespace
