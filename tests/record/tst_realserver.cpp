/*
 * Starts a real server process on a generated demo database, runs the complete report assembly
 * against it and compares the finished record with known values. The server's port and access key
 * go into the context of the recording host before the assembly starts, because that is the
 * connection data the run has to work with. DemoInputs stands in for the form and answers the
 * assembly's questions with fixed values. The assembly then leaves its records in cdsRelat, and
 * the checks read the first of them.
 */
#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/record/reportassembly.h"
#include "ntr60000/record/reportrecordlayout.h"
#include "platform/core/regional.h"
#include "tests/support/appserverprocess.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"

#include <gtest/gtest.h>

namespace ntr60000 {
namespace {

using namespace Qt::StringLiterals;

/** The showcase patient of the demo database, over the whole demo period, all exams. */
struct DemoInputs : AssemblyInputs
{
    QString stListaExame;
    QString branchCode() const override { return u"0001"_s; }
    QString patientCode() const override { return u"000000000001"_s; }
    QDateTime periodStart() const override { return QDateTime(QDate(2024, 1, 1), QTime(0, 0)); }
    // The end lies well after the consultation of 22 January 2026 that the test expects to find
    // first.
    QDateTime periodEnd() const override { return QDateTime(QDate(2026, 12, 31), QTime(0, 0)); }
    bool examListSelected() const override { return false; }
    QString &examList() override { return stListaExame; }
    QWidget *mainWindow() const override { return nullptr; }
    QString patientRequiredMessage() const override { return u"Paciente deve ser informado."_s; }
    void focusPatientField() override {}
};

TEST(AssemblyOnTheDemoDatabase, BuildsTheShowcasePatientsLatestRecord)
{
    // The local variable keeps the server alive for the whole test, so it has to be declared
    // before the code that connects to it.
    ntr::test::AppServerProcess server(QStringLiteral(NTR_APPSERVER_PATH),
                                       QStringLiteral(NTR_DBGEN_PATH), {u"--demo"_s});
    // An assertion that stops the test, since without a server each later check would fail and
    // hide the real cause, which problem() reports.
    ASSERT_TRUE(server.available()) << server.problem().toStdString();
    // The expected texts have decimal commas and grouping points, so the locale must be set before
    // the assembly formats its numbers.
    ntr::setRegionalLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ntr::test::RecordingHost host;
    host.context.webPort = server.port();
    host.context.accessKey = server.accessKey();

    FichEtiqData data;
    DemoInputs inputs;
    ntr::ClientDataSet cdsRelat(u"cdsRelat"_s);
    createReportRecordSet(cdsRelat);
    QString stUltServico;
    ReportAssembly(inputs, data, cdsRelat, stUltServico).run();

    // Stops the test on a wrong count, because the field checks below rely on a first record.
    ASSERT_EQ(cdsRelat.recordCount(), 3);
    cdsRelat.first(); // the latest consultation, built last
    // The %1 stays open for the report type, so laudo.arg("003") starts with "Laudo 003 da
    // consulta 3".
    const QString laudo
        = u"Laudo %1 da consulta 3: paciente relata melhora do apetite e adesão parcial ao "
          "plano alimentar."_s;
    const QString resultado
        = u"Resultado dentro do esperado para a idade; reavaliar em três meses."_s;
    const QVariantMap expected{
        {u"CDPACIENTE"_s, u"000000000001"_s},
        {u"NMPACIENTE"_s, u"Maria da Conceição Araújo"_s},
        {u"IDSEXOPACI"_s, u"F"_s},
        {u"DTNASCPACI"_s, u"15/03/1960"_s},
        {u"DTCONSPACI"_s, QDateTime(QDate(2026, 1, 22), QTime(10, 15))},
        {u"NMNIASNUTR"_s, u"Obesidade grau I"_s},
        {u"DSALTURA"_s, u"1,725"_s},
        {u"DSPESO"_s, u"91,3"_s},
        {u"DSPUNHO"_s, u"16,5"_s},
        {u"DSCINTURA"_s, u"99,0"_s},
        {u"IMC"_s, u"30,6826"_s}, // 91,3 / 1,725², its first seven characters
        {u"PESOID1"_s, u"62,5"_s},
        {u"PESOID2"_s, u"74,1"_s},
        {u"PESOMETRO"_s, u"Balança Filizola calibrada em 2024"_s.left(32)}, // 34 cut to 32
        {u"VRRESEXA"_s, u"7,5"_s},
        {u"NMEXAME"_s, u"Glicemia de jejum"_s},
        {u"DSRECLASSI"_s, u"Elevado"_s},
        {u"VRRESEXA2"_s, u"120"_s},
        {u"NMEXAME2"_s, u"Colesterol total"_s},
        {u"DSRECLASSI2"_s, u"Desejável"_s},
        {u"CDTIPOLAUDO1"_s, u"001"_s},
        {u"DSLAUDPACI1"_s, laudo.arg(u"001"_s)},
        {u"CDTIPOLAUDO3"_s, u"003"_s},
        {u"DSLAUDPACI3"_s, laudo.arg(u"003"_s)},
        {u"CDTIPOLAUDO6"_s, u"006"_s},
        {u"CDTIPOLAUDO11"_s, u"011"_s},
        {u"DSLAUDPACI11"_s, laudo.arg(u"011"_s)},
        {u"CDTBMETOAVAL01"_s, u"01"_s},
        {u"CDSEQUAVAL01"_s, u"02"_s},
        {u"DSRESUAVAL01"_s, u"Método 01, sequência 02"_s},
        {u"DSCONTRESU01"_s, resultado},
        {u"CDSEQUAVAL12"_s, u"02"_s},
        {u"CDSEQUAVAL13"_s, u"02"_s},
        {u"CDSEQUAVAL11"_s, u"05"_s},
        {u"NRCRNNUTRICI"_s, u"CRN-3 45821"_s},
        {u"NMOPERADOR"_s, u"Ana Beatriz Sá Nogueira"_s},
    };
    // The trace adds the field name to a failure, as the comparison itself shows just the two
    // values.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const ntr::Field field = cdsRelat.fieldByName(it.key());
        // The consultation date is compared as a date and time, the other values as text.
        if (it.value().metaType().id() == QMetaType::QDateTime)
            EXPECT_EQ(field.asDateTime(), it.value().toDateTime());
        else
            EXPECT_EQ(field.asString().toStdString(), it.value().toString().toStdString());
    }
    // The layouts' items 21 to 26 stay blank; the survey of 25 items fills 1 to 20.
    for (const QString &stem : {u"SERVICO"_s, u"PRODUTO"_s, u"MEDIDA"_s, u"QUANTIDADE"_s}) {
        // Item 20 holding a value shows that the filling reaches its limit, and the nulls from
        // item 21 on show that it stops there.
        EXPECT_FALSE(cdsRelat.fieldByName(familyFieldName(stem, 20)).isNull())
            << stem.toStdString();
        for (int item = 21; item <= 26; ++item)
            EXPECT_TRUE(cdsRelat.fieldByName(familyFieldName(stem, item)).isNull());
    }
    EXPECT_EQ(cdsRelat.fieldByName(u"QUANTIDADE1").asString(), u"12,3"_s);
    EXPECT_EQ(cdsRelat.fieldByName(u"QUANTIDADE4").asString(), u"0,0"_s);
    // A grouped number with more digits than the field has room for, cut after ten characters.
    EXPECT_EQ(cdsRelat.fieldByName(u"QUANTIDADE7").asString(), u"123.456.78"_s);
    const QString diagnoses = cdsRelat.fieldByName(u"DSDIAG").asString();
    // Eleven separators stand between twelve joined diagnoses.
    EXPECT_TRUE(diagnoses.contains(u"Obesidade grau I (IMC entre 30,0 e 34,9 kg/m²)"_s)
                && diagnoses.count(u"; "_s) == 11)
        << diagnoses.toStdString();
    EXPECT_FALSE(host.busyVisible());
}

} // namespace
} // namespace ntr60000
