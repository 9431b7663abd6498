/*
 * Exports small data sets to a workbook and reads the result back. The first test writes two
 * records that pair convertible texts with similar ones that must stay text, then compares the
 * cells with the same data set saved as JSON and loaded again. The second expects an Error, and no
 * file left behind, for an oversized cell and for a target folder that does not exist.
 */
#include "platform/data/clientdataset.h"
#include "platform/host/errors.h"
#include "platform/host/regional.h"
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
    // The counterparts of the first record: a decimal point instead of a comma, a day that
    // February lacks and a name that starts like a formula must stay text.
    records.add({QStringLiteral("000000000042"), QStringLiteral("=HYPERLINK(\"x\")"),
                 QStringLiteral("72.5"), QStringLiteral("31/02/1960"),
                 QDateTime(QDate(2026, 2, 1), QTime()), QVariant(), QVariant(),
                 QStringLiteral("0012")});
    const QString path = dir.filePath(QStringLiteral("registros.xlsx"));
    writeRecordsXlsx(records.set, path);

    const QJsonObject sheet = test::readWorkbook(path);
    EXPECT_EQ(sheet.value(u"freeze").toString(), QStringLiteral("A2"));
    const QJsonArray rows = sheet.value(u"rows").toArray();
    // Header plus two records. Later lines index the rows directly, so a wrong count has to stop
    // the test here.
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
    // Saving and loading again takes the comparison values through JSON. The header occupies sheet
    // row 0, so row 1 pairs with the first record.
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

    const auto typeOf = [&](int row, int column) {
        return rows.at(row).toArray().at(column).toObject().value(u"t").toString();
    };
    struct Expected
    {
        const char *what;
        int row, column;
        const char *type;
    };
    for (const Expected &e :
         {Expected{"code keeps its zeros", 1, 0, "s"}, Expected{"regional number text", 1, 2, "n"},
          Expected{"regional date text", 1, 3, "d"}, Expected{"date-time", 1, 4, "d"},
          Expected{"float", 1, 5, "n"}, Expected{"a formula is only text", 2, 1, "s"},
          Expected{"no regional number", 2, 2, "s"}, Expected{"no real date", 2, 3, "s"},
          Expected{"zeros of a code in a note", 2, 7, "s"}})
        EXPECT_EQ(typeOf(e.row, e.column), QString::fromLatin1(e.type)) << e.what;

    // Widths are keyed by column letter: the name in B, Maria da Conceição Araújo, has 25
    // characters, and the codes in A have 12.
    const QJsonObject widths = sheet.value(u"widths").toObject();
    EXPECT_GE(widths.value(u"B").toDouble(), 25.0) << "the name column fits the name";
    EXPECT_GE(widths.value(u"A").toDouble(), 12.0);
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
