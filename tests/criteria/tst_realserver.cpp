// The criteria against the real ntr-appserver over the demo database.

#include "tests/criteria/criteriafixture.h"

#include "ntr60000/shell/moduleentry.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/datasettablemodel.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/errorboundary.h"
#include "platform/ui/searchdialog.h"
#include "tests/support/appserverprocess.h"
#include "tests/support/printers.h"
#include "tests/support/screenwindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTest>

namespace ntr60000::test {
namespace {

using ntr::test::AppServerProcess;

/** The demo database twice: one behind the real server, one as the host's own database. */
class RealServer : public ::testing::Test
{
protected:
    // GoogleTest calls this once, before the first test, so the server process and the host
    // database are shared by the four tests. No assertion is made here: the outcome is kept in
    // s_server and s_hostDbReady, and SetUp turns a failure into a failed test.
    static void SetUpTestSuite()
    {
        s_server = new AppServerProcess(QStringLiteral(NTR_APPSERVER_PATH),
                                        QStringLiteral(NTR_DBGEN_PATH), {u"--demo"_qs});
        s_dir = new QTemporaryDir;
        QProcess dbgen;
        dbgen.start(QStringLiteral(NTR_DBGEN_PATH),
                    {u"--db-name"_qs, s_dir->filePath(u"host.db"_qs), u"--demo"_qs});
        // The wait is up to 600000 ms, ten minutes. waitForFinished is also false when the
        // generator never started, and the exit code is read only after a finished run.
        s_hostDbReady = dbgen.waitForFinished(600000) && dbgen.exitCode() == 0;
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes host.db with it. Each test's m_database is gone by
        // then, since it dies with its fixture object.
        delete s_server;
        delete s_dir;
    }

    // The order matters: the global database, the port, the access key and the cdsFiltro holder
    // are in place before the window is shown and the screen opened.
    void SetUp() override
    {
        ASSERT_TRUE(s_server->available()) << s_server->problem().toStdString();
        ASSERT_TRUE(s_hostDbReady);
        m_database = std::make_unique<ntr::TdtmDBGeral>(
            ntr::DatabaseConfig::sqliteFile(s_dir->filePath(u"host.db"_qs)),
            u"tst_criteria_real"_qs);
        ntr::setDtmDBGeral(m_database.get());
        m_host.context.webPort = s_server->port();
        m_host.context.accessKey = s_server->accessKey();
        new ntr::DataSetHolder(u"cdsFiltro"_qs, &m_window.mainWindow());
        ASSERT_TRUE(m_window.show());
        m_screen = m_window.open();
        ASSERT_TRUE(m_screen);
    }
    // GoogleTest runs this even when an ASSERT in SetUp failed. The window closes while the
    // database is still installed; the global pointer is then reset, because m_database is
    // destroyed with the fixture right after and would leave it dangling.
    void TearDown() override
    {
        m_window.close();
        ntr::setDtmDBGeral(nullptr);
    }

    // Real key events and focus changes are used so that the fields' own handlers run. The last
    // setFocus takes the focus out of the patient field, which triggers its validation and the
    // filling of the dates.
    void give(const QString &branch, const QString &patient)
    {
        m_screen->medCdFilial->setFocus();
        m_screen->medCdFilial->clear();
        QTest::keyClicks(m_screen->medCdFilial, branch);
        m_screen->medCdPaciente->setFocus();
        QTest::keyClicks(m_screen->medCdPaciente, patient);
        m_screen->depDataConsulta->setFocus();
        QCoreApplication::processEvents();
    }

    static inline AppServerProcess *s_server = nullptr;
    static inline QTemporaryDir *s_dir = nullptr;
    static inline bool s_hostDbReady = false;
    // Members are destroyed in reverse order, so the window goes before the host it refers to, and
    // both before the database.
    std::unique_ptr<ntr::TdtmDBGeral> m_database;
    ntr::test::RecordingHost m_host;
    ScreenWindow m_window{m_host};
    TfrmFichEtiq *m_screen = nullptr;
};

// Short codes are completed on exit: "4" becomes twelve digits, 000000000004. Both ends of the
// period get the same date. The preview check is then called directly, without the button, and its
// outcome read from m_host.errors.
TEST_F(RealServer, ABranchAndPatientTypedShowTheirNamesAndTheConsultationDate)
{
    give(u"1"_qs, u"4"_qs);
    EXPECT_EQ(m_host.errors, QStringList());
    EXPECT_EQ(m_screen->edtNmFilial->text(), u"Clínica Central São Paulo"_qs);
    EXPECT_EQ(m_screen->medCdPaciente->text(), u"000000000004"_qs) << "branch 0001 pads codes";
    EXPECT_FALSE(m_screen->edtNmPac->text().isEmpty());
    EXPECT_FALSE(m_screen->depDataConsulta->Text().isEmpty());
    EXPECT_EQ(m_screen->depDataConsulta->Text(), m_screen->depFinConsulta->Text());
    m_host.errors.clear();
    ntr::runGuarded([this] { m_screen->checkCriteriaForPreview(); });
    EXPECT_EQ(m_host.errors, QStringList());
}

// The second code contains a quote and must end in the same message as any unknown patient. Only
// the last message is compared there, as retyping the criteria may report more than one. The
// refused field gets the focus back.
TEST_F(RealServer, APatientWithoutConsultationAndAnUnknownOneAreRefused)
{
    give(u"0001"_qs, u"2"_qs);
    EXPECT_EQ(m_host.errors, QStringList{u"Paciente não possui consulta cadastrada."_qs});
    m_host.errors.clear();
    give(u"0001"_qs, u"x'; --"_qs);
    ASSERT_FALSE(m_host.errors.isEmpty());
    EXPECT_EQ(m_host.errors.constLast(), u"Paciente não cadastrado."_qs);
    EXPECT_EQ(QApplication::focusWidget(), m_screen->medCdPaciente);
}

TEST_F(RealServer, PatientSearchListsTheBranchsPatientsWithConsultations)
{
    m_screen->medCdFilial->setText(u"0001"_qs);
    int rows = 0;
    // The answer is queued before the click that opens the dialog. The cast is to a reference, so
    // a dialog of another type throws std::bad_cast instead of passing unnoticed.
    m_host.answerNextDialog([&rows](QDialog &dialog) {
        auto &search = dynamic_cast<ntr::SearchDialog &>(dialog);
        rows = search.model()->rowCount();
        search.setCurrentRow(0);
        search.accept();
        return QDialog::Accepted;
    });
    m_screen->btpPaciente->click();
    EXPECT_EQ(m_host.errors, QStringList());
    EXPECT_GT(rows, 1);
    EXPECT_FALSE(m_screen->medCdPaciente->text().isEmpty());
    EXPECT_FALSE(m_screen->edtNmPac->text().isEmpty());
}

TEST_F(RealServer, AServerKilledDuringTheAssemblyIsNamedOnceAndTheNextCommandReconnects)
{
    // With NTR_SOURCE_DIR unset, qEnvironmentVariable gives an empty string and the path becomes
    // "/reports".
    m_host.context.reportsDirectory = qEnvironmentVariable("NTR_SOURCE_DIR") + u"/reports"_qs;
    // One call at a time, so that the kill falls between the first record and the second.
    m_host.context.serverConnections = 1;
    m_screen->loadReportNames(u"NTR600"_qs);
    give(u"0001"_qs, u"1"_qs);
    // Set after give(), because the patient's exit fills both dates. The wide period takes in the
    // three consultations the progress text below counts.
    m_screen->depDataConsulta->SetDate(QDateTime(QDate(2024, 1, 1), QTime()));
    m_screen->depFinConsulta->SetDate(QDateTime(QDate(2026, 12, 31), QTime()));
    ASSERT_EQ(m_host.errors, QStringList());
    m_host.onBusyProgress = [](const QString &progress) {
        if (progress == u"Consulta 2 de 3"_qs)
            s_server->kill();
    };
    m_screen->sbtPreview->click();
    // Without this reset, the second preview would kill the restarted server at the same progress
    // text.
    m_host.onBusyProgress = nullptr;

    ASSERT_EQ(m_host.errors.size(), 1) << m_host.errors.join(u'\n').toStdString();
    EXPECT_TRUE(m_host.errors.first().startsWith(
        u"Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1 ("_qs.arg(
            s_server->port())))
        << m_host.errors.first().toStdString();
    EXPECT_FALSE(m_host.busyVisible());
    EXPECT_EQ(m_screen->cdsRelat.recordCount(), 1) << "only the record built before the kill";

    // The host context still holds the port and key from SetUp, so the restarted server has to
    // answer with the same ones.
    ASSERT_TRUE(s_server->restart()) << s_server->problem().toStdString();
    m_host.errors.clear();
    bool previewed = false;
    m_host.answerNextDialog([&previewed](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    m_screen->sbtPreview->click();
    EXPECT_EQ(m_host.errors, QStringList());
    EXPECT_TRUE(previewed);
    // Three and not four: the second run starts the assembly over instead of adding to the record
    // left by the first.
    EXPECT_EQ(m_screen->cdsRelat.recordCount(), 3);
}

} // namespace
} // namespace ntr60000::test
