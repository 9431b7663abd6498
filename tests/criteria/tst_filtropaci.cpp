// The criteria fill of the first activation, and the host's menu entry that writes the file.

#include "tests/criteria/criteriafixture.h"

#include "host/hostsettings.h"
#include "host/mainwindow.h"
#include "host/patientfilterdialog.h"
#include "ntr60000/shell/moduleentry.h"
#include "platform/hostapi/installpaths.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/dateeditplus.h"
#include "tests/support/printers.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

namespace ntr60000::test {
namespace {

/** The filter file beside the test program; removed before and after each test. */
class FilterFile : public ScreenTest
{
protected:
    // The file goes before the base set-up runs, so one left behind by an aborted run cannot leak
    // into this test.
    void SetUp() override
    {
        QFile::remove(ntr::patientFilterFilePath());
        ScreenTest::SetUp();
    }
    // Some tests call this by hand at the end of a loop round, and the test framework calls it
    // once more at the end. It must therefore stand being run twice without a SetUp in between.
    void TearDown() override
    {
        ScreenTest::TearDown();
        QFile::remove(ntr::patientFilterFilePath());
    }

    // A failed ASSERT_TRUE only leaves this helper, and the calling test runs on. The QFile closes
    // when it goes out of scope, so the bytes are on disk before the screen is opened.
    static void write(const QByteArray &bytes)
    {
        QFile file(ntr::patientFilterFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    /** A saved data set text with these fields (all text) and rows. */
    static QByteArray savedDataSet(const QStringList &fields, const QList<QStringList> &rows)
    {
        // The bytes come from the real ClientDataSet writer, so the tests follow its format
        // without spelling it out.
        ntr::ClientDataSet data(u"FILPACI"_qs);
        for (const QString &name : fields) {
            ntr::FieldDef def;
            def.name = name;
            def.size = 12;
            data.addFieldDef(def);
        }
        data.createDataSet();
        for (const QStringList &row : rows) {
            data.append();
            // Values are matched to fields by position, so a row must not be longer than the field
            // list.
            for (int i = 0; i < row.size(); ++i)
                data.field(i).setAsString(row.at(i));
            data.post();
        }
        // A side path keeps the filter file itself untouched while the bytes are built; only
        // write() creates it.
        const QString path = ntr::patientFilterFilePath() + u".tmp"_qs;
        data.saveToFile(path);
        QFile file(path);
        // EXPECT is used because ASSERT macros need a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.remove();
        return bytes;
    }

    // Leaves one posted record in the host's filter, so a test can tell a filter that was emptied
    // from one that never held anything.
    void prefillHostFilter()
    {
        ntr::ClientDataSet &filter = m_filter->dataSet();
        filter.createDataSet();
        filter.append();
        filter.fieldByName(u"CDFILIAL").setAsString(u"0009"_qs);
        filter.post();
    }
};

TEST_F(FilterFile, OtherModulesUseTheCurrentBranchAndIgnoreTheFile)
{
    // Both values differ from what is expected below, so reading the file by mistake would show up
    // as branch 0002 or patient 42.
    write(savedDataSet({u"CDFILIAL"_qs, u"CDPACIENTE"_qs}, {{u"0002"_qs, u"42"_qs}}));
    m_host.context.moduloAtiv = 9;
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->medCdFilial->text(), u"0001"_qs);
    EXPECT_EQ(screen->edtNmFilial->text(), u"Matriz"_qs);
    EXPECT_EQ(screen->medCdPaciente->text(), QString());
    EXPECT_EQ(callsOf(u"GetPaciente"_qs), 0);
    EXPECT_EQ(focused(), screen->medCdFilial);
    EXPECT_FALSE(m_filter->dataSet().active()) << "the host's filter is not touched";
    EXPECT_EQ(m_host.errors, QStringList());
}

TEST_F(FilterFile, WithoutTheFileTheHostFilterIsEmptiedAndTheCurrentBranchUsed)
{
    prefillHostFilter();
    m_host.context.moduloAtiv = 10;
    m_host.context.moduFili = true;
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(m_filter->dataSet().active());
    // Active and empty together mean the record with 0009 is gone while the data set stays open.
    EXPECT_TRUE(m_filter->dataSet().isEmpty());
    EXPECT_EQ(stPath, ntr::patientFilterFilePath());
    EXPECT_TRUE(stPath.endsWith(u"/FILPACI.cds"_qs)) << stPath.toStdString();
    EXPECT_EQ(screen->medCdFilial->text(), u"0001"_qs);
    EXPECT_EQ(screen->edtNmFilial->text(), u"Matriz"_qs);
    EXPECT_FALSE(screen->medCdFilial->isEnabled()) << "fixed branch";
    EXPECT_FALSE(screen->btpFilial->isEnabled());
    EXPECT_EQ(m_host.errors, QStringList());
}

TEST_F(FilterFile, TheFileGivesBranchAndPatientWhichAreValidated)
{
    for (const quint8 module : {quint8(10), quint8(11)}) {
        // The first record counts and the second is ignored. Its branch "1" becomes "0001", and
        // patient "42" is padded to twelve digits under that branch. The file says "Ana" but the
        // screen must show "Ana Souza", so the name comes from the patient lookup and not from the
        // file.
        write(savedDataSet({u"CDFILIAL"_qs, u"CDPACIENTE"_qs, u"NMPACIENTE"_qs},
                           {{u"1"_qs, u"42"_qs, u"Ana"_qs}, {u"0002"_qs, u"7"_qs, u"Carla"_qs}}));
        m_host.context.moduloAtiv = module;
        TfrmFichEtiq *screen = open();
        ASSERT_TRUE(screen);
        EXPECT_EQ(m_host.errors, QStringList()) << int(module);
        EXPECT_EQ(screen->medCdFilial->text(), u"0001"_qs) << "branch exit ran";
        EXPECT_EQ(screen->edtNmFilial->text(), u"Matriz"_qs);
        EXPECT_EQ(screen->medCdPaciente->text(), u"000000000042"_qs) << "branch rule applied";
        EXPECT_EQ(screen->edtNmPac->text(), u"Ana Souza"_qs);
        EXPECT_EQ(screen->depDataConsulta->Text(), u"10/03/2026"_qs);
        EXPECT_EQ(focused(), screen->depDataConsulta);
        EXPECT_EQ(m_filter->dataSet().recordCount(), 2) << "loaded into the host's filter";
        // This also deletes the filter file, which is why each round writes it again.
        TearDown();
        m_server.clearCalls();
    }
}

TEST_F(FilterFile, UnusableFilesGiveAnErrorNamingTheFile)
{
    // Two files cannot be read as a data set at all: one has no bytes, the other breaks off in the
    // middle of a key. The other two load properly but each lacks one of the two needed fields.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"damaged", QByteArrayLiteral("{\"format\":\"ntr-dataset\",\"versi")},
        {"no CDPACIENTE", savedDataSet({u"CDFILIAL"_qs}, {{u"0002"_qs}})},
        {"no CDFILIAL", savedDataSet({u"CDPACIENTE"_qs}, {{u"42"_qs}})},
    };
    for (const auto &c : cases) {
        write(c.bytes);
        // Errors and busy events pile up in the host across rounds, and the checks below expect
        // those of one round only.
        m_host.errors.clear();
        m_host.busyEvents.clear();
        m_host.context.moduloAtiv = 11;
        TfrmFichEtiq *screen = open();
        ASSERT_TRUE(screen) << c.name;
        // This has to be an ASSERT, since constFirst() on an empty list is undefined.
        ASSERT_EQ(m_host.errors.size(), 1) << c.name;
        EXPECT_TRUE(m_host.errors.constFirst().contains(ntr::patientFilterFilePath()))
            << c.name << ": " << m_host.errors.constFirst().toStdString();
        // The busy display must be taken down on the failure path too, exactly once.
        EXPECT_EQ(m_host.busyEvents, (QStringList{u"show:0"_qs, u"hide"_qs})) << c.name;
        EXPECT_EQ(screen->medCdPaciente->text(), QString()) << c.name;
        EXPECT_EQ(callsOf(u"GetPaciente"_qs), 0) << c.name;
        TearDown();
    }
}

TEST_F(FilterFile, AFileWithoutRecordsLeavesTheBranchEmptyAndValidatesIt)
{
    // The fields exist but there is no row, so the branch reads as empty text. Unlike a missing
    // file, this does not fall back to the current branch 0001.
    write(savedDataSet({u"CDFILIAL"_qs, u"CDPACIENTE"_qs}, {}));
    m_host.context.moduloAtiv = 10;
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(m_host.errors, QStringList{u"Filial não cadastrada."_qs});
    EXPECT_EQ(screen->medCdFilial->text(), QString());
    EXPECT_EQ(focused(), screen->medCdFilial);
}

TEST_F(FilterFile, AMainWindowWithoutTheFilterDataSetIsReported)
{
    // m_filter must not be used after this line.
    delete m_filter;
    m_host.context.moduloAtiv = 10;
    ASSERT_TRUE(open());
    ASSERT_EQ(m_host.errors.size(), 1);
    EXPECT_TRUE(m_host.errors.constFirst().contains(u"cdsFiltro"_qs));
    EXPECT_FALSE(m_host.busyVisible());
}

TEST_F(FilterFile, TheHostMenuEntryWritesTheFileTheScreenReads)
{
    ntrhost::HostSettings settings;
    settings.modulo = 0;
    // The temporary window dies with this statement, so the result is only tested for null and not
    // kept.
    EXPECT_FALSE(ntrhost::MainWindow(settings).findChild<QAction *>(u"actPacienteAtendimento"_qs));
    settings.modulo = 11;
    ntrhost::MainWindow hostWindow(settings);
    auto *entry = hostWindow.findChild<QAction *>(u"actPacienteAtendimento"_qs);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), u"Paciente em atendimento..."_qs);

    QStringList branches;
    // The answer is registered before the trigger because the dialog is handled while trigger()
    // runs. The reference cast throws if some other dialog turns up.
    m_host.answerNextDialog([&branches](QDialog &dialog) {
        auto &picker = dynamic_cast<ntrhost::PatientFilterDialog &>(dialog);
        for (int i = 0; i < picker.branchList()->count(); ++i)
            branches << picker.branchList()->itemData(i).toString();
        // The branch is picked before the patient because number 42 is a different person in each
        // branch: Ana Souza in 0001, Bruno Alves in 0002.
        picker.branchList()->setCurrentIndex(int(branches.indexOf(u"0002"_qs)));
        picker.patientList()->setCurrentIndex(picker.patientList()->findData(u"42"_qs));
        return QDialog::Accepted;
    });
    entry->trigger();
    EXPECT_EQ(m_host.errors, QStringList());
    EXPECT_EQ(branches, (QStringList{u"0001"_qs, u"0002"_qs, u"0004"_qs})) << "operator's only";
    ASSERT_EQ(hostWindow.filterDataSet().recordCount(), 1);
    EXPECT_EQ(hostWindow.filterDataSet().fieldByName(u"CDPACIENTE").asString(), u"42"_qs);

    m_host.context.moduloAtiv = 11;
    TfrmFichEtiq *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(m_host.errors, QStringList());
    EXPECT_EQ(screen->medCdFilial->text(), u"0002"_qs);
    // The number stays "42" here, whereas branch 0001 pads it to twelve digits, so the padding
    // depends on the branch.
    EXPECT_EQ(screen->medCdPaciente->text(), u"42"_qs);
    EXPECT_EQ(screen->edtNmPac->text(), u"Bruno Alves"_qs);
}

} // namespace
} // namespace ntr60000::test
