/*
 * Exercises the in-memory ClientDataSet: cursor movement, row editing, the cutting of long
 * strings, text conversion and filtering. Most tests share a fixture that opens an empty set of
 * six typed fields and fills it through insertRow, while codes() walks the visible rows and so
 * moves the cursor. A value can be written only between insert(), append() or edit() and the
 * post() or cancel() that ends it; elsewhere a DataError is expected. The filter tests extend the
 * same fixture with three rows, and the string cut tests build a one-field set of their own.
 */
#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/data/clientdataset.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

namespace {

using ntr::ClientDataSet;
using ntr::DataError;
using ntr::FieldDef;
using ntr::FieldType;

/** Throws unless call raises DataError whose message holds every part. */
template<typename Call>
void expectDataError(Call call, const QStringList &parts)
{
    // Only DataError is caught. Any other exception leaves this helper and is reported by
    // GoogleTest as a failure of the test.
    try {
        call();
        ADD_FAILURE() << "no DataError";
    } catch (const DataError &error) {
        for (const QString &part : parts)
            EXPECT_TRUE(error.message().contains(part))
                << error.what() << " lacks " << part.toStdString();
    }
}

class DataSetTest : public testing::Test
{
protected:
    DataSetTest()
        : cds(u"cdsTeste"_qs)
    {
        // The tests depend on this order and these sizes: NOME is index 1 and VALOR index 2,
        // CODIGO holds 3 characters and NOME 10. The definitions are set before createDataSet
        // opens the set.
        cds.setFieldDefs({FieldDef::of(u"CODIGO"_qs, FieldType::String, 3),
                          FieldDef::of(u"NOME"_qs, FieldType::String, 10),
                          FieldDef::of(u"VALOR"_qs, FieldType::Float),
                          FieldDef::of(u"QT"_qs, FieldType::Integer),
                          FieldDef::of(u"DATA"_qs, FieldType::DateTime),
                          FieldDef::of(u"TEXTO"_qs, FieldType::Blob)});
        cds.createDataSet();
    }

    // The posted row becomes the current one and the next insert goes before it, so successive
    // calls build the set in reverse. A null nome leaves NOME unwritten and therefore null,
    // whereas an empty but non-null one would be written.
    void insertRow(const QString &codigo, const QString &nome = QString())
    {
        cds.insert();
        cds.fieldByName(u"CODIGO").setAsString(codigo);
        if (!nome.isNull())
            cds.fieldByName(u"NOME").setAsString(nome);
        cds.post();
    }

    // Leaves the cursor at eof on the last visible row. Tests that need another row reposition it
    // afterwards.
    QStringList codes()
    {
        QStringList result;
        for (cds.first(); !cds.eof(); cds.next())
            result.append(cds.fieldByName(u"CODIGO").asString());
        return result;
    }

    ClientDataSet cds;
};

TEST_F(DataSetTest, InsertPlacesTheRowBeforeTheCurrentOne)
{
    insertRow(u"001"_qs);
    insertRow(u"002"_qs);
    insertRow(u"003"_qs);
    EXPECT_EQ(codes(), (QStringList{u"003"_qs, u"002"_qs, u"001"_qs}));

    // From 003, 002, 001 the cursor moves to 002, so 004 lands between 003 and 002 as record 2.
    // append() ignores the cursor and puts 005 at the end.
    cds.first();
    cds.next(); // on 002
    insertRow(u"004"_qs);
    EXPECT_EQ(cds.fieldByName(u"CODIGO").asString(), u"004"_qs);
    EXPECT_EQ(cds.recNo(), 2);
    cds.append();
    cds.fieldByName(u"CODIGO").setAsString(u"005"_qs);
    cds.post();
    EXPECT_EQ(codes(), (QStringList{u"003"_qs, u"004"_qs, u"002"_qs, u"001"_qs, u"005"_qs}));
    EXPECT_EQ(cds.recordCount(), 5);
}

// The cut is tracked per row and field, with rows counted from 0. "Nome longo demais" has 17
// characters: 10 are kept and " demais" is the part cut off. Its row is written at index 0 and
// pushed to index 1 by 003, and the mark has to move along with it.
TEST_F(DataSetTest, ACutValueIsKnownAsCutWhereverItsRowGoes)
{
    insertRow(u"001"_qs, u"Curto"_qs);
    insertRow(u"002"_qs, u"Nome longo demais"_qs); // goes before 001
    insertRow(u"003"_qs, u"Curto"_qs);             // goes before 002
    const int nome = cds.fieldIndex(u"NOME");
    EXPECT_EQ(codes(), (QStringList{u"003"_qs, u"002"_qs, u"001"_qs}));
    EXPECT_FALSE(cds.wasCut(0, nome));
    EXPECT_TRUE(cds.wasCut(1, nome));
    EXPECT_FALSE(cds.wasCut(2, nome));
    EXPECT_FALSE(cds.wasCut(1, cds.fieldIndex(u"CODIGO")));

    cds.first();
    cds.next();
    EXPECT_TRUE(cds.fieldByName(u"NOME").wasCut());
    EXPECT_EQ(cds.fieldByName(u"NOME").asString(), u"Nome longo"_qs);
    EXPECT_EQ(cds.fieldByName(u"NOME").cutOff(), u" demais"_qs);
    EXPECT_EQ(cds.cutOff(1, nome), u" demais"_qs);
    // Rewritten to fit, the value is whole again.
    cds.edit();
    cds.fieldByName(u"NOME").setAsString(u"Cabe"_qs);
    cds.post();
    EXPECT_FALSE(cds.wasCut(1, nome));
    cds.edit();
    // Writing by index through setValue cuts as setAsString does: 16 characters do not fit in 10.
    cds.setValue(nome, u"Outro nome longo"_qs);
    cds.post();
    EXPECT_TRUE(cds.wasCut(1, nome));
    cds.emptyDataSet();
    // Row 0 no longer exists after emptyDataSet, and asking about it gives false instead of an
    // error.
    EXPECT_FALSE(cds.wasCut(0, nome));
}

// With no rows, bof and eof hold together and recNo is 0. Reading a field is still allowed and
// gives null or the type's default, but edit() throws because there is no row to change.
TEST_F(DataSetTest, CursorOnAnEmptySet)
{
    EXPECT_TRUE(cds.isEmpty());
    cds.first();
    EXPECT_TRUE(cds.eof());
    EXPECT_TRUE(cds.bof());
    cds.next();
    EXPECT_TRUE(cds.eof());
    EXPECT_EQ(cds.recNo(), 0);
    EXPECT_TRUE(cds.fieldByName(u"NOME").isNull());
    EXPECT_EQ(cds.fieldByName(u"NOME").asString(), QString());
    EXPECT_EQ(cds.fieldByName(u"DATA").asDateTime(), ntr::zeroDateTime());
    EXPECT_THROW(cds.edit(), DataError);
}

// Inserted as B then A, the rows stand as A, B. Stepping past B sets eof yet B stays current, so
// the following prior() lands on A and not on B. first() sets bof and last() sets eof at once,
// without a further step.
TEST_F(DataSetTest, CursorWalksBothWays)
{
    insertRow(u"B"_qs);
    insertRow(u"A"_qs);
    cds.first();
    EXPECT_TRUE(cds.bof());
    EXPECT_FALSE(cds.eof());
    cds.next();
    EXPECT_FALSE(cds.bof());
    EXPECT_EQ(cds.fieldByName(u"CODIGO").asString(), u"B"_qs);
    cds.next();
    EXPECT_TRUE(cds.eof());
    EXPECT_EQ(cds.fieldByName(u"CODIGO").asString(), u"B"_qs);
    cds.prior();
    EXPECT_EQ(cds.fieldByName(u"CODIGO").asString(), u"A"_qs);
    cds.prior();
    EXPECT_TRUE(cds.bof());
    cds.last();
    EXPECT_TRUE(cds.eof());
    EXPECT_EQ(cds.recNo(), 2);
}

TEST_F(DataSetTest, CancelDropsTheOpenRowOrTheChanges)
{
    insertRow(u"001"_qs, u"Ana"_qs);
    cds.insert();
    cds.fieldByName(u"CODIGO").setAsString(u"002"_qs);
    cds.cancel();
    EXPECT_EQ(codes(), QStringList{u"001"_qs});

    // codes() left the cursor on 001, the only row, so that is the row edited. The pending value
    // is readable before post, and cancel brings back "Ana".
    cds.edit();
    cds.fieldByName(u"NOME").setAsString(u"Bia"_qs);
    EXPECT_EQ(cds.fieldByName(u"NOME").asString(), u"Bia"_qs);
    cds.cancel();
    EXPECT_EQ(cds.fieldByName(u"NOME").asString(), u"Ana"_qs);
    EXPECT_EQ(cds.state(), ClientDataSet::State::Browse);
}

// After post the set is back in browse state, where a write is refused with the names of the set
// and the field. An unknown name already fails in fieldByName, while fieldIndex answers -1 for
// one.
TEST_F(DataSetTest, WritingOutsideAnOpenRowIsRefused)
{
    insertRow(u"001"_qs);
    expectDataError([&] { cds.fieldByName(u"NOME").setAsString(u"x"_qs); },
                    {u"cdsTeste"_qs, u"NOME"_qs});
    expectDataError([&] { cds.fieldByName(u"NADA"); }, {u"cdsTeste"_qs, u"NADA"_qs});
}

TEST_F(DataSetTest, FieldNamesAreCaseInsensitive)
{
    EXPECT_EQ(cds.fieldIndex(u"nome"), 1);
    EXPECT_EQ(cds.fieldIndex(u"Valor"), 2);
    EXPECT_EQ(cds.fieldIndex(u"X"), -1);
}

struct CutCase
{
    // Becomes the suffix of the generated test's name, so it must be unique within the list and
    // made of ASCII letters and digits.
    const char *name;
    QString written;
    QString kept;
};

class StringCutTest : public testing::TestWithParam<CutCase>
{
};

TEST_P(StringCutTest, KeepsTheFirstSizeCharacters)
{
    ClientDataSet cds(u"cdsCorte"_qs);
    cds.setFieldDefs({FieldDef::of(u"DSALTURA"_qs, FieldType::String, 5)});
    cds.createDataSet();
    cds.insert();
    cds.fieldByName(u"DSALTURA").setAsString(GetParam().written);
    cds.post();
    EXPECT_EQ(cds.fieldByName(u"DSALTURA").asString(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Texts,
    StringCutTest,
    testing::Values(CutCase{"Short", u"1,72"_qs, u"1,72"_qs},
                    CutCase{"Exact", u"12345"_qs, u"12345"_qs},
                    CutCase{"Long", u"1,72 m ao todo"_qs, u"1,72 "_qs},
                    CutCase{"Accented", u"ÁçãõéÍúü"_qs, u"Áçãõé"_qs},
                    CutCase{"Empty", u""_qs, u""_qs},
                    // U+1F600 takes two UTF-16 units: the cut counts it once and never splits it.
                    CutCase{"PairAtTheCut", u"abcd\U0001F600ef"_qs, u"abcd\U0001F600"_qs},
                    CutCase{"PairsBefore", u"\U0001F600\U0001F600abcdef"_qs,
                            u"\U0001F600\U0001F600abc"_qs}),
    [](const auto &info) { return std::string(info.param.name); });

// Numbers are read with a decimal comma or point and written back with a comma; dates are read as
// dd/mm/yyyy or in ISO form with a time. Spaces around an integer are ignored, and empty text
// makes an integer null. A blob given as text is stored as UTF-8.
TEST_F(DataSetTest, TextConversions)
{
    cds.insert();
    cds.fieldByName(u"VALOR").setAsString(u"7,5"_qs);
    cds.fieldByName(u"QT").setAsString(u" 12 "_qs);
    cds.fieldByName(u"DATA").setAsString(u"15/03/1960"_qs);
    cds.fieldByName(u"TEXTO").setAsString(u"Laudo ção"_qs);
    cds.post();
    EXPECT_EQ(cds.fieldByName(u"VALOR").asString(), u"7,5"_qs);
    EXPECT_DOUBLE_EQ(cds.fieldByName(u"VALOR").asFloat(), 7.5);
    EXPECT_EQ(cds.fieldByName(u"QT").asInteger(), 12);
    EXPECT_EQ(cds.fieldByName(u"DATA").asString(), u"15/03/1960"_qs);
    EXPECT_EQ(cds.fieldByName(u"TEXTO").asString(), u"Laudo ção"_qs);
    EXPECT_EQ(cds.fieldByName(u"TEXTO").asBytes(), QString(u"Laudo ção"_qs).toUtf8());

    cds.edit();
    cds.fieldByName(u"VALOR").setAsString(u"24.75"_qs);
    cds.fieldByName(u"DATA").setAsString(u"2026-03-05T14:30:00.000"_qs);
    cds.fieldByName(u"QT").setAsString(u""_qs);
    cds.post();
    EXPECT_DOUBLE_EQ(cds.fieldByName(u"VALOR").asFloat(), 24.75);
    EXPECT_EQ(cds.fieldByName(u"DATA").asDateTime(), QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
    EXPECT_TRUE(cds.fieldByName(u"QT").isNull());

    // Text that does not convert is refused at the assignment, before any post: "1,5" is no
    // integer and February has no 31st.
    cds.edit();
    expectDataError([&] { cds.fieldByName(u"VALOR").setAsString(u"abc"_qs); },
                    {u"cdsTeste"_qs, u"VALOR"_qs, u"abc"_qs});
    expectDataError([&] { cds.fieldByName(u"QT").setAsString(u"1,5"_qs); }, {u"QT"_qs});
    expectDataError([&] { cds.fieldByName(u"DATA").setAsString(u"31/02/2026"_qs); }, {u"DATA"_qs});
}

// A null QString written to a string field is stored as empty text. Only a field never written,
// such as CODIGO here, stays null, unlike the integer field above, where empty text means null.
TEST_F(DataSetTest, EmptyTextIsNotNull)
{
    cds.insert();
    cds.fieldByName(u"NOME").setAsString(QString());
    cds.post();
    EXPECT_FALSE(cds.fieldByName(u"NOME").isNull());
    EXPECT_TRUE(cds.fieldByName(u"CODIGO").isNull());
}

class FilterTest : public DataSetTest
{
protected:
    FilterTest()
    {
        // Each row goes before the previous one, so the set reads 001, 002, 011 with the cursor on
        // 001.
        insertRow(u"011"_qs, u"Ana Maria"_qs);
        insertRow(u"002"_qs, u"Bia"_qs);
        insertRow(u"001"_qs, u"Ana Maria"_qs);
    }
};

TEST_F(FilterTest, SelectsRowsByTextEquality)
{
    struct Case
    {
        QString expression;
        QStringList codes;
    };
    // Values compare as text even without quotes, so "CODIGO = 2" does not match 002. Field names
    // and the word "and" ignore case, extra spaces are skipped, and an empty expression lets every
    // row through.
    const Case cases[] = {
        {u"CODIGO = 002"_qs, {u"002"_qs}},
        {u"codigo=002"_qs, {u"002"_qs}},
        {u"CODIGO =  011"_qs, {u"011"_qs}},
        {u"CODIGO = '001'"_qs, {u"001"_qs}},
        {u"NOME = 'Ana Maria'"_qs, {u"001"_qs, u"011"_qs}},
        {u"NOME = 'Ana Maria' and CODIGO = 011"_qs, {u"011"_qs}},
        {u"  NOME='Ana Maria'   AND   CODIGO='001'  "_qs, {u"001"_qs}},
        {u"CODIGO = 2"_qs, {}},
        {u""_qs, {u"001"_qs, u"002"_qs, u"011"_qs}},
    };
    for (const Case &c : cases) {
        // Switched off first, so that each new expression is applied by the setFiltered(true)
        // below. recordCount and isEmpty then speak of the visible rows only.
        cds.setFiltered(false);
        cds.setFilter(c.expression);
        cds.setFiltered(true);
        EXPECT_EQ(codes(), c.codes) << c.expression.toStdString();
        EXPECT_EQ(cds.recordCount(), c.codes.size()) << c.expression.toStdString();
        EXPECT_EQ(cds.isEmpty(), c.codes.isEmpty()) << c.expression.toStdString();
    }
}

// The cursor starts on 011, which the filter hides. recNo counts visible rows, so 002 is record 1
// here though it is second in the whole set. Switching the filter off goes to the first row, 001,
// instead of staying on 002.
TEST_F(FilterTest, SwitchingOnGoesToTheFirstVisibleRow)
{
    cds.last();
    cds.setFilter(u"CODIGO = 002"_qs);
    cds.setFiltered(true);
    EXPECT_FALSE(cds.eof());
    EXPECT_EQ(cds.fieldByName(u"CODIGO").asString(), u"002"_qs);
    EXPECT_EQ(cds.recNo(), 1);
    cds.next();
    EXPECT_TRUE(cds.eof());
    cds.setFiltered(false);
    EXPECT_EQ(cds.recordCount(), 3);
    EXPECT_EQ(cds.fieldByName(u"CODIGO").asString(), u"001"_qs);
}

TEST_F(FilterTest, BadExpressionsAreRefused)
{
    struct Case
    {
        QString expression;
        QString part;
    };
    // Positions count from 1 and point at the unexpected text, or just past the end if something
    // is missing: "CODIGO" has 6 characters, so the absent operator is reported at 7. An unclosed
    // quote is reported where it opens, at 10.
    const Case cases[] = {
        {u"CODIGO"_qs, u"posição 7"_qs},
        {u"= 1"_qs, u"posição 1"_qs},
        {u"CODIGO = "_qs, u"posição 10"_qs},
        {u"CODIGO = '01"_qs, u"posição 10"_qs},
        {u"CODIGO = 1 OR CODIGO = 2"_qs, u"posição 12"_qs},
        {u"CODIGO = 1 AND"_qs, u"posição 15"_qs},
        {u"CODIGO > 1"_qs, u"posição 8"_qs},
    };
    for (const Case &c : cases) {
        cds.setFiltered(false);
        cds.setFilter(c.expression);
        // setFilter accepts the bad text; the error comes when the filter is switched on, and the
        // set must then remain unfiltered.
        expectDataError([&] { cds.setFiltered(true); },
                        {u"Expressão de filtro inválida"_qs, c.part});
        EXPECT_FALSE(cds.filtered()) << c.expression.toStdString();
    }
    // This expression is well formed, so the refusal names the unknown field and the set instead
    // of a position.
    cds.setFilter(u"NADA = 1"_qs);
    expectDataError([&] { cds.setFiltered(true); }, {u"NADA"_qs, u"cdsTeste"_qs});
}

} // namespace
