/*
 * Holds the contract of the server's methods a second time, as text, and compares it with the
 * shared contract and with the data sets of the screen. The golden table gives the argument
 * letters and packet columns of each method; columns() and argumentLetters() put the live
 * definitions into the same notation, so each check is a comparison of strings. The last test does
 * the same for the SQL of the patient search. The order of the table matters, because the tests
 * pair methods with rows by position and take the last row as GetDadosRel.
 */
#include "ntr60000/calls/fichetiqdata.h"
#include "protocol/fichetiqcontract.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

// An independent copy of the contract of "Ntr60000.rdmFichEtiq", written out by hand: a change
// to the shared contract, or a data set of the screen that drifts from it, fails here.
namespace {

using ntr60000::FichEtiqData;

// One row of the golden table. A method with several packets, such as GetDadosRel with five, has
// one text for each, in the order of the contract.
struct GoldenMethod
{
    const char *name;
    const char *arguments; ///< t text, d date-time, r text or text by reference
    // Columns must be separated by exactly one blank, because columns() joins them that way and
    // the comparison is literal.
    QList<const char *> packets;
};

// The single packet of GetDados. The order of the columns counts as much as their types and sizes.
const char *const dadosColumns
    = "CDPACIENTE:s12 DTCONSPACI:d NMPACIENTE:s80 IDSEXOPACI:s1 DTNASCPACI:d NMNIASNUTR:s50 "
      "CDALTURA:s2 DSALTURA:s30 CDPESO:s2 DSPESO:s30 CDPUNHO:s2 DSPUNHO:s30 CDCINTURA:s2 "
      "DSCINTURA:s30 IMC:f PESOID1:f PESOID2:f "
      "PER1:s24 PER2:s24 PER3:s24 PER4:s24 PER5:s24 PER6:s24 "
      "SERVICO1:s40 SERVICO2:s40 SERVICO3:s40 SERVICO4:s40 SERVICO5:s40 SERVICO6:s40 "
      "PRODUTO1:s50 PRODUTO2:s50 PRODUTO3:s50 PRODUTO4:s50 PRODUTO5:s50 PRODUTO6:s50 "
      "MEDIDA1:s40 MEDIDA2:s40 MEDIDA3:s40 MEDIDA4:s40 MEDIDA5:s40 MEDIDA6:s40 "
      "QUANTIDADE1:s10 QUANTIDADE2:s10 QUANTIDADE3:s10 QUANTIDADE4:s10 QUANTIDADE5:s10 "
      "QUANTIDADE6:s10 TOTAL1:s10 TOTAL2:s10 TOTAL3:s10 TOTAL4:s10 TOTAL5:s10 TOTAL6:s10 "
      "PREFE1:s50 PREFE2:s50 INTOLE1:s50 INTOLE2:s50 "
      "LEIT:s4 BOVI:s4 SUIN:s4 AVE:s4 PEIX:s4 MIUD:s4 OVOS:s4 LEGU:s4 HORT:s4 FRUT:s4 EMBU:s4 "
      "ENLA:s4 SALG:s4 DOCE:s4 BEBI:s4 REFR:s4 SUCO:s4 OLEO:s4 MARG:s4 MANT:s4 HIDR:s4 ANIM:s4 "
      "PESOMETRO:s40";

// Rows follow the order of fichEtiqMethods(). None of them uses the letter i, so a column that
// turns into an Integer fails wherever it stands.
const GoldenMethod golden[] = {
    {"GetTipoLaudo", "", {"IDMARCADO:s1 CDTIPOLAUDO:s3 NMTIPOLAUDO:s30"}},
    {"GetPaciente", "tt", {"CDPACIENTE:s12"}},
    {"GetVDPaciente", "tt", {"CDPACIENTE:s12 NMPACIENTE:s80 DTCONSPACI:d"}},
    {"GetPesqExame", "ttdd", {"IDMARCADO:S1 CDEXAME:s4 NMEXAME:s40"}},
    {"GetDados", "ttdd", {dadosColumns}},
    {"GetPeriodo", "tt", {"CDPACIENTE:s12 DTINIINQU:d DTFININQU:d"}},
    {"GetInquerito",
     "ttdd",
     {"CDPACIENTE:s12 DTINIINQU:d DTFININQU:d DTINQUERITO:d CDMEDICASE:s5 QTALIMMEDCAS:f "
      "CDFILIAL:s4 CDSERVFILI:s5 QTALIMINQUER:f NRSEQUINQUER:s3 NMPRODUTO:s200 NMMEDICASE:s40 "
      "NMSERVICO:s40"}},
    {"GetFrequencia",
     "tt",
     {"CDGRUPPROD:s10 CDSUBGRPROD:s10 CDPACIENTE:s12 IDFREQCONSAL:s1 NRFREQCONSAL:s2"}},
    {"GetDescFreq", "tt", {"DSCONSALIM:s20 NRFREQCONSAL:s2 IDFREQCONSAL:s1"}},
    {"GetExamReal",
     "ttdr",
     {"CDEXAME:s4 CDPACIENTE:s12 DTCONSPACI:d VRRESEXA:f DSRESEXA:s60 DSRECLASSI:s30 "
      "NMEXAME:s40"}},
    {"GetDiagPaciAna", "ttd", {"IDORDEM:S1 NMDIAGNOST:s250"}},
    {"GetDadosRel",
     "ttd",
     {"CDPACIENTE:s12 DTCONSPACI:d DSLAUDPACI:b CDTIPOLAUDO:s3",
      "CDPACIENTE:s12 DTCONSPACI:d CDTBMETOAVAL:s2 CDSEQUAVAL:s2 DSRESUAVAL:s40 DSCONTRESU:s100",
      "NRCRNNUTRICI:s20 NMOPERADOR:s40 DTCONSPACI:d", "TXHABIALIM:b", "TXINTOALIM:b"}},
};

/** The columns in the golden notation: NAME:s<size> text, S<size> fixed text, d, f, i, b. */
QString columns(const ntr::FieldDefs &fields)
{
    QStringList parts;
    for (const ntr::FieldDef &f : fields) {
        // There is no default branch: a field of a type not listed here adds nothing, so the
        // result lacks that column and no longer equals the golden text.
        switch (f.type) {
        case ntr::FieldType::String:
            parts.append(QStringLiteral("%1:s%2").arg(f.name).arg(f.size));
            break;
        case ntr::FieldType::FixedString:
            // The capital S is what tells the two text types apart: IDMARCADO is s1 in
            // GetTipoLaudo but S1 in GetPesqExame.
            parts.append(QStringLiteral("%1:S%2").arg(f.name).arg(f.size));
            break;
        case ntr::FieldType::Integer:
            // The size is written for the two text types only; the other types show just their
            // letter.
            parts.append(f.name + QStringLiteral(":i"));
            break;
        case ntr::FieldType::Float:
            parts.append(f.name + QStringLiteral(":f"));
            break;
        case ntr::FieldType::DateTime:
            parts.append(f.name + QStringLiteral(":d"));
            break;
        case ntr::FieldType::Blob:
            parts.append(f.name + QStringLiteral(":b"));
            break;
        }
    }
    return parts.join(u' ');
}

// Gives one letter for each argument in call order, so two texts followed by two date-times become
// ttdd. A kind not listed adds no letter and shows as a shorter text.
QString argumentLetters(const QList<ntr::wire::ArgKind> &kinds)
{
    QString letters;
    for (ntr::wire::ArgKind kind : kinds) {
        switch (kind) {
        case ntr::wire::ArgKind::Text:
            letters += u't';
            break;
        case ntr::wire::ArgKind::DateTime:
            letters += u'd';
            break;
        case ntr::wire::ArgKind::TextOrRef:
            letters += u'r';
            break;
        }
    }
    return letters;
}

TEST(Contract, TheSharedContractMatchesTheGoldenCopy)
{
    EXPECT_EQ(QString(ntr::protocol::fichEtiqServerName), u"Ntr60000.rdmFichEtiq");
    const QList<ntr::protocol::Method> &methods = ntr::protocol::fichEtiqMethods();
    // This must stop the test: the loop uses the contract's index in golden and would read past
    // its end if the contract had grown.
    ASSERT_EQ(methods.size(), std::size(golden));
    for (qsizetype i = 0; i < methods.size(); ++i) {
        const ntr::protocol::Method &method = methods.at(i);
        const GoldenMethod &expected = golden[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(QString(method.name), QLatin1String(expected.name));
        EXPECT_EQ(argumentLetters(method.arguments), QLatin1String(expected.arguments));
        // Ends the test before expected.packets.at(p) can go out of range.
        ASSERT_EQ(method.packets.size(), expected.packets.size());
        for (qsizetype p = 0; p < method.packets.size(); ++p)
            EXPECT_EQ(columns(method.packets.at(p)), QLatin1String(expected.packets.at(p)));
    }
}

// Looks at what a newly built FichEtiqData declares, before any packet is loaded into it.
TEST(Contract, EveryDataSetOfTheScreenDeclaresItsPacketsColumns)
{
    FichEtiqData data;
    // The pointers to members are resolved against data in the loop. The names cross for two
    // methods: GetPaciente fills cdsVdPaciente, with the code alone, and GetVDPaciente fills
    // cdsPaciente, which also has name and date.
    const std::pair<const char *, ntr::ClientDataSet FichEtiqData::*> receivers[] = {
        {"GetTipoLaudo", &FichEtiqData::cdsTipoLaudo},
        {"GetPaciente", &FichEtiqData::cdsVdPaciente},
        {"GetVDPaciente", &FichEtiqData::cdsPaciente},
        {"GetPesqExame", &FichEtiqData::cdsPesqExame},
        {"GetDados", &FichEtiqData::cdsDados},
        {"GetPeriodo", &FichEtiqData::cdsPeriodo},
        {"GetInquerito", &FichEtiqData::cdsInquerito},
        {"GetFrequencia", &FichEtiqData::cdsFrequencia},
        {"GetDescFreq", &FichEtiqData::cdsDescFreq},
        {"GetExamReal", &FichEtiqData::cdsExamReal},
        {"GetDiagPaciAna", &FichEtiqData::cdsDiagPaciAnamnese},
    };
    for (const auto &[method, dataSet] : receivers) {
        const auto expected
            = std::find_if(std::begin(golden), std::end(golden),
                           [&](const GoldenMethod &m) { return qstrcmp(m.name, method) == 0; });
        // Without a row of that name the iterator is the end of the table and must not be
        // dereferenced below.
        ASSERT_NE(expected, std::end(golden)) << method;
        // The methods in receivers have one packet each, so the first text is the whole reply.
        EXPECT_EQ(columns((data.*dataSet).fieldDefs()), QLatin1String(expected->packets.at(0)))
            << method;
    }
    // The position here is the packet number: cdsLaudo takes packet 0 and cdsInto packet 4.
    ntr::ClientDataSet *const dadosRel[]
        = {&data.cdsLaudo, &data.cdsResuAval, &data.cdsNutricio, &data.cdsHabito, &data.cdsInto};
    const GoldenMethod &getDadosRel = golden[std::size(golden) - 1];
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(columns(dadosRel[p]->fieldDefs()), QLatin1String(getDadosRel.packets.at(p)))
            << dadosRel[p]->name().toStdString();
}

TEST(Contract, ThePatientSearchIsTheRegisteredStatement)
{
    const QString registered
        = QStringLiteral("SELECT CDPACIENTE, NMPACIENTE, DTCONSPACI FROM (SELECT P.CDPACIENTE, "
                         "P.NMPACIENTE, MAX(C.DTCONSPACI) AS DTCONSPACI FROM PACIENTE P, "
                         "CONSPACI C WHERE (P.CDFILIAL = :P_CDFILIAL) AND (C.CDPACIENTE = "
                         "P.CDPACIENTE) GROUP BY P.CDPACIENTE, P.NMPACIENTE) PACICONS WHERE "
                         "(CDPACIENTE = CDPACIENTE) ORDER BY NMPACIENTE");
    FichEtiqData data;
    // simplified() turns each run of white space into one blank and trims the ends. The query may
    // thus break its lines at any blank, but its words, letter case and parentheses must match
    // exactly.
    EXPECT_EQ(data.qryPesqPaci.SQL.join(u'\n').simplified(), registered);
}

} // namespace
