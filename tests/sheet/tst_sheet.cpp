// The sheet's rules and checks on criteria alone: no screen, the scripted server at the process
// boundary and the host's database in a file.
#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/sheet/messages.h"
#include "ntr60000/sheet/refusal.h"
#include "ntr60000/sheet/rules.h"
#include "ntr60000/sheet/sheetrun.h"
#include "platform/core/errors.h"
#include "platform/db/dtmdbgeral.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"
#include "tests/support/scriptedserver.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;
using namespace ntr60000;
using ntr::test::ScriptedServer;
using sheet::Command;
using sheet::Criteria;
using sheet::Field;

/** The scripted server with one patient of consultations, a small host database, the host. */
class SheetTest : public testing::Test
{
protected:
    SheetTest()
        : m_database(ntr::DatabaseConfig::sqliteFile(m_dir.filePath(u"host.sqlite"_s)),
                     u"tst_sheet"_s)
    {
        ntr::setDtmDBGeral(&m_database);
        exec(u"CREATE TABLE PARADIETO (CDFILIAL TEXT, IDAJUSTAPACI TEXT)"_s);
        exec(u"INSERT INTO PARADIETO VALUES ('0001','S'),('0002','N')"_s);
        exec(u"CREATE TABLE TBMETOAVAL (CDTBMETOAVAL TEXT, NMTBMETOAVAL TEXT)"_s);
        exec(u"INSERT INTO TBMETOAVAL VALUES ('01','IMC'),('11','Circunferências')"_s);
        host.context.webURL = server.host();
        host.context.webPort = server.port();
        host.context.accessKey = server.accessKey();
        const auto patient = [](const QJsonArray &params, bool withConsultation) {
            QList<QVariantList> rows;
            if (params.at(1).toString() == u"000000000042")
                rows.append({u"000000000042"_s, u"Ana Souza"_s,
                             QDateTime(QDate(2026, 3, 10), QTime(9, 30))});
            if (!withConsultation)
                for (QVariantList &row : rows)
                    row = {row.at(0)};
            return rows;
        };
        server.on(u"GetPaciente"_s, [patient](const QJsonArray &params) {
            return ScriptedServer::reply(ScriptedServer::packet(
                {ntr::FieldDef::text(u"CDPACIENTE"_s, 12)}, patient(params, false)));
        });
        server.on(u"GetVDPaciente"_s, [patient](const QJsonArray &params) {
            return ScriptedServer::reply(ScriptedServer::packet(
                {ntr::FieldDef::text(u"CDPACIENTE"_s, 12), ntr::FieldDef::text(u"NMPACIENTE"_s, 80),
                 ntr::FieldDef::dateTime(u"DTCONSPACI"_s)},
                patient(params, true)));
        });
        server.on(u"GetPesqExame"_s, [](const QJsonArray &) {
            return ScriptedServer::reply(ScriptedServer::packet(
                {ntr::FieldDef::text(u"IDMARCADO"_s, 1), ntr::FieldDef::text(u"CDEXAME"_s, 3),
                 ntr::FieldDef::text(u"NMEXAME"_s, 60)},
                {{QString(), u"003"_s, u"Glicemia"_s}, {QString(), u"001"_s, u"Hemograma"_s}}));
        });
        data.netFichEtiq.open();
    }
    ~SheetTest() override { ntr::setDtmDBGeral(nullptr); }

    void exec(const QString &statement)
    {
        QSqlQuery query(m_database.adcGeral());
        ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    }

    /** Criteria that pass every check of every command. */
    static Criteria valid()
    {
        Criteria c;
        c.filial = u"0001"_s;
        c.paciente = u"42"_s;
        c.de = u"01/03/2026"_s;
        c.ate = u"31/03/2026"_s;
        return c;
    }

    int callsOf(const QString &method) const
    {
        const QList<ntr::test::RecordedCall> calls = server.calls();
        return int(std::count_if(calls.cbegin(), calls.cend(),
                                 [&](const auto &call) { return call.method == method; }));
    }

    QTemporaryDir m_dir;
    ntr::TdtmDBGeral m_database;
    ScriptedServer server;
    ntr::test::RecordingHost host;
    FichEtiqData data;
};

struct CheckCase
{
    const char *name;
    std::function<void(Criteria &)> arrange;
    /** The key of the first refusal by command, Preview, Print, Save As, Edit Report; "" none. */
    const char *key[4];
    Field field[4];
};

const CheckCase checkCases[] = {
    {"Valid", [](Criteria &) {}, {"", "", "", ""}, {}},
    {"NoBranch",
     [](Criteria &c) { c.filial = u" "_s; },
     {"Fil_Inf", "Fil_Inf", "Fil_Inf", "Fil_Inf"},
     {Field::Filial, Field::Filial, Field::Filial, Field::Filial}},
    {"UnknownPatientBeforeAnEmptyPeriod",
     [](Criteria &c) {
         c.paciente = u"999"_s;
         c.ate.clear();
     },
     {"Pac_Cad", "Pac_Cad", "Pac_Cad", "Pac_Cad"},
     {Field::Paciente, Field::Paciente, Field::Paciente, Field::Paciente}},
    {"NoEnd",
     [](Criteria &c) { c.ate = u"__/__/____"_s; },
     {"DataFin_inf", "DataFin_inf", "DataFin_inf", ""},
     {Field::DataFinal, Field::DataFinal, Field::DataFinal, {}}},
    {"EndBeforeStart",
     [](Criteria &c) { c.ate = u"28/02/2026"_s; },
     {"DataIni<DataFin", "DataIni<DataFin", "DataIni<DataFin", ""},
     {Field::DataInicial, Field::DataInicial, Field::DataInicial, {}}},
    {"BothListsEmpty",
     [](Criteria &c) {
         c.metodo.listed = true;
         c.tipoLaudo.listed = true;
     },
     {"Metodo_inf", "TipoLaudo_inf", "TipoLaudo_inf", ""},
     {Field::Metodo, Field::TipoLaudo, Field::TipoLaudo, {}}},
};

class CheckSequences : public SheetTest, public testing::WithParamInterface<CheckCase>
{
};

TEST_P(CheckSequences, RefuseWithTheFirstFailingMessageAndItsField)
{
    const Command commands[]
        = {Command::Preview, Command::Print, Command::SaveAs, Command::ReportEdit};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Criteria c = valid();
        GetParam().arrange(c);
        const QString key = QLatin1String(GetParam().key[i]);
        try {
            sheet::checkForCommand(c, data, commands[i]);
            EXPECT_EQ(key, QString()) << "passed";
        } catch (const sheet::Refusal &refusal) {
            EXPECT_EQ(refusal.key(), key);
            EXPECT_EQ(refusal.message(), sheet::messageText(key));
            EXPECT_EQ(refusal.field(), GetParam().field[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sheet,
                         CheckSequences,
                         testing::ValuesIn(checkCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SheetTest, TheChecksBringThePatientCodeIntoItsStoredFormAndKeepThePeriod)
{
    for (const Command command : {Command::SaveAs, Command::ReportEdit}) {
        Criteria c = valid();
        c.nomePaciente = u"Ana"_s;
        sheet::checkForCommand(c, data, command);
        EXPECT_EQ(c.paciente, u"000000000042"_s);
        EXPECT_EQ(c.nomePaciente, QString()) << "the name of the code as typed";
        EXPECT_EQ(c.de, u"01/03/2026"_s);
        EXPECT_EQ(c.ate, u"31/03/2026"_s);
    }
    EXPECT_EQ(callsOf(u"GetPaciente"_s), 0) << "no command runs the patient's whole validation";
}

TEST_F(SheetTest, ThePatientValidationNamesThePatientAndSetsThePeriodToTheConsultation)
{
    Criteria c = valid();
    sheet::validatePatient(c, data, false);
    EXPECT_EQ(c.paciente, u"000000000042"_s);
    EXPECT_EQ(c.nomePaciente, u"Ana Souza"_s);
    EXPECT_EQ(c.de, u"10/03/2026"_s);
    EXPECT_EQ(c.ate, u"10/03/2026"_s);

    Criteria empty;
    empty.filial = u"0001"_s;
    EXPECT_NO_THROW(sheet::validatePatient(empty, data, false));
    EXPECT_THROW(sheet::validatePatient(empty, data, true), sheet::Refusal);
}

// A code no field can hold is no patient: refused before any call, however long.
TEST_F(SheetTest, AnOverlongPatientCodeIsRefusedAsUnknownBeforeAnyCall)
{
    for (const qsizetype length : {13, 100000}) {
        Criteria c = valid();
        c.paciente = QString(length, u'4');
        try {
            sheet::checkForCommand(c, data, Command::SaveAs);
            ADD_FAILURE() << "accepted";
        } catch (const sheet::Refusal &refusal) {
            EXPECT_EQ(refusal.key(), u"Pac_Cad"_s);
            EXPECT_EQ(refusal.field(), Field::Paciente);
        }
    }
    EXPECT_EQ(server.calls().size(), 0);
}

TEST_F(SheetTest, AnImpossibleDateIsRefusedQuotingItAsTyped)
{
    Criteria c = valid();
    c.ate = u"31/02/2026"_s;
    try {
        sheet::checkForCommand(c, data, Command::Preview);
        ADD_FAILURE() << "accepted";
    } catch (const sheet::Refusal &refusal) {
        EXPECT_EQ(refusal.field(), Field::DataFinal);
        EXPECT_EQ(refusal.message(), u"Data inválida: 31/02/2026. Informe uma data existente no "
                                     "formato dd/mm/aaaa."_s);
    }
}

struct ChoiceCase
{
    const char *name;
    Field list;
    QStringList asked;
    QString chosen;  ///< the codes in the list's order; empty for a refusal
    QString refusal; ///< the refusal's text
};

TEST_F(SheetTest, CodesAreChosenAsTheListSearchChoosesThem)
{
    const ChoiceCase cases[] = {
        {"exams in the list's order", Field::Exame, {u"001"_s, u"003"_s}, u"003,001"_s, {}},
        {"a method", Field::Metodo, {u"11"_s}, u"11"_s, {}},
        {"an exam not offered",
         Field::Exame,
         {u"001"_s, u"999"_s},
         {},
         u"Exame: o código 999 não está na lista."_s},
        {"no report type loaded",
         Field::TipoLaudo,
         {u"001"_s},
         {},
         u"Não há Tipo de Laudo cadastrado."_s},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        Criteria criteria = valid();
        try {
            sheet::chooseCodes(criteria, data, c.list, c.asked);
            const sheet::CodeFilter &filter
                = c.list == Field::Exame ? criteria.exame : criteria.metodo;
            EXPECT_TRUE(filter.listed);
            EXPECT_EQ(filter.codes, c.chosen);
        } catch (const sheet::Refusal &refusal) {
            EXPECT_EQ(refusal.message(), c.refusal);
            EXPECT_EQ(refusal.field(), c.list);
        }
    }
}

TEST(SheetMessages, EveryKeyOnceEveryTextFound)
{
    const QStringList &lines = sheet::messageLines();
    EXPECT_EQ(lines.size(), 20);
    QSet<QString> keys;
    for (const QString &line : lines) {
        const QString key = line.section(u'|', 0, 0);
        EXPECT_FALSE(keys.contains(key)) << key.toStdString();
        keys.insert(key);
        EXPECT_EQ(sheet::messageText(key), line.section(u'|', 1));
    }
    EXPECT_EQ(sheet::messageText(u"Pac_Sem_Cons"_s), u"Paciente não possui consulta cadastrada."_s);
    EXPECT_THROW(sheet::messageText(u"Pac_inf"_s), ntr::Error) << "keys are exact";
}

struct FileNameCase
{
    const char *name;
    QString layout;
    QString paciente;
    QString expected;
};

TEST(SuggestedFileName, SaysLayoutPatientCodeAndDayNeverTheName)
{
    const FileNameCase cases[] = {
        {"whole", u"NTR600"_s, u"000000000001"_s, u"NTR600-000000000001-2027-01-04"_s},
        {"no patient yet", u"NTR600A"_s, QString(), u"NTR600A-2027-01-04"_s},
        {"a code no file name can carry", u"NTR600"_s, u"A/B C"_s, u"NTR600-A_B_C-2027-01-04"_s},
    };
    for (const FileNameCase &c : cases) {
        SCOPED_TRACE(c.name);
        Criteria criteria;
        criteria.layout = c.layout;
        criteria.paciente = c.paciente;
        criteria.nomePaciente = u"Maria da Conceição Araújo"_s;
        EXPECT_EQ(sheet::suggestedFileName(criteria, QDate(2027, 1, 4)), c.expected);
    }
}

} // namespace
