/*
 * Checks the functions screens use to reach their host, and the small text helpers beside them. A
 * RecordingHost installs itself while it lives, so a test needs one, its own or the fixture's,
 * before it calls a function that asks the host. Its context supplies the answers, and its lists
 * keep the errors and busy events for comparison. Code padding, blank checks and parameter
 * building run without a host.
 */
#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using ntr::test::RecordingHost;

struct AjustaCase
{
    const char *name;
    QString code;
    int width;
    QString expected;
};

class AjustaTest : public testing::TestWithParam<AjustaCase>
{
};

TEST_P(AjustaTest, GivesTheStoredForm)
{
    EXPECT_EQ(ntr::Ajusta(GetParam().code, GetParam().width), GetParam().expected);
}

// Outer blanks are dropped, then only a code made up entirely of digits is padded with zeros: " 7
// " at width 12 becomes 000000000007. Letters, a sign or an inner blank leave the code as it is, a
// longer code is not cut, and blanks alone give an empty text and not 0000.
INSTANTIATE_TEST_SUITE_P(Codes,
                         AjustaTest,
                         testing::Values(AjustaCase{"Empty", u""_qs, 4, u""_qs},
                                         AjustaCase{"Blanks", u"  "_qs, 4, u""_qs},
                                         AjustaCase{"OneDigit", u"1"_qs, 4, u"0001"_qs},
                                         AjustaCase{"TwoDigits", u"42"_qs, 4, u"0042"_qs},
                                         AjustaCase{"AlreadyFull", u"0001"_qs, 4, u"0001"_qs},
                                         AjustaCase{"Letters", u"A1"_qs, 4, u"A1"_qs},
                                         AjustaCase{"Longer", u"12345"_qs, 4, u"12345"_qs},
                                         AjustaCase{"Surrounded", u" 7 "_qs, 12,
                                                    u"000000000007"_qs},
                                         AjustaCase{"Patient", u"42"_qs, 12, u"000000000042"_qs},
                                         AjustaCase{"InnerBlank", u"4 2"_qs, 4, u"4 2"_qs},
                                         AjustaCase{"Signed", u"-1"_qs, 4, u"-1"_qs}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EmptyStringTest, BlanksOnlyAreEmpty)
{
    EXPECT_TRUE(ntr::EmptyString(QString()));
    EXPECT_TRUE(ntr::EmptyString(u"   "_qs));
    EXPECT_TRUE(ntr::EmptyString(u"\t \n"_qs));
    EXPECT_FALSE(ntr::EmptyString(u" 0 "_qs));
}

class HostServicesTest : public testing::Test
{
protected:
    RecordingHost host;
};

// With true the text travels only in the exception. Showing it as well would make the user see it
// twice once the caller reports the error.
TEST_F(HostServicesTest, MensErroRaisingShowsNothing)
{
    try {
        ntr::MensErro(u"Filial não informada."_qs, true);
        FAIL() << "MensErro(text, true) returned";
    } catch (const ntr::UserError &error) {
        EXPECT_EQ(error.message(), u"Filial não informada."_qs);
    }
    EXPECT_TRUE(host.errors.isEmpty());
}

TEST_F(HostServicesTest, MensErroWithoutRaisingShowsThroughTheHost)
{
    ntr::MensErro(u"Atenção"_qs, false);
    EXPECT_EQ(host.errors, QStringList{u"Atenção"_qs});
}

// The second argument chooses between raising a failure and returning null. A third argument of 1
// raises even for a result that did not fail.
TEST_F(HostServicesTest, CheckResultServ)
{
    ntr::ServerResult ok;
    ok.method = u"GetPaciente"_qs;
    ok.data = QJsonObject{{u"fields"_qs, QJsonArray()}};
    EXPECT_EQ(ntr::CheckResultServ(ok, true, 0), ok.data);

    ntr::ServerResult failed;
    failed.method = u"GetPaciente"_qs;
    failed.serverAddress = u"127.0.0.1:8080"_qs;
    failed.failed = true;
    failed.errorCode = -32000;
    failed.errorMessage = u"Paciente inexistente."_qs;
    // A failed result carries data too, so the null expected below shows that the data is withheld
    // and not merely absent.
    failed.data = QJsonObject{{u"fields"_qs, QJsonArray()}};
    try {
        ntr::CheckResultServ(failed, true, 0);
        FAIL() << "a failed result came back as data";
    } catch (const ntr::ServerError &error) {
        EXPECT_TRUE(error.message().contains(u"GetPaciente"_qs)) << error.what();
        EXPECT_TRUE(error.message().contains(u"Paciente inexistente."_qs)) << error.what();
    }
    EXPECT_TRUE(ntr::CheckResultServ(failed, false, 0).isNull());
    EXPECT_THROW(ntr::CheckResultServ(ok, true, 1), ntr::Error);
}

TEST_F(HostServicesTest, ContextComesFromTheInstalledHost)
{
    host.context.operador = u"NUTRI02"_qs;
    host.context.filial = u"0003"_qs;
    host.context.nomeFilial = u"Filial Três"_qs;
    host.context.moduFili = true;
    host.context.moduloAtiv = 11;
    host.context.webURL = u"servidor"_qs;
    host.context.webPort = 8211;
    EXPECT_EQ(ntr::Operador(), u"NUTRI02"_qs);
    EXPECT_EQ(ntr::FiliProc(), u"0003"_qs);
    EXPECT_EQ(ntr::NomeFiliProc(), u"Filial Três"_qs);
    EXPECT_TRUE(ntr::ModuFili());
    EXPECT_EQ(ntr::ModuloAtiv(), 11);
    EXPECT_EQ(ntr::WebURL(), u"servidor"_qs);
    EXPECT_EQ(ntr::WebPort(), 8211);
}

// A plain TEST, because the fixture's host would stay installed throughout. The inner block ends
// the host's life, and after it a call must raise an error and not return an empty operator.
TEST(HostServicesInstallTest, NoHostIsAnError)
{
    {
        RecordingHost host;
        EXPECT_TRUE(ntr::hasHostServices());
    }
    EXPECT_FALSE(ntr::hasHostServices());
    EXPECT_THROW(ntr::Operador(), ntr::Error);
}

TEST_F(HostServicesTest, BusyIndicatorGoesThroughTheHost)
{
    ntr::ActiveShowAvi(nullptr, 6);
    EXPECT_TRUE(host.busyVisible());
    ntr::ShowAviProgress(u"Consulta 3 de 12"_qs);
    ntr::DeactiveShowAvi();
    EXPECT_FALSE(host.busyVisible());
    // The order counts as well: show with its number, then progress, then hide.
    EXPECT_EQ(host.busyEvents,
              (QStringList{u"show:6"_qs, u"progress:Consulta 3 de 12"_qs, u"hide"_qs}));
}

// One scripted answer serves one dialog. The second call finds none left, so it is rejected and
// recorded as an error, and a dialog nobody expected cannot block the test run.
TEST_F(HostServicesTest, DialogsAreAnsweredFromTheScript)
{
    QDialog dialog;
    dialog.setWindowTitle(u"Pesquisa"_qs);
    QString seen;
    host.answerNextDialog([&seen](QDialog &d) {
        seen = d.windowTitle();
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(host.execDialog(dialog), QDialog::Accepted);
    EXPECT_EQ(seen, u"Pesquisa"_qs);
    EXPECT_EQ(host.execDialog(dialog), QDialog::Rejected);
    EXPECT_EQ(host.errors, QStringList{u"unexpected dialog: Pesquisa"_qs});
}

// Names and values alternate in the list. Quotes are escaped, while ã stays as it is. An odd count
// leaves a name without a value and is refused, as is a blank name; an empty list is valid and
// gives {}.
TEST(SQLParamsTest, BuildsACompactJsonObject)
{
    EXPECT_EQ(ntr::SQLParams({u"P_CDFILIAL"_qs, u"0001"_qs}), u"{\"P_CDFILIAL\":\"0001\"}"_qs);
    EXPECT_EQ(ntr::SQLParams({u"A"_qs, u"\"x\""_qs, u"B"_qs, u"ã"_qs}),
              u"{\"A\":\"\\\"x\\\"\",\"B\":\"ã\"}"_qs);
    EXPECT_EQ(ntr::SQLParams({}), u"{}"_qs);
    EXPECT_THROW(ntr::SQLParams({u"P_CDFILIAL"_qs}), ntr::Error);
    EXPECT_THROW(ntr::SQLParams({u" "_qs, u"1"_qs}), ntr::Error);
}

} // namespace
