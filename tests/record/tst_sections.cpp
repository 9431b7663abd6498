/*
 * Checks the functions that each write one part of the report record, in isolation and without a
 * server. Most checks are rows of a table: a case names the section to run, the rows to load into
 * its packets and the fields the record must then hold. One parameterized test takes a case
 * through the same path, from a blank inserted record through loading, writing and posting to the
 * comparison. A few separate tests cover what the table cannot express, namely the service carried
 * over from an earlier record, the mark on a cut value and the filter state of the packets
 * afterwards.
 */
#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/record/clinicalsections.h"
#include "ntr60000/record/dietsections.h"
#include "ntr60000/record/reportrecordlayout.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "tests/support/packets.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace ntr60000 {
namespace {

using namespace Qt::StringLiterals;
using test::Row;

using Section = std::function<void(FichEtiqData &, ntr::ClientDataSet &cdsRelat, QString &)>;
using PacketRows = std::pair<ntr::ClientDataSet FichEtiqData::*, QList<Row>>;

/** Rows loaded into packets, one section run on a blank record, and the fields it must hold. */
struct SectionCase
{
    // Becomes the last part of the test's name, so it has to be unique among all the cases and
    // made of letters and digits without blanks.
    std::string name;
    Section section;
    // A packet is named by a pointer to member because the FichEtiqData object does not exist yet
    // when the cases are built. The test applies the pointer to its own object later.
    QList<PacketRows> packets;
    // Fields left out of the map are not checked, so a case that wants to prove a field untouched
    // must list it as null.
    QVariantMap expected; ///< field -> text, bytes or date-time; an invalid QVariant means null
};

// Differs from an empty text: null expects a field that was never given a value, while u""_s is a
// valid QVariant and expects a field that holds an empty text.
const QVariant null;

// The one adapter that uses its third parameter, which carries the service of the last item
// written. The others leave it unnamed and exist to give their functions the same signature.
const Section dietPlan = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &last) {
    writeDietPlan(d.cdsInquerito, r, last);
};
const Section foodFrequency = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &) {
    writeFoodFrequency(d.cdsFrequencia, r);
};
const Section descriptions = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &) {
    writeFrequencyDescriptions(d.cdsDescFreq, r);
};
const Section exams = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &) {
    writeExams(d.cdsExamReal, r);
};
const Section diagnoses = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &) {
    writeDiagnoses(d.cdsDiagPaciAnamnese, r);
};
const Section reportTexts = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &) {
    writeReportTexts(d.cdsLaudo, r);
};
const Section evaluations = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &) {
    writeEvaluationResults(d.cdsResuAval, r);
};
const Section professional = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &) {
    writeProfessional(d.cdsNutricio, r);
};
const Section habits = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &) {
    writeHabitsAndIntolerances(d.cdsHabito, d.cdsInto, r);
};
const Section identity = [](FichEtiqData &d, ntr::ClientDataSet &r, QString &) {
    writeIdentityAndAnthropometry(d.cdsDados, r);
};

// On a key found in both maps the value of b wins. That lets a case lay a few expected texts over
// a background of nulls, as with OVOS over allFoodSubGroups(null).
QVariantMap merged(QVariantMap a, const QVariantMap &b)
{
    a.insert(b);
    return a;
}

/** Diet rows with the given services; item n has "Produto n", "Medida n" and quantity n. */
QList<Row> dietRows(const QStringList &services)
{
    QList<Row> rows;
    // Counts from one like the numbers in the field names, hence the n - 1 for the list.
    for (int n = 1; n <= services.size(); ++n) {
        rows.append({{u"NMSERVICO"_s, services.at(n - 1)},
                     {u"NMPRODUTO"_s, u"Produto %1"_s.arg(n)},
                     {u"NMMEDICASE"_s, u"Medida %1"_s.arg(n)},
                     {u"QTALIMMEDCAS"_s, double(n)}});
    }
    return rows;
}

// Gives distinct texts, for example "Serviço 1" to "Serviço 3" for a count of 3, so that no two
// neighbouring items share a service.
QStringList numbered(const QString &stem, int count)
{
    QStringList list;
    for (int n = 1; n <= count; ++n)
        list << stem.arg(n);
    return list;
}

/** The diet-plan items first ... last of all four families, null. */
QVariantMap nullItems(int first, int last)
{
    QVariantMap map;
    for (int n = first; n <= last; ++n) {
        for (const QString &stem : {u"SERVICO"_s, u"PRODUTO"_s, u"MEDIDA"_s, u"QUANTIDADE"_s})
            map.insert(familyFieldName(stem, n), null);
    }
    return map;
}

// With null as the value it makes a background that catches a text written into the wrong
// sub-group field.
QVariantMap allFoodSubGroups(const QVariant &value)
{
    QVariantMap map;
    for (const QString &field : foodSubGroupFieldNames())
        map.insert(field, value);
    return map;
}

// The id and the number are QVariants so that a case can pass null for either of them.
Row frequency(const QString &code, const QVariant &id, const QVariant &number)
{
    return {{u"CDSUBGRPROD"_s, code}, {u"IDFREQCONSAL"_s, id}, {u"NRFREQCONSAL"_s, number}};
}

Row exam(const QVariant &value, const QString &name, const QString &classification)
{
    return {{u"VRRESEXA"_s, value}, {u"NMEXAME"_s, name}, {u"DSRECLASSI"_s, classification}};
}

Row diagnosis(const QString &name)
{
    return {{u"NMDIAGNOST"_s, name}};
}

// The text is taken as bytes because a report need not be valid text in any encoding.
Row report(const QString &type, const QByteArray &text)
{
    return {{u"CDTIPOLAUDO"_s, type}, {u"DSLAUDPACI"_s, text}};
}

// The method and sequence are repeated inside both texts, so "Resultado 01/02" in the record
// proves which row it was copied from.
Row evaluation(const QString &method, const QString &sequence)
{
    return {{u"CDTBMETOAVAL"_s, method},
            {u"CDSEQUAVAL"_s, sequence},
            {u"DSRESUAVAL"_s, u"Resultado %1/%2"_s.arg(method, sequence)},
            {u"DSCONTRESU"_s, u"Conteúdo %1/%2"_s.arg(method, sequence)}};
}

// The suffix selects the group of fields, while method and sequence are the values expected in it.
QVariantMap evaluationGroup(const QString &suffix, const QString &method, const QString &sequence)
{
    return {{u"CDTBMETOAVAL"_s + suffix, method},
            {u"CDSEQUAVAL"_s + suffix, sequence},
            {u"DSRESUAVAL"_s + suffix, u"Resultado %1/%2"_s.arg(method, sequence)},
            {u"DSCONTRESU"_s + suffix, u"Conteúdo %1/%2"_s.arg(method, sequence)}};
}

// For a method whose rows do not include the wanted sequence: its four fields must stay null
// rather than become empty texts.
QVariantMap nullEvaluationGroup(const QString &suffix)
{
    return {{u"CDTBMETOAVAL"_s + suffix, null},
            {u"CDSEQUAVAL"_s + suffix, null},
            {u"DSRESUAVAL"_s + suffix, null},
            {u"DSCONTRESU"_s + suffix, null}};
}

QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// The cases cover when a service is written, how many items fit and how quantities and products
// are shortened. Services are compared exactly: "Almoço", "almoço" and "almoço " each start a run,
// and just the second "almoço " leaves its item empty. Within a run the later items hold an empty
// text, whereas items past the last row are null.
std::vector<SectionCase> dietPlanCases()
{
    // Item 13 starts the run of "Jantar" and item 14 lies inside it, yet both must show the
    // service. Item 15 is empty again, so the repetition belongs to position 14 alone.
    QStringList twelveThenThree = QStringList(12, u"Lanche"_s) + QStringList(3, u"Jantar"_s);
    // Here the new run begins at item 14 itself. Item 13 still belongs to "Lanche" and stays
    // empty, and item 15 must not show "Ceia" a second time.
    QStringList newRunAtFourteen = QStringList(13, u"Lanche"_s) + QStringList(2, u"Ceia"_s);

    QList<Row> quantities = dietRows(QStringList(7, u"Almoço"_s));
    // One value for each of the seven rows; the loop below indexes both together. 1000.25 and
    // -2.25 lie exactly halfway and round away from zero to "1.000,3" and "-2,3". Null gives
    // "0,0", and 123456789 becomes "123.456.789,0", of which the first ten characters remain.
    const QVariant values[] = {12.34, 1000.5, 1000.25, null, -2.25, 123456789.0, 0.05};
    for (int i = 0; i < quantities.size(); ++i)
        quantities[i][u"QTALIMMEDCAS"_s] = values[i];

    QList<Row> longProduct = dietRows({u"Almoço"_s});
    // The fifty leading letters take two bytes each in UTF-8, so a cut that counted bytes would
    // keep 25 of them instead of 50.
    const QString product = QString(50, u'ç') + QString(150, u'x');
    longProduct[0][u"NMPRODUTO"_s] = product;

    return {
        {"DietServiceOnlyAtTheFirstItemOfARun",
         dietPlan,
         {{&FichEtiqData::cdsInquerito, dietRows({u"X"_s, u"X"_s, u"Y"_s, u"Y"_s, u"Y"_s})}},
         merged({{u"SERVICO1"_s, u"X"_s},
                 {u"SERVICO2"_s, u""_s},
                 {u"SERVICO3"_s, u"Y"_s},
                 {u"SERVICO4"_s, u""_s},
                 {u"SERVICO5"_s, u""_s},
                 {u"PRODUTO5"_s, u"Produto 5"_s},
                 {u"MEDIDA5"_s, u"Medida 5"_s},
                 {u"QUANTIDADE5"_s, u"5,0"_s}},
                nullItems(6, 26))},
        {"DietItemFourteenRepeatsItsService",
         dietPlan,
         {{&FichEtiqData::cdsInquerito, dietRows(twelveThenThree)}},
         {{u"SERVICO12"_s, u""_s},
          {u"SERVICO13"_s, u"Jantar"_s},
          {u"SERVICO14"_s, u"Jantar"_s},
          {u"SERVICO15"_s, u""_s}}},
        {"DietItemFourteenAlsoEndsTheRunBeforeIt",
         dietPlan,
         {{&FichEtiqData::cdsInquerito, dietRows(newRunAtFourteen)}},
         {{u"SERVICO13"_s, u""_s}, {u"SERVICO14"_s, u"Ceia"_s}, {u"SERVICO15"_s, u""_s}}},
        {"DietLetterCaseAndTrailingBlanksStartARun",
         dietPlan,
         {{&FichEtiqData::cdsInquerito,
           dietRows({u"Almoço"_s, u"almoço"_s, u"almoço "_s, u"almoço "_s})}},
         {{u"SERVICO1"_s, u"Almoço"_s},
          {u"SERVICO2"_s, u"almoço"_s},
          {u"SERVICO3"_s, u"almoço "_s},
          {u"SERVICO4"_s, u""_s}}},
        {"DietTwentyFiveRowsFillTwentyItems",
         dietPlan,
         {{&FichEtiqData::cdsInquerito, dietRows(numbered(u"Serviço %1"_s, 25))}},
         merged({{u"SERVICO20"_s, u"Serviço 20"_s},
                 {u"PRODUTO20"_s, u"Produto 20"_s},
                 {u"MEDIDA20"_s, u"Medida 20"_s},
                 {u"QUANTIDADE20"_s, u"20,0"_s}},
                nullItems(21, 26))},
        {"DietThreeRowsFillThreeItems",
         dietPlan,
         {{&FichEtiqData::cdsInquerito, dietRows(numbered(u"Serviço %1"_s, 3))}},
         merged({{u"SERVICO3"_s, u"Serviço 3"_s}, {u"QUANTIDADE3"_s, u"3,0"_s}}, nullItems(4, 26))},
        {"DietQuantitiesFormattedAndCut",
         dietPlan,
         {{&FichEtiqData::cdsInquerito, quantities}},
         {{u"QUANTIDADE1"_s, u"12,3"_s},
          {u"QUANTIDADE2"_s, u"1.000,5"_s},
          {u"QUANTIDADE3"_s, u"1.000,3"_s},
          {u"QUANTIDADE4"_s, u"0,0"_s},
          {u"QUANTIDADE5"_s, u"-2,3"_s},
          {u"QUANTIDADE6"_s, u"123.456.78"_s},
          {u"QUANTIDADE7"_s, u"0,1"_s}}},
        {"DietProductCutToFiftyCharacters",
         dietPlan,
         {{&FichEtiqData::cdsInquerito, longProduct}},
         {{u"PRODUTO1"_s, product.left(50)}}},
    };
}

std::vector<SectionCase> frequencyCases()
{
    QList<Row> everyCode;
    QVariantMap everyField;
    // Code k belongs to the name at position k - 1 of foodSubGroupFieldNames(). For k = 7 the row
    // has code "0000000007" and the seventh field must hold "D 07". Running through all 22 codes
    // catches two fields that were swapped.
    for (int k = 1; k <= 22; ++k) {
        const QString number = QString::number(k).rightJustified(2, u'0');
        everyCode.append(frequency(QString::number(k).rightJustified(10, u'0'), u"D"_s, number));
        everyField.insert(foodSubGroupFieldNames().at(k - 1), u"D "_s + number);
    }
    QList<Row> outsideTheTable;
    // Apart from 23, which is past the last code, and the empty text, these would all reach the
    // seventh field if codes were trimmed or read as numbers. They must match nothing, because a
    // code counts only as its exact ten characters.
    for (const QString &code :
         {u"0000000023"_s, u"7"_s, u"000000007"_s, u"000000007 "_s, u" 000000007"_s, u""_s})
        outsideTheTable.append(frequency(code, u"S"_s, u"01"_s));

    // The id and the number are joined by a blank that stays when one side is null: "S " without a
    // number, " 03" without an id. A sub-group that has no row remains null, as PEIX does, and
    // when two rows share a code the later one overwrites the earlier.
    return {
        {"FoodEverySubGroupCodeReachesItsField",
         foodFrequency,
         {{&FichEtiqData::cdsFrequencia, everyCode}},
         everyField},
        {"FoodLastRowOfARepeatedCodeWins",
         foodFrequency,
         {{&FichEtiqData::cdsFrequencia,
           {frequency(u"0000000007"_s, u"S"_s, u"01"_s),
            frequency(u"0000000007"_s, u"M"_s, u"02"_s)}}},
         merged(allFoodSubGroups(null), {{u"OVOS"_s, u"M 02"_s}})},
        {"FoodCodesOutsideTheTableWriteNothing",
         foodFrequency,
         {{&FichEtiqData::cdsFrequencia, outsideTheTable}},
         allFoodSubGroups(null)},
        {"FoodEmptyFrequencyNumberKeepsTheSpace",
         foodFrequency,
         {{&FichEtiqData::cdsFrequencia,
           {frequency(u"0000000001"_s, u"S"_s, null), frequency(u"0000000002"_s, null, u"03"_s)}}},
         {{u"LEIT"_s, u"S "_s}, {u"BOVI"_s, u" 03"_s}, {u"PEIX"_s, null}}},
        {"DescriptionsOnlyTheFirstFourOfSixRows",
         descriptions,
         {{&FichEtiqData::cdsDescFreq,
           [] {
               QList<Row> rows;
               // Two rows more than there are pairs of fields. The check on pair 4 would notice
               // row 5 or 6 written over it.
               for (int n = 1; n <= 6; ++n)
                   rows.append({{u"DSCONSALIM"_s, u"Descrição %1"_s.arg(n)},
                                {u"IDFREQCONSAL"_s, u"S"_s},
                                {u"NRFREQCONSAL"_s, u"0%1"_s.arg(n)}});
               return rows;
           }()}},
         {{u"DESCRICAO1"_s, u"Descrição 1"_s},
          {u"DSQUANT1"_s, u"S 01"_s},
          {u"DESCRICAO4"_s, u"Descrição 4"_s},
          {u"DSQUANT4"_s, u"S 04"_s}}},
        {"DescriptionsBeyondTheLastRowStayNull",
         descriptions,
         {{&FichEtiqData::cdsDescFreq,
           {{{u"DSCONSALIM"_s, u"Leite"_s},
             {u"IDFREQCONSAL"_s, u"D"_s},
             {u"NRFREQCONSAL"_s, u"2"_s}}}}},
         {{u"DESCRICAO1"_s, u"Leite"_s},
          {u"DSQUANT1"_s, u"D 2"_s},
          {u"DESCRICAO2"_s, null},
          {u"DSQUANT2"_s, null}}},
    };
}

// Covers the sections that copy a limited choice of rows. Reports go by type and not by position:
// "001" comes fourth in the packet and still lands in the first pair, and the second "003" row is
// ignored. A diagnosis gets its separator when the text so far is not empty, so an empty first
// name leaves just "Anemia", but an empty second one leaves "Anemia; ".
std::vector<SectionCase> clinicalCases()
{
    // The first exam's fields have no number and the second's end in 2. As a background it shows
    // that a single row leaves the second set alone.
    const QVariantMap noExamFields{{u"VRRESEXA"_s, null},   {u"NMEXAME"_s, null},
                                   {u"DSRECLASSI"_s, null}, {u"VRRESEXA2"_s, null},
                                   {u"NMEXAME2"_s, null},   {u"DSRECLASSI2"_s, null}};
    // Names as long as their column allows: four of them pass the 1000 characters.
    const QStringList longNames{QString(250, u'a'), QString(250, u'b'), QString(250, u'c'),
                                QString(250, u'd'), u"e"_s};
    // The line break and the two bytes that are not valid UTF-8 would not survive a conversion to
    // text and back. The blank after \xfe is needed too, since the f of "fim" would otherwise
    // count as another hexadecimal digit.
    const QByteArray laudoBytes("laudo\r\nlinha 2 \xff\xfe fim");
    // Forty characters for a field of 32, changing letter exactly at the cut, so a single q in the
    // record would reveal a wrong length.
    const QString pesometro = QString(32, u'p') + QString(8, u'q');

    // For evaluations, methods 01, 12 and 13 need sequence 02 and method 11 needs 05, so the lone
    // 12/01 row leaves its group null. In the identity cases texts are cut to the field, "72,5 kg"
    // to "72,5 k" and 24,12345 to "24,1234". Missing values become empty texts, but a missing
    // consultation date becomes the zero date. LEIT and SERVICO1 are put in the patient's row to
    // show that columns belonging to other sections are not copied from it.
    return {
        {"ExamsNoRowLeavesEveryExamFieldNull",
         exams,
         {{&FichEtiqData::cdsExamReal, {}}},
         noExamFields},
        {"ExamsOneRowFillsOnlyTheFirst",
         exams,
         {{&FichEtiqData::cdsExamReal, {exam(7.5, u"Glicemia"_s, u"Normal"_s)}}},
         merged(noExamFields, {{u"VRRESEXA"_s, u"7,5"_s},
                               {u"NMEXAME"_s, u"Glicemia"_s},
                               {u"DSRECLASSI"_s, u"Normal"_s}})},
        {"ExamsThirdRowIgnoredAndMissingValueEmpty",
         exams,
         {{&FichEtiqData::cdsExamReal,
           {exam(120.0, u"Colesterol"_s, u"Alto"_s), exam(null, u"HDL"_s, u"Baixo"_s),
            exam(3.0, u"LDL"_s, u"Normal"_s)}}},
         {{u"VRRESEXA"_s, u"120"_s},
          {u"NMEXAME"_s, u"Colesterol"_s},
          {u"VRRESEXA2"_s, u""_s},
          {u"NMEXAME2"_s, u"HDL"_s},
          {u"DSRECLASSI2"_s, u"Baixo"_s}}},
        {"ExamsValueTextCutToItsField",
         exams,
         {{&FichEtiqData::cdsExamReal, {exam(1234567.12345679, u"TSH"_s, u""_s)}}},
         {{u"VRRESEXA"_s, u"1234567,1234567"_s}, {u"DSRECLASSI"_s, u""_s}}},
        {"DiagnosesNoRowLeavesNull",
         diagnoses,
         {{&FichEtiqData::cdsDiagPaciAnamnese, {}}},
         {{u"DSDIAG"_s, null}}},
        {"DiagnosesJoinedInRowOrder",
         diagnoses,
         {{&FichEtiqData::cdsDiagPaciAnamnese,
           {diagnosis(u"Obesidade"_s), diagnosis(u"Diabetes"_s), diagnosis(u"Hipertensão"_s)}}},
         {{u"DSDIAG"_s, u"Obesidade; Diabetes; Hipertensão"_s}}},
        {"DiagnosesEmptyFirstNameTakesNoSeparator",
         diagnoses,
         {{&FichEtiqData::cdsDiagPaciAnamnese, {diagnosis(u""_s), diagnosis(u"Anemia"_s)}}},
         {{u"DSDIAG"_s, u"Anemia"_s}}},
        {"DiagnosesEmptyNameAfterANameLeavesTheSeparator",
         diagnoses,
         {{&FichEtiqData::cdsDiagPaciAnamnese, {diagnosis(u"Anemia"_s), diagnosis(u""_s)}}},
         {{u"DSDIAG"_s, u"Anemia; "_s}}},
        {"DiagnosesKeepTheFirstThousandCharacters",
         diagnoses,
         {{&FichEtiqData::cdsDiagPaciAnamnese,
           [&] {
               // Three names of 250 letters and three separators take 756 characters, so 244
               // letters of the fourth name fit into the 1000 and the fifth name is lost.
               QList<Row> rows;
               for (const QString &name : longNames)
                   rows.append(diagnosis(name));
               return rows;
           }()}},
         {{u"DSDIAG"_s, longNames.join(u"; "_s).left(1000)}}},
        {"ReportsFirstOfEachTypeInPacketOrder",
         reportTexts,
         {{&FichEtiqData::cdsLaudo,
           {report(u"008"_s, "oito"), report(u"003"_s, laudoBytes), report(u"003"_s, "outro"),
            report(u"001"_s, "um"), report(u"011"_s, "onze")}}},
         {{u"CDTIPOLAUDO1"_s, u"001"_s},
          {u"DSLAUDPACI1"_s, QByteArray("um")},
          {u"CDTIPOLAUDO2"_s, null},
          {u"DSLAUDPACI2"_s, null},
          {u"CDTIPOLAUDO3"_s, u"003"_s},
          {u"DSLAUDPACI3"_s, laudoBytes},
          {u"CDTIPOLAUDO4"_s, null},
          {u"CDTIPOLAUDO5"_s, null},
          {u"CDTIPOLAUDO6"_s, null},
          {u"DSLAUDPACI6"_s, null},
          {u"CDTIPOLAUDO11"_s, u"011"_s},
          {u"DSLAUDPACI11"_s, QByteArray("onze")}}},
        {"EvaluationsByMethodAndSequence",
         evaluations,
         {{&FichEtiqData::cdsResuAval,
           {evaluation(u"01"_s, u"01"_s), evaluation(u"01"_s, u"02"_s),
            evaluation(u"12"_s, u"01"_s), evaluation(u"13"_s, u"02"_s),
            evaluation(u"11"_s, u"05"_s), evaluation(u"11"_s, u"02"_s)}}},
         merged(merged(evaluationGroup(u"01"_s, u"01"_s, u"02"_s), nullEvaluationGroup(u"12"_s)),
                merged(evaluationGroup(u"13"_s, u"13"_s, u"02"_s),
                       evaluationGroup(u"11"_s, u"11"_s, u"05"_s)))},
        {"ProfessionalNoRowGivesEmptyTexts",
         professional,
         {{&FichEtiqData::cdsNutricio, {}}},
         {{u"NRCRNNUTRICI"_s, u""_s}, {u"NMOPERADOR"_s, u""_s}}},
        {"ProfessionalFromTheFirstRow",
         professional,
         {{&FichEtiqData::cdsNutricio,
           {{{u"NRCRNNUTRICI"_s, u"CRN-3 12345"_s}, {u"NMOPERADOR"_s, u"Ana Souza"_s}},
            {{u"NRCRNNUTRICI"_s, u"CRN-3 99999"_s}, {u"NMOPERADOR"_s, u"Outra"_s}}}}},
         {{u"NRCRNNUTRICI"_s, u"CRN-3 12345"_s}, {u"NMOPERADOR"_s, u"Ana Souza"_s}}},
        {"HabitsNoRowGiveEmptyTexts",
         habits,
         {{&FichEtiqData::cdsHabito, {}}, {&FichEtiqData::cdsInto, {}}},
         {{u"TXHABIALIM"_s, QByteArray()}, {u"TXINTOALIM"_s, QByteArray()}}},
        {"HabitsCopiedUnchanged",
         habits,
         {{&FichEtiqData::cdsHabito, {{{u"TXHABIALIM"_s, laudoBytes}}}},
          {&FichEtiqData::cdsInto, {{{u"TXINTOALIM"_s, QByteArray("lactose")}}}}},
         {{u"TXHABIALIM"_s, laudoBytes}, {u"TXINTOALIM"_s, QByteArray("lactose")}}},
        {"IdentityCopiedConvertedAndCut",
         identity,
         {{&FichEtiqData::cdsDados,
           {{{u"NMPACIENTE"_s, u"Maria da Silva"_s},
             {u"CDPACIENTE"_s, u"000000000042"_s},
             {u"DTNASCPACI"_s, at(1960, 3, 15)},
             {u"DTCONSPACI"_s, at(2026, 3, 5, 14, 30)},
             {u"IDSEXOPACI"_s, u"F"_s},
             {u"DSPESO"_s, u"72,5 kg"_s},
             {u"DSALTURA"_s, u"1,725 m"_s},
             {u"DSPUNHO"_s, u"16,5 cm"_s},
             {u"DSCINTURA"_s, u"80 cm"_s},
             {u"PESOID1"_s, 70.0},
             {u"PESOMETRO"_s, pesometro},
             {u"IMC"_s, 24.12345},
             {u"NMNIASNUTR"_s, u"Nível 2"_s},
             {u"LEIT"_s, u"X 99"_s},
             {u"SERVICO1"_s, u"Do cadastro"_s}}}}},
         {{u"NMPACIENTE"_s, u"Maria da Silva"_s},
          {u"CDPACIENTE"_s, u"000000000042"_s},
          {u"DTNASCPACI"_s, u"15/03/1960"_s},
          {u"DTCONSPACI"_s, at(2026, 3, 5, 14, 30)},
          {u"IDSEXOPACI"_s, u"F"_s},
          {u"DSPESO"_s, u"72,5 k"_s},
          {u"DSALTURA"_s, u"1,725"_s},
          {u"DSPUNHO"_s, u"16,5 "_s},
          {u"DSCINTURA"_s, u"80 cm"_s},
          {u"PESOID1"_s, u"70"_s},
          {u"PESOID2"_s, u""_s},
          {u"PESOMETRO"_s, pesometro.left(32)},
          {u"IMC"_s, u"24,1234"_s},
          {u"NMNIASNUTR"_s, u"Nível 2"_s},
          {u"LEIT"_s, null},
          {u"SERVICO1"_s, null}}},
        {"IdentityBirthTimeCutAndMissingDates",
         identity,
         {{&FichEtiqData::cdsDados, {{{u"DTNASCPACI"_s, at(1960, 3, 15, 10, 30)}}}}},
         {{u"DTNASCPACI"_s, u"15/03/1960"_s},
          {u"DTCONSPACI"_s, ntr::zeroDateTime()},
          {u"IMC"_s, u""_s},
          {u"NMPACIENTE"_s, u""_s}}},
        {"IdentityMissingBirthDateGivesEmptyText",
         identity,
         {{&FichEtiqData::cdsDados, {{{u"CDPACIENTE"_s, u"42"_s}}}}},
         {{u"DTNASCPACI"_s, u""_s}, {u"CDPACIENTE"_s, u"42"_s}}},
    };
}

// GoogleTest finds this through the argument's namespace, so it has to stay beside SectionCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const SectionCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<SectionCase> allCases()
{
    std::vector<SectionCase> cases = dietPlanCases();
    // The elements of a braced list are const, so the cases are copied here and not moved.
    for (auto &&more : {frequencyCases(), clinicalCases()})
        cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// Compares one field by the type of the expected value, not by the type of the field. A failed
// assertion returns from this function only, so the caller's loop goes on to the remaining fields.
void expectField(ntr::ClientDataSet &cdsRelat, const QString &name, const QVariant &expected)
{
    SCOPED_TRACE(name.toStdString());
    const ntr::Field field = cdsRelat.fieldByName(name);
    // An expected QByteArray() does not end up here: the QVariant around it is valid, so it asks
    // for an empty value and not for null.
    if (!expected.isValid()) {
        EXPECT_TRUE(field.isNull()) << "holds " << field.asString().toStdString();
        return;
    }
    // Needed separately from the comparison, so that a null field cannot pass for an empty text.
    ASSERT_FALSE(field.isNull());
    switch (expected.metaType().id()) {
    case QMetaType::QByteArray:
        // Compared as hexadecimal digits so that a failure message stays readable when the bytes
        // are not text.
        EXPECT_EQ(field.asBytes().toHex(), expected.toByteArray().toHex());
        break;
    case QMetaType::QDateTime:
        EXPECT_EQ(field.asDateTime(), expected.toDateTime());
        break;
    default:
        EXPECT_EQ(field.asString().toStdString(), expected.toString().toStdString());
    }
}

// GoogleTest builds a new fixture for each test, so packets, record and carried service never pass
// from one case to the next. The TEST_F tests below share it without being given a case, and
// therefore must not call GetParam().
class RecordSection : public ::testing::TestWithParam<SectionCase>
{
protected:
    void SetUp() override
    {
        // Set before a section runs, as the sections format numbers with the regional separators.
        ntr::setRegionalLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        createReportRecordSet(cdsRelat);
        // The fields have to be created first. The new record is then left open for the section to
        // write into, and posting is up to the test.
        cdsRelat.insert();
    }

    FichEtiqData data;
    ntr::ClientDataSet cdsRelat{u"cdsRelat"_s};
    // Starts empty, as it would before the first record of a report.
    QString stUltServico;
};

TEST_P(RecordSection, WritesTheRecordFromItsPackets)
{
    const SectionCase &c = GetParam();
    // Just the packets named by the case are loaded, and data.*dataSet finds each one in this
    // test's own object.
    for (const auto &[dataSet, rows] : c.packets)
        test::load(data.*dataSet, rows);
    c.section(data, cdsRelat, stUltServico);
    // The section leaves the record open, so it is posted before its fields are compared.
    cdsRelat.post();
    for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
        expectField(cdsRelat, it.key(), it.value());
}

// The cases are built while tests are being registered, before any SetUp has chosen the locale.
// Expected texts are therefore written out in full instead of being formatted by the builders.
INSTANTIATE_TEST_SUITE_P(Cases,
                         RecordSection,
                         ::testing::ValuesIn(allCases()),
                         [](const auto &info) { return info.param.name; });

TEST_F(RecordSection, DietPlanStartsWithItsServiceWhateverTheRecordBefore)
{
    test::load(data.cdsInquerito, dietRows({u"Almoço"_s, u"Almoço"_s, u"Jantar"_s}));
    // The same service as in the first row, as if an earlier record had ended with it. If item 1
    // were compared with this carried value it would count as the continuation of a run and stay
    // empty.
    stUltServico = u"Almoço"_s;
    writeDietPlan(data.cdsInquerito, cdsRelat, stUltServico);
    cdsRelat.post();
    EXPECT_EQ(cdsRelat.fieldByName(u"SERVICO1").asString(), u"Almoço"_s);
    EXPECT_EQ(cdsRelat.fieldByName(u"SERVICO2").asString(), u""_s);
    EXPECT_EQ(stUltServico, u"Jantar"_s) << "keeps the service of the item written last";
}

// The seven digits of 1234567 lose one in a field of six, and the eight of the IMC lose one in a
// field of seven. 0.000001 is written as "1E-6", which fits.
TEST_F(RecordSection, TheRecordCutsNumbersToItsSizesAndKnowsWhichItCut)
{
    test::load(data.cdsDados,
               {{{u"PESOID1"_s, 1234567.0}, {u"PESOID2"_s, 0.000001}, {u"IMC"_s, 12345678.0}}});
    writeIdentityAndAnthropometry(data.cdsDados, cdsRelat);
    cdsRelat.post();
    const struct
    {
        QString field;
        QString text;
        bool cut;
    } expected[] = {{u"PESOID1"_s, u"123456"_s, true},
                    {u"PESOID2"_s, u"1E-6"_s, false},
                    {u"IMC"_s, u"1234567"_s, true}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.field.toStdString());
        EXPECT_EQ(cdsRelat.fieldByName(e.field).asString(), e.text);
        // The text alone does not show the loss, since "123456" looks like an ordinary weight. The
        // mark tells a shortened number from one that fitted.
        EXPECT_EQ(cdsRelat.fieldByName(e.field).wasCut(), e.cut);
    }
}

// Both sections pick rows out of their packets by type or method. Whatever they do to select them,
// the packet must afterwards show all its rows again, or the next reader would see a part of them.
TEST_F(RecordSection, SelectionsLeaveFilteringOff)
{
    test::load(data.cdsLaudo, {report(u"001"_s, "um"), report(u"002"_s, "dois")});
    test::load(data.cdsResuAval, {evaluation(u"11"_s, u"01"_s), evaluation(u"01"_s, u"02"_s)});
    writeReportTexts(data.cdsLaudo, cdsRelat);
    writeEvaluationResults(data.cdsResuAval, cdsRelat);
    EXPECT_FALSE(data.cdsLaudo.filtered());
    // Checked besides the flag, as the count shows that both rows can still be reached. The record
    // is not posted, since this test looks at the source packets alone.
    EXPECT_EQ(data.cdsLaudo.recordCount(), 2);
    EXPECT_FALSE(data.cdsResuAval.filtered());
    EXPECT_EQ(data.cdsResuAval.recordCount(), 2);
}

} // namespace
} // namespace ntr60000
