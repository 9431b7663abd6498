/*
 * Runs ReportAssembly against a scripted server and checks the calls it sends, the records it
 * leaves in cdsRelat and the progress it shows. The fixture gives each server method a default
 * answer except GetDados, which a test scripts with its consultations when it needs them; a test
 * may also replace other answers before it calls run(). Afterwards it reads the server's log of
 * calls, the record set and the host's events, all of which outlive the assembly even when it
 * throws. Every test runs with one connection and with four. With several connections the calls of
 * different consultations may interleave, so some checks of the overall order or count apply to
 * one connection alone.
 */
#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/record/reportassembly.h"
#include "ntr60000/record/reportrecordlayout.h"
#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "tests/support/packets.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"
#include "tests/support/scriptedserver.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

namespace ntr60000 {
namespace {

using namespace Qt::StringLiterals;
using ntr::test::ScriptedServer;
using test::Row;

/** The screen's side of the assembly: its fields as the user left them. */
struct ScreenInputs : AssemblyInputs
{
    // Shorter than the twelve digits of patient and, like it, sent to the server exactly as
    // written here.
    QString branch = u"0001"_s;
    QString patient = u"000000000042"_s;
    QDateTime start{QDate(2026, 1, 1), QTime(0, 0)};
    QDateTime end{QDate(2026, 3, 31), QTime(0, 0)};
    bool lista = false;
    // examList() hands out this very string, so what the assembly puts in it can be read here
    // after the run.
    QString stListaExame;
    int patientFocused = 0;

    QString branchCode() const override { return branch; }
    QString patientCode() const override { return patient; }
    QDateTime periodStart() const override { return start; }
    QDateTime periodEnd() const override { return end; }
    bool examListSelected() const override { return lista; }
    QString &examList() override { return stListaExame; }
    QWidget *mainWindow() const override { return nullptr; }
    // The assembly must throw this text unchanged when the patient is blank.
    QString patientRequiredMessage() const override { return u"Paciente deve ser informado."_s; }
    void focusPatientField() override { ++patientFocused; }
};

QJsonObject dateArg(const QDateTime &value)
{
    // A date as it travels in a call: an object with the single key $dt, to the millisecond and
    // without a zone. consultation(3) becomes "2026-03-10T09:30:00.000".
    return {{u"$dt"_s, value.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s)}};
}

QDateTime consultation(int month)
{
    // One consultation a month, so the month alone identifies it. The time of 9:30 keeps it apart
    // from the period's dates, which are at midnight.
    return QDateTime(QDate(2026, month, 10), QTime(9, 30));
}

// The calls made for one consultation, in the order they must go. The tests find a call by its
// position in this list.
const QStringList perRecordMethods{u"GetInquerito"_s, u"GetFrequencia"_s,  u"GetDescFreq"_s,
                                   u"GetExamReal"_s,  u"GetDiagPaciAna"_s, u"GetDadosRel"_s};

/** Run with the calls going one by one (1) and over several connections at once. */
class Assembly : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ntr::setRegionalLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // The one setting that differs between the two runs of each test.
        host.context.serverConnections = GetParam();
        host.context.webPort = server.port();
        host.context.accessKey = server.accessKey();
        createReportRecordSet(cdsRelat);
        // The survey period lies in December 2025, outside the screen's period of January to March
        // 2026, so a test can tell which of the two a call carries.
        answer(u"GetPeriodo"_s, data.cdsPeriodo,
               {{{u"DTINIINQU"_s, QDateTime(QDate(2025, 12, 1), QTime(0, 0))},
                 {u"DTFININQU"_s, QDateTime(QDate(2025, 12, 31), QTime(0, 0))}}});
        // These answer with no rows unless a test scripts them again.
        for (const auto &[method, dataSet] : {std::pair{u"GetInquerito"_s, &data.cdsInquerito},
                                              {u"GetFrequencia"_s, &data.cdsFrequencia},
                                              {u"GetDescFreq"_s, &data.cdsDescFreq},
                                              {u"GetExamReal"_s, &data.cdsExamReal},
                                              {u"GetDiagPaciAna"_s, &data.cdsDiagPaciAnamnese}})
            answer(method, *dataSet, {});
        answerDadosRel(5);
    }

    /** The method answers every call with rows in the packet of dataSet. */
    void answer(const QString &method, const ntr::ClientDataSet &dataSet, const QList<Row> &rows)
    {
        // The packet is built once and captured by value, because the handler runs long after this
        // function and its arguments are gone.
        const ntr::DataPacket packet = test::packetFor(dataSet, rows);
        server.on(method, [packet](const QJsonArray &) { return ScriptedServer::reply(packet); });
    }

    /** Consultation rows of one patient, one per month given, in that order. */
    void answerConsultations(const QList<int> &months, const QString &patientOfRow = u"42"_s)
    {
        // The patient of the row is "42", while the screen has "000000000042". The difference
        // shows which of the two a call took.
        QList<Row> rows;
        for (int month : months)
            rows.append({{u"CDPACIENTE"_s, patientOfRow},
                         {u"DTCONSPACI"_s, consultation(month)},
                         {u"NMPACIENTE"_s, u"Maria da Silva"_s}});
        answer(u"GetDados"_s, data.cdsDados, rows);
    }

    /** GetDadosRel answers count empty packets of its five data sets. */
    void answerDadosRel(int count)
    {
        QJsonArray packets;
        // The order of the packets in the reply. The remainder below keeps the index within the
        // five sets even for a larger count.
        const ntr::ClientDataSet *sets[] = {&data.cdsLaudo, &data.cdsResuAval, &data.cdsNutricio,
                                            &data.cdsHabito, &data.cdsInto};
        for (int i = 0; i < count; ++i)
            packets.append(test::packetFor(*sets[i % 5], {}).toJson());
        server.on(u"GetDadosRel"_s,
                  [packets](const QJsonArray &) { return ScriptedServer::reply(packets); });
    }

    // A new assembly each time, working on the fixture's own objects.
    void run() { ReportAssembly(inputs, data, cdsRelat, stUltServico).run(); }

    QStringList methodsCalled() const
    {
        QStringList methods;
        for (const auto &call : server.calls())
            methods << call.method;
        return methods;
    }

    QList<QDateTime> recordConsultations()
    {
        // Walks the set from its first record and leaves the cursor at the end, so a test that
        // reads fields afterwards has to position it again.
        QList<QDateTime> dates;
        for (cdsRelat.first(); !cdsRelat.eof(); cdsRelat.next())
            dates << cdsRelat.fieldByName(u"DTCONSPACI").asDateTime();
        return dates;
    }

    ScriptedServer server;
    ntr::test::RecordingHost host;
    FichEtiqData data;
    ScreenInputs inputs;
    ntr::ClientDataSet cdsRelat{u"cdsRelat"_s};
    // Not empty, so that a test can see the assembly clear what an earlier one left.
    QString stUltServico = u"serviço de uma montagem anterior"_s;
};

TEST_P(Assembly, CallsTheServerInOrderAndBuildsRecordsInReverse)
{
    answerConsultations({1, 2, 3});
    inputs.lista = true;
    inputs.stListaExame = u"001"_s;
    // Besides its rows, the reply gives a new value to parameter 3, the exam list, as a server
    // does with a parameter passed by reference.
    server.on(u"GetExamReal"_s,
              [packet = test::packetFor(data.cdsExamReal, {})](const QJsonArray &) {
                  return ScriptedServer::reply(packet, {{3, u"001,003"_s}});
              });

    run();

    QStringList expected{u"GetDados"_s, u"GetPeriodo"_s};
    // The full order is expected with four connections too. With a chosen list, each GetExamReal
    // needs the value that the one before it left, so the consultations can't overlap.
    for (int i = 0; i < 3; ++i)
        expected += perRecordMethods;
    ASSERT_EQ(methodsCalled(), expected);

    const QList<ntr::test::RecordedCall> calls = server.calls();
    const QJsonValue branch = u"0001"_s, patient = u"000000000042"_s;
    EXPECT_EQ(calls[0].params,
              (QJsonArray{branch, patient, dateArg(inputs.start), dateArg(inputs.end)}));
    EXPECT_EQ(calls[1].params, (QJsonArray{branch, patient}));
    for (int record = 0; record < 3; ++record) {
        SCOPED_TRACE(record);
        const QJsonObject when = dateArg(consultation(record + 1));
        const auto &call = [&](int i) {
            // Two calls come before the first consultation and each consultation makes six: the
            // GetExamReal of the second record is at 2 + 1 * 6 + 3 = 11.
            return calls[2 + record * 6 + i].params;
        };
        // The survey takes the dates that GetPeriodo returned, not those of the screen.
        EXPECT_EQ(call(0),
                  (QJsonArray{branch, patient, dateArg(QDateTime(QDate(2025, 12, 1), QTime(0, 0))),
                              dateArg(QDateTime(QDate(2025, 12, 31), QTime(0, 0)))}));
        EXPECT_EQ(call(1), (QJsonArray{branch, patient}));
        EXPECT_EQ(call(2), (QJsonArray{branch, patient}));
        // The list goes by reference, and what the server left in it goes out the next time.
        const QString listSent = record == 0 ? u"001"_s : u"001,003"_s;
        EXPECT_EQ(call(3), (QJsonArray{branch, patient, when, QJsonObject{{u"$ref"_s, listSent}}}));
        EXPECT_EQ(call(4), (QJsonArray{branch, patient, when}));
        // GetDadosRel alone takes the patient as the consultation row has it.
        EXPECT_EQ(call(5), (QJsonArray{branch, u"42"_s, when}));
    }
    // The server's last value ends up in the screen's own string.
    EXPECT_EQ(inputs.stListaExame, u"001,003"_s);

    // The server gave the consultations from January to March, and the set reads from March to
    // January.
    EXPECT_EQ(recordConsultations(),
              (QList<QDateTime>{consultation(3), consultation(2), consultation(1)}));
    EXPECT_EQ(host.busyEvents, (QStringList{u"show:6"_s, u"progress:Consulta 1 de 3"_s,
                                            u"progress:Consulta 2 de 3"_s,
                                            u"progress:Consulta 3 de 3"_s, u"hide"_s}));
    EXPECT_TRUE(host.errors.isEmpty());
}

TEST_P(Assembly, AllExamsGoAsTByValueWhateverTheList)
{
    answerConsultations({1, 2});
    // The screen's selection is off here, so this list must neither be sent nor change.
    inputs.stListaExame = u"001,003"_s;
    run();
    for (const auto &call : server.calls()) {
        if (call.method == u"GetExamReal") {
            // A plain string and not a $ref object, so the server has nothing to write back to.
            EXPECT_EQ(call.params.at(3), QJsonValue(u"T"_s));
        }
    }
    EXPECT_EQ(inputs.stListaExame, u"001,003"_s);
    EXPECT_EQ(cdsRelat.recordCount(), 2);
}

TEST_P(Assembly, WithoutSurveyPeriodTheSurveyGetsZeroDates)
{
    answerConsultations({1});
    // Replaces the period from SetUp() with a reply without rows.
    answer(u"GetPeriodo"_s, data.cdsPeriodo, {});
    run();
    const auto calls = server.calls();
    // Two calls at the start and six for the one consultation. The survey is the first of those
    // six, at index 2.
    ASSERT_EQ(calls.size(), 8);
    EXPECT_EQ(calls[2].method, u"GetInquerito"_s);
    EXPECT_EQ(calls[2].params.at(2), QJsonValue(dateArg(ntr::zeroDateTime())));
    EXPECT_EQ(calls[2].params.at(3), QJsonValue(dateArg(ntr::zeroDateTime())));
}

TEST_P(Assembly, EveryRecordsDietPlanStartsWithItsService)
{
    answerConsultations({1, 2});
    QList<Row> survey;
    // Fifteen rows of the same service, enough to reach both places where its name is expected:
    // row 1 and again row 14. Rows 2 and 15 repeat the row above and have to be blank.
    for (int i = 0; i < 15; ++i)
        survey.append({{u"NMSERVICO"_s, u"Desjejum"_s}, {u"NMPRODUTO"_s, u"Pão"_s}});
    answer(u"GetInquerito"_s, data.cdsInquerito, survey);

    run();

    ASSERT_EQ(cdsRelat.recordCount(), 2);
    for (cdsRelat.first(); !cdsRelat.eof(); cdsRelat.next()) {
        SCOPED_TRACE(cdsRelat.recNo());
        // In the second record this also shows that the service which ended the first isn't
        // carried over. If it were, the name would count as a repeat and stay blank.
        EXPECT_EQ(cdsRelat.fieldByName(u"SERVICO1").asString(), u"Desjejum"_s);
        EXPECT_EQ(cdsRelat.fieldByName(u"SERVICO2").asString(), u""_s);
        EXPECT_EQ(cdsRelat.fieldByName(u"SERVICO14").asString(), u"Desjejum"_s);
        EXPECT_EQ(cdsRelat.fieldByName(u"SERVICO15").asString(), u""_s);
    }
    // The last service printed remains after the run.
    EXPECT_EQ(stUltServico, u"Desjejum"_s);
}

TEST_P(Assembly, ServerErrorInTheThirdRecordKeepsTheTwoBefore)
{
    answerConsultations({1, 2, 3, 4, 5});
    const ntr::DataPacket empty = test::packetFor(data.cdsDiagPaciAnamnese, {});
    const QJsonValue third = dateArg(consultation(3));
    // Only the third consultation fails, recognized by the date in parameter 2. The exception
    // thrown here reaches the client as a ServerError with the same text in it.
    server.on(u"GetDiagPaciAna"_s, [empty, third](const QJsonArray &params) {
        if (params.at(2) == third)
            throw std::runtime_error("Banco de dados indisponível.");
        return ScriptedServer::reply(empty);
    });

    try {
        run();
        FAIL() << "the assembly ended without the server's error";
    } catch (const ntr::ServerError &error) {
        EXPECT_TRUE(error.message().contains(u"Banco de dados indisponível."_s))
            << error.message().toStdString();
    }

    // Browse means that no half-filled record is left open by the error.
    EXPECT_EQ(cdsRelat.state(), ntr::ClientDataSet::State::Browse);
    // With four connections the server may already have answered for consultations 4 and 5, but
    // they must not become records once the third has failed.
    EXPECT_EQ(recordConsultations(), (QList<QDateTime>{consultation(2), consultation(1)}));
    EXPECT_FALSE(host.busyVisible());
    EXPECT_EQ(host.busyEvents.last(), u"hide"_s);
    // GetDadosRel comes after GetDiagPaciAna within a consultation, so the failure has to keep it
    // from being sent for that date.
    for (const auto &call : server.calls()) {
        if (call.method == u"GetDadosRel") {
            EXPECT_NE(call.params.at(2), third) << "the failed consultation goes no further";
        }
    }
    // With one connection the two calls belong to consultations 1 and 2. With four, later
    // consultations may already be under way when the error comes, so their number isn't fixed.
    if (GetParam() == 1) {
        EXPECT_EQ(methodsCalled().count(u"GetDadosRel"_s), 2) << "stops where the error came";
    }
}

TEST_P(Assembly, DadosRelWithoutFivePacketsStopsTheAssembly)
{
    answerConsultations({1, 2});
    // One packet short: the first four sets are there and cdsInto is missing.
    answerDadosRel(4);
    EXPECT_THROW(run(), ntr::Error);
    // The reply to the first consultation is already short, so not even one record may be kept.
    EXPECT_TRUE(cdsRelat.isEmpty());
    EXPECT_EQ(cdsRelat.state(), ntr::ClientDataSet::State::Browse);
    if (GetParam() == 1) {
        EXPECT_EQ(methodsCalled().count(u"GetDadosRel"_s), 1);
    }
    EXPECT_FALSE(host.busyVisible());
}

TEST_P(Assembly, EachConsultationsCallsGoInOrderOnOneConnection)
{
    // Seven consultations, more than the four connections, so they can't all go at the same time.
    const QList<int> months{1, 2, 3, 4, 5, 6, 7};
    answerConsultations(months);
    QList<Row> survey;
    for (const char16_t *service : {u"Desjejum", u"Desjejum", u"Almoço"})
        survey.append({{u"NMSERVICO"_s, QString::fromUtf16(service)}});
    answer(u"GetInquerito"_s, data.cdsInquerito, survey);

    run();

    // Each consultation's calls come in their order, whatever the calls of others between them.
    const QList<ntr::test::RecordedCall> calls = server.calls();
    ASSERT_EQ(calls.size(), 2 + 6 * months.size());
    EXPECT_EQ(calls[0].method, u"GetDados"_s);
    EXPECT_EQ(calls[1].method, u"GetPeriodo"_s);
    const QJsonValue branch = u"0001"_s, patient = u"000000000042"_s;
    for (int month : months) {
        SCOPED_TRACE(month);
        const QJsonValue when = dateArg(consultation(month));
        QList<QJsonArray> ofConsultation;
        for (const auto &call : calls) {
            // Parameter 2 is the consultation's date in just three of the six methods.
            // GetInquerito has the start of the survey there, and GetFrequencia and GetDescFreq
            // stop at two parameters, so those are checked by count further down.
            if (call.params.size() > 2 && call.params.at(2) == when) {
                QJsonArray methodAndParams{call.method};
                for (const QJsonValue &param : call.params)
                    methodAndParams.append(param);
                ofConsultation.append(methodAndParams);
            }
        }
        EXPECT_EQ(ofConsultation,
                  (QList<QJsonArray>{{u"GetExamReal"_s, branch, patient, when, u"T"_s},
                                     {u"GetDiagPaciAna"_s, branch, patient, when},
                                     {u"GetDadosRel"_s, branch, u"42"_s, when}}));
    }
    // Counting covers the calls that carry no consultation date and can't be told apart by
    // consultation.
    for (const QString &method : perRecordMethods)
        EXPECT_EQ(methodsCalled().count(method), months.size()) << method.toStdString();
    for (const auto &call : calls) {
        if (call.method == u"GetFrequencia" || call.method == u"GetDescFreq") {
            EXPECT_EQ(call.params, (QJsonArray{branch, patient}));
        }
    }
    // One after another, the consultations can't interleave, so the whole sequence is known.
    if (GetParam() == 1) {
        QStringList expected{u"GetDados"_s, u"GetPeriodo"_s};
        for (qsizetype i = 0; i < months.size(); ++i)
            expected += perRecordMethods;
        EXPECT_EQ(methodsCalled(), expected);
    }

    // The records as one by one: in reverse, each with its own sections.
    QList<QDateTime> reversed;
    for (auto month = months.crbegin(); month != months.crend(); ++month)
        reversed.append(consultation(*month));
    EXPECT_EQ(recordConsultations(), reversed);
    for (cdsRelat.first(); !cdsRelat.eof(); cdsRelat.next()) {
        EXPECT_EQ(cdsRelat.fieldByName(u"SERVICO1").asString(), u"Desjejum"_s);
        // Blank and null differ: row 2 exists and repeats the service of row 1, while there is no
        // row 4 in the survey, so SERVICO4 was never set.
        EXPECT_EQ(cdsRelat.fieldByName(u"SERVICO2").asString(), u""_s);
        EXPECT_EQ(cdsRelat.fieldByName(u"SERVICO3").asString(), u"Almoço"_s);
        EXPECT_TRUE(cdsRelat.fieldByName(u"SERVICO4").isNull());
    }
    // One progress event for each consultation, with show before and hide after them: 2 + 7 = 9.
    EXPECT_EQ(host.busyEvents.size(), 2 + months.size());
}

TEST_P(Assembly, EmptyPatientStopsBeforeAnyServerCall)
{
    // A record from before the run, to show below that the refusal comes before the set is
    // emptied.
    cdsRelat.insert();
    cdsRelat.fieldByName(u"NMPACIENTE").setAsString(u"de antes"_s);
    cdsRelat.post();
    // Blanks alone count as no patient.
    inputs.patient = u"   "_s;

    try {
        run();
        FAIL() << "an empty patient was accepted";
    } catch (const ntr::UserError &error) {
        EXPECT_EQ(error.message(), u"Paciente deve ser informado."_s);
    }

    EXPECT_EQ(inputs.patientFocused, 1);
    EXPECT_TRUE(server.calls().isEmpty());
    EXPECT_EQ(cdsRelat.recordCount(), 1);
    // The busy window is already showing when the patient is checked, so it has to be hidden on
    // this way out as well.
    EXPECT_EQ(host.busyEvents, (QStringList{u"show:6"_s, u"hide"_s}));
}

TEST_P(Assembly, NoConsultationGivesAnEmptySetWithoutError)
{
    // Unlike with an empty patient, this earlier record must be gone after the run.
    cdsRelat.insert();
    cdsRelat.post();
    answerConsultations({});

    run();

    EXPECT_TRUE(cdsRelat.isEmpty());
    // The survey period is asked for even when there is no consultation to use it.
    EXPECT_EQ(methodsCalled(), (QStringList{u"GetDados"_s, u"GetPeriodo"_s}));
    EXPECT_EQ(host.busyEvents, (QStringList{u"show:6"_s, u"hide"_s}));
    // The fixture's starting text was cleared, although no record was built.
    EXPECT_TRUE(stUltServico.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Connections, Assembly, testing::Values(1, 4), [](const testing::TestParamInfo<int> &info) {
        // The names end up in the test's full name, where GoogleTest takes only letters, digits
        // and underscores.
        return info.param == 1 ? std::string("OneByOne") : std::string("AtOnce");
    });

} // namespace
} // namespace ntr60000
