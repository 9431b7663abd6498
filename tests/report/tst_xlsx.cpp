#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/data/clientdataset.h"
#include "platform/report/xlsxexport.h"
#include "tests/support/printers.h"
#include "tests/support/workbookreader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ntr;

namespace {

/** Records with the kinds of value a report record holds. */
struct SheetRecords
{
    ClientDataSet set{QStringLiteral("cdsRelat")};

    // The order of definition is the column order. add() fills by position and the tests address
    // cells by index, so inserting a field shifts the expectations, for example DSPESO at column
    // 2.
    SheetRecords()
    {
        set.addFieldDef(FieldDef::text(QStringLiteral("CDPACIENTE"), 12));
        set.addFieldDef(FieldDef::text(QStringLiteral("NMPACIENTE"), 80));
        set.addFieldDef(FieldDef::text(QStringLiteral("DSPESO"), 6));
        set.addFieldDef(FieldDef::text(QStringLiteral("DTNASCPACI"), 10));
        set.addFieldDef(FieldDef::dateTime(QStringLiteral("DTCONSPACI")));
        set.addFieldDef(FieldDef::of(QStringLiteral("IMC"), FieldType::Float));
        set.addFieldDef(FieldDef::of(QStringLiteral("DSLAUDO"), FieldType::Blob));
        set.addFieldDef(FieldDef::text(QStringLiteral("DSOBS"), 40));
        set.createDataSet();
    }

    // Values go in by position. A shorter list leaves the remaining fields unset, as the one-value
    // record of the refusal test does; it must not be longer than the eight fields.
    void add(const QList<QVariant> &values)
    {
        set.append();
        for (qsizetype i = 0; i < values.size(); ++i)
            set.setValue(int(i), values.at(i));
        set.post();
    }
};

} // namespace

TEST(XlsxExport, TypedCellsEqualTheJsonExportAndTheHeaderIsFrozen)
{
    QTemporaryDir dir;
    SheetRecords records;
    records.add({QStringLiteral("000000000001"), QStringLiteral("Maria da Conceição Araújo"),
                 QStringLiteral("68,4"), QStringLiteral("15/03/1960"),
                 QDateTime(QDate(2026, 1, 22), QTime(10, 15)), 22.99,
                 QByteArray("Dieta hipocalórica\nRetorno em 30 dias"), QVariant()});
    records.add({QStringLiteral("000000000042"), QStringLiteral("=HYPERLINK(\"x\")"),
                 QStringLiteral("72.5"), QStringLiteral("31/02/1960"),
                 QDateTime(QDate(2026, 2, 1), QTime()), QVariant(), QVariant(),
                 QStringLiteral("0012")});
    const QString path = dir.filePath(QStringLiteral("registros.xlsx"));
    writeRecordsXlsx(records.set, path);

    const QJsonObject sheet = test::readWorkbook(path);
    EXPECT_EQ(sheet.value(u"freeze").toString(), QStringLiteral("A2"));
    const QJsonArray rows = sheet.value(u"rows").toArray();
    ASSERT_EQ(rows.size(), 3);
    QStringList header;
    for (const QJsonValue &cell : rows.at(0).toArray())
        header.append(cell.toObject().value(u"v").toString());
    EXPECT_EQ(header, (QStringList{"CDPACIENTE", "NMPACIENTE", "DSPESO", "DTNASCPACI", "DTCONSPACI",
                                   "IMC", "DSLAUDO", "DSOBS"}));
    for (const QJsonValue &bold : sheet.value(u"bold").toArray())
        EXPECT_TRUE(bold.toBool());

    // Value by value against the JSON export of the same records.
    const QString jsonPath = dir.filePath(QStringLiteral("registros.json"));
    records.set.saveToFile(jsonPath);
    ClientDataSet kept;
    kept.loadFromFile(jsonPath);
    kept.first();
    for (int r = 1; r < rows.size(); ++r, kept.next()) {
        const QJsonArray cells = rows.at(r).toArray();
        for (int c = 0; c < kept.fieldDefs().size(); ++c)
            EXPECT_TRUE(test::cellHolds(cells.at(c), kept.value(c)))
                << kept.fieldDefs().at(c).name.toStdString() << " of row " << r;
    }

    // Each column one kind: the second record's "72.5" and "31/02/1960" are no regional
    // number or date, so their columns are text in the first record too.
    const auto typeOf = [&](int row, int column) {
        return rows.at(row).toArray().at(column).toObject().value(u"t").toString();
    };
    struct Expected
    {
        const char *what;
        int column;
        const char *type;
    };
    for (const Expected &e :
         {Expected{"code keeps its zeros", 0, "s"}, Expected{"a formula is only text", 1, "s"},
          Expected{"a weight that is no regional number", 2, "s"},
          Expected{"a birth date that is no date", 3, "s"}, Expected{"date-time", 4, "d"}}) {
        for (int row = 1; row < rows.size(); ++row)
            EXPECT_EQ(typeOf(row, e.column), QString::fromLatin1(e.type))
                << e.what << ", row " << row;
    }
    EXPECT_EQ(typeOf(1, 5), u"n") << "float";
    EXPECT_EQ(typeOf(2, 7), u"s") << "zeros of a code in a note";

    const QJsonObject widths = sheet.value(u"widths").toObject();
    EXPECT_GE(widths.value(u"B").toDouble(), 25.0) << "the name column fits the name";
    EXPECT_GE(widths.value(u"A").toDouble(), 12.0);
}

struct ColumnCase
{
    const char *what;
    QString field;
    QStringList values; ///< one record each; a null string is a null
    const char *type;   ///< of every cell that is not empty
};

class XlsxColumns : public ::testing::TestWithParam<ColumnCase>
{
};

// A spreadsheet sums a column only over its number cells: a column of mixed kinds leaves
// records out of a total without a word.
TEST_P(XlsxColumns, AColumnIsOneKindFromTopToBottom)
{
    const ColumnCase &c = GetParam();
    ClientDataSet records;
    records.addFieldDef(FieldDef::text(c.field, 20));
    records.createDataSet();
    for (const QString &value : c.values) {
        records.append();
        records.setValue(0, value.isNull() ? QVariant() : QVariant(value));
        records.post();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("colunas.xlsx"));
    writeRecordsXlsx(records, path);
    const QJsonArray rows = test::readWorkbook(path).value(u"rows").toArray();
    ASSERT_EQ(rows.size(), c.values.size() + 1);
    records.first();
    for (int row = 1; row < rows.size(); ++row, records.next()) {
        const QJsonValue cell = rows.at(row).toArray().at(0);
        EXPECT_TRUE(test::cellHolds(cell, records.value(0))) << "row " << row;
        if (!c.values.at(row - 1).isEmpty()) {
            EXPECT_EQ(cell.toObject().value(u"t").toString(), QString::fromLatin1(c.type))
                << "row " << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    XlsxExport,
    XlsxColumns,
    ::testing::Values(
        ColumnCase{"weights with decimals and thousands",
                   "DSPESO",
                   {"91,3", "98,0", "1.000,3", QString(), "-2,5"},
                   "n"},
        ColumnCase{"quantities written with a pattern", "QUANTIDADE5", {"2,0", "12,3"}, "n"},
        ColumnCase{"a code field of digits", "CDTBMETOAVAL12", {"12", "12"}, "s"},
        ColumnCase{"a code field in any row", "CDSEQUAVAL01", {"7", "02"}, "s"},
        ColumnCase{"leading zeros make codes", "NRFICHA", {"12", "01"}, "s"},
        ColumnCase{"one value no number", "DSCINTURA", {"99,0", "101,5 cm"}, "s"},
        ColumnCase{"a point is no decimal comma", "DSALTURA", {"1,72", "1.72"}, "s"},
        ColumnCase{"groups of three digits only", "QUANTIDADE7", {"2,0", "123.456.78"}, "s"},
        ColumnCase{"dates", "DTNASCPACI", {"15/03/1960", "01/12/1971"}, "d"},
        ColumnCase{"a day that does not exist", "DTNASCPACI", {"15/03/1960", "31/02/1960"}, "s"}),
    [](const ::testing::TestParamInfo<ColumnCase> &info) {
        QString name = QString::fromLatin1(info.param.what);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

TEST(XlsxExport, HeaderCellsCarryTheFieldCaptionAsAComment)
{
    ClientDataSet records;
    FieldDef weight = FieldDef::text(QStringLiteral("DSPESO"), 6);
    weight.displayLabel = QStringLiteral("Peso (kg)");
    FieldDef same = FieldDef::text(QStringLiteral("IMC"), 7);
    same.displayLabel = QStringLiteral("IMC");
    records.addFieldDef(weight);
    records.addFieldDef(same);
    records.addFieldDef(FieldDef::text(QStringLiteral("CDPACIENTE"), 12));
    records.createDataSet();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("legendas.xlsx"));
    writeRecordsXlsx(records, path);
    const QJsonObject sheet = test::readWorkbook(path);
    const QJsonArray header = sheet.value(u"rows").toArray().at(0).toArray();
    ASSERT_EQ(header.size(), 3);
    EXPECT_EQ(header.at(0).toObject().value(u"v").toString(), u"DSPESO") << "the name stays";
    const QJsonArray comments = sheet.value(u"comments").toArray();
    ASSERT_EQ(comments.size(), 3);
    EXPECT_THAT(comments.at(0).toString().toStdString(), ::testing::HasSubstr("Peso (kg)"));
    EXPECT_TRUE(comments.at(1).isNull()) << "a caption that is the name says nothing new";
    EXPECT_TRUE(comments.at(2).isNull());
}

// The record keeps the first characters of a number too long for its field ("123.456.78" of
// 123.456.789,0): that is no number any more, and a text cell would break the column's sum.
TEST(XlsxExport, AValueCutToItsFieldIsAnEmptyCellWithANoteInItsNumberColumn)
{
    ClientDataSet records;
    records.addFieldDef(FieldDef::text(QStringLiteral("QUANTIDADE7"), 10));
    records.createDataSet();
    for (const QString &value : {u"2,0"_qs, u"123.456.789,0"_qs, u"1.000,5"_qs}) {
        records.append();
        records.field(0).setAsString(value);
        records.post();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cortado.xlsx"));
    writeRecordsXlsx(records, path);
    const QJsonArray rows = test::readWorkbook(path).value(u"rows").toArray();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(1).toArray().at(0).toObject().value(u"t").toString(), u"n");
    const QJsonObject cut = rows.at(2).toArray().at(0).toObject();
    EXPECT_EQ(cut.value(u"t").toString(), u"note") << "an empty cell, no text among the numbers";
    EXPECT_EQ(cut.value(u"v").toString(), u"Valor cortado no registro: 123.456.78");
    EXPECT_EQ(rows.at(3).toArray().at(0).toObject().value(u"v").toDouble(), 1000.5);
}

/** One text field of the given size, a record per value written as the record writes it. */
QJsonArray columnOf(const QString &name, int size, const QStringList &values)
{
    ClientDataSet records;
    records.addFieldDef(FieldDef::text(name, size));
    records.createDataSet();
    for (const QString &value : values) {
        records.append();
        records.field(0).setAsString(value);
        records.post();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("coluna.xlsx"));
    writeRecordsXlsx(records, path);
    QJsonArray cells;
    const QJsonArray rows = test::readWorkbook(path).value(u"rows").toArray();
    for (qsizetype r = 1; r < rows.size(); ++r)
        cells.append(rows.at(r).toArray().at(0));
    return cells;
}

TEST(XlsxExport, ANumberCutThroughItsIntegerPartIsANoteNotItsFirstDigits)
{
    // 1234567 kept as "123456" by a six-character field looks like a number and is none.
    // 1,23456E-6 kept as "1,2345" lost its exponent.
    const QJsonArray cells
        = columnOf(u"PESOID1"_qs, 6, {u"74,1"_qs, u"1234567"_qs, u"1,23456E-6"_qs});
    EXPECT_EQ(cells.at(0).toObject().value(u"t").toString(), u"n");
    EXPECT_EQ(cells.at(1).toObject().value(u"t").toString(), u"note");
    EXPECT_EQ(cells.at(1).toObject().value(u"v").toString(), u"Valor cortado no registro: 123456");
    EXPECT_EQ(cells.at(2).toObject().value(u"t").toString(), u"note");
    EXPECT_EQ(cells.at(2).toObject().value(u"v").toString(), u"Valor cortado no registro: 1,2345");
}

TEST(XlsxExport, ACutThatKeepsTheIntegerPartAndADecimalIsStillTheNumber)
{
    // An IMC's fifth decimal dropped by its seven characters, a height without its unit.
    const QJsonArray imc = columnOf(u"IMC"_qs, 7, {u"24,22226"_qs, u"31,5"_qs});
    EXPECT_EQ(imc.at(0).toObject().value(u"t").toString(), u"n");
    EXPECT_DOUBLE_EQ(imc.at(0).toObject().value(u"v").toDouble(), 24.2222);
    const QJsonArray height = columnOf(u"DSALTURA"_qs, 5, {u"1,725 m"_qs});
    EXPECT_DOUBLE_EQ(height.at(0).toObject().value(u"v").toDouble(), 1.725);
}

TEST(XlsxExport, AnExponentValueIsANumberAndKeepsItsColumnNumeric)
{
    const QJsonArray cells = columnOf(u"PESOID2"_qs, 6, {u"74,1"_qs, u"1E-6"_qs, u"1,5E-6"_qs});
    for (const QJsonValue &cell : cells)
        EXPECT_EQ(cell.toObject().value(u"t").toString(), u"n");
    EXPECT_DOUBLE_EQ(cells.at(0).toObject().value(u"v").toDouble(), 74.1);
    EXPECT_DOUBLE_EQ(cells.at(1).toObject().value(u"v").toDouble(), 1e-6);
    EXPECT_DOUBLE_EQ(cells.at(2).toObject().value(u"v").toDouble(), 1.5e-6);
}

TEST(XlsxExport, RefusesWhatACellCannotHoldAndLeavesNoFile)
{
    QTemporaryDir dir;
    SheetRecords records;
    // A worksheet cell holds at most 32767 characters, so the 40000 in DSLAUDO cannot fit. The
    // message must name that field and count records from 1.
    records.add({QStringLiteral("000000000001"), QVariant(), QVariant(), QVariant(), QVariant(),
                 QVariant(), QByteArray(40000, 'a'), QVariant()});
    const QString path = dir.filePath(QStringLiteral("longo.xlsx"));
    try {
        writeRecordsXlsx(records.set, path);
        ADD_FAILURE() << "a 40000-character cell was written";
    } catch (const Error &error) {
        EXPECT_THAT(error.message().toStdString(), ::testing::HasSubstr("DSLAUDO"));
        EXPECT_THAT(error.message().toStdString(), ::testing::HasSubstr("registro 1"));
    }
    EXPECT_FALSE(QFile::exists(path));

    SheetRecords fine;
    // This record is acceptable, so the Error has to come from the path: the folder nao was not
    // created.
    fine.add({QStringLiteral("000000000001")});
    const QString missingFolder = dir.filePath(QStringLiteral("nao/existe.xlsx"));
    EXPECT_THROW(writeRecordsXlsx(fine.set, missingFolder), Error);
    EXPECT_FALSE(QFile::exists(missingFolder));
}
