// Every method of the screen's data module against the real ntr-appserver over the demo
// database: each packet loads into its declared data set.

#include "ntr60000/calls/fichetiqdata.h"
#include "tests/support/appserverprocess.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"

#include <gtest/gtest.h>

#include <functional>

#if defined(NTR_APPSERVER_PATH) && defined(NTR_DBGEN_PATH)

namespace {

using namespace Qt::StringLiterals;
using ntr60000::FichEtiqData;

// The demo's showcase patient and the period of its three consultations.
const QString filial = u"0001"_s;
// Padded with zeros to twelve characters, the declared size of CDPACIENTE.
const QString paciente = u"000000000001"_s;
const QDateTime inicio(QDate(2024, 1, 1), QTime(0, 0));
const QDateTime fim(QDate(2026, 12, 31), QTime(0, 0));
// The exact date and time of one consultation. GetExamReal, GetDiagPaciAna and GetDadosRel take
// this value, while GetPesqExame and GetDados take the period above.
const QDateTime consulta(QDate(2026, 1, 22), QTime(10, 15));

// Shares one server process among the tests of the suite and gives each test its own recording
// host.
class RealServerMethods : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The macros hold plain string literals. Placing them between u"" and ""_s makes the
        // joined literal UTF-16, so the suffix turns the whole path into a QString.
        s_server = new ntr::test::AppServerProcess(u"" NTR_APPSERVER_PATH ""_s,
                                                   u"" NTR_DBGEN_PATH ""_s, {u"--demo"_s});
    }
    static void TearDownTestSuite() { delete s_server; }

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running and reports the server's own
        // problem text. The port and key are read only once the server is available.
        ASSERT_TRUE(s_server->available()) << s_server->problem().toStdString();
        m_host.context.webPort = s_server->port();
        m_host.context.accessKey = s_server->accessKey();
    }

    static inline ntr::test::AppServerProcess *s_server = nullptr;
    ntr::test::RecordingHost m_host;
};

// One call and what to expect of it. The data set is picked by a function because its name can't
// be derived from the method name.
struct MethodCase
{
    const char *method;
    std::function<void(FichEtiqData &)> call;
    std::function<ntr::ClientDataSet &(FichEtiqData &)> dataSet;
    // A lower bound, so extra demo rows don't fail the test.
    int minimumRows;
};

TEST_F(RealServerMethods, EveryPacketLoadsIntoItsDeclaredDataSet)
{
    // Handed to GetExamRealByRef by the lambda that captures it by reference, so the check after
    // the loop sees whatever the call left in it.
    QString exames = u"001,003"_s;
    // The order matters. GetInquerito reads its dates from cdsPeriodo, which the GetPeriodo case
    // just before it fills. GetExamReal runs twice into cdsExamReal, first with T for at least
    // three rows, then with a list of two codes for at least two.
    const QList<MethodCase> cases{
        {"GetTipoLaudo", [](FichEtiqData &d) { d.GetTipoLaudo(); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsTipoLaudo; }, 11},
        {"GetPaciente", [](FichEtiqData &d) { d.GetPaciente(filial, paciente); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsVdPaciente; }, 1},
        {"GetVDPaciente", [](FichEtiqData &d) { d.GetVDPaciente(filial, paciente); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsPaciente; }, 1},
        {"GetPesqExame", [](FichEtiqData &d) { d.GetPesqExame(filial, paciente, inicio, fim); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsPesqExame; }, 3},
        {"GetDados", [](FichEtiqData &d) { d.GetDados(filial, paciente, inicio, fim); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsDados; }, 3},
        {"GetPeriodo", [](FichEtiqData &d) { d.GetPeriodo(filial, paciente); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsPeriodo; }, 2},
        {"GetInquerito",
         [](FichEtiqData &d) { // the survey period as the screen takes it: the first row
             d.GetInquerito(filial, paciente, d.cdsPeriodo.fieldByName(u"DTINIINQU").asDateTime(),
                            d.cdsPeriodo.fieldByName(u"DTFININQU").asDateTime());
         },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsInquerito; }, 25},
        {"GetFrequencia", [](FichEtiqData &d) { d.GetFrequencia(filial, paciente); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsFrequencia; }, 24},
        {"GetDescFreq", [](FichEtiqData &d) { d.GetDescFreq(filial, paciente); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsDescFreq; }, 6},
        {"GetExamReal (T)",
         [](FichEtiqData &d) { d.GetExamReal(filial, paciente, consulta, u"T"_s); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsExamReal; }, 3},
        {"GetExamReal (lista)",
         [&exames](FichEtiqData &d) { d.GetExamRealByRef(filial, paciente, consulta, exames); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsExamReal; }, 2},
        {"GetDiagPaciAna", [](FichEtiqData &d) { d.GetDiagPaciAna(filial, paciente, consulta); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsDiagPaciAnamnese; }, 12},
        {"GetDadosRel", [](FichEtiqData &d) { d.GetDadosRel(filial, paciente, consulta); },
         [](FichEtiqData &d) -> ntr::ClientDataSet & { return d.cdsLaudo; }, 9},
    };
    // One object serves all cases, so rows loaded by one call are still there for later cases and
    // for the checks after the loop.
    FichEtiqData data;
    for (const MethodCase &c : cases) {
        SCOPED_TRACE(c.method);
        // Ends the test at the first exception, since later cases and the final checks need the
        // data sets filled so far.
        ASSERT_NO_THROW(c.call(data));
        EXPECT_GE(c.dataSet(data).recordCount(), c.minimumRows);
    }
    EXPECT_EQ(exames, u"001,003") << "the list the server hands back";
    // The other four packets of GetDadosRel, loaded by its last call.
    EXPECT_GE(data.cdsResuAval.recordCount(), 8);
    // Reads a known text value, so this packet is checked for content and not only for having
    // rows.
    EXPECT_EQ(data.cdsNutricio.fieldByName(u"NRCRNNUTRICI").asString(), u"CRN-3 45821");
    EXPECT_FALSE(data.cdsHabito.isEmpty());
    EXPECT_FALSE(data.cdsInto.isEmpty());
    // Calls that threw nothing must also have left no error recorded with the host.
    EXPECT_TRUE(m_host.errors.isEmpty());
}

} // namespace

#endif
