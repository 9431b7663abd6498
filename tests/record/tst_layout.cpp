/*
 * Checks the report record against what the stored layouts expect of it. One test compares the
 * field definitions with a table of known positions, types and sizes; another loads the layout
 * files and looks up the fields that their bands read. The other two pin the display widths and
 * create a real data set, to see how it cuts a long text and leaves an unwritten field null. The
 * tests share no state and can run in any order, but the one that loads layouts needs the source
 * directory in an environment variable.
 */
#include "ntr60000/record/reportrecordlayout.h"
#include "platform/report/layoutfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

namespace ntr60000 {
namespace {

using ntr::FieldType;

// One checkpoint in the field order. Pinning both ends of a family fixes how many fields lie
// between them: QUANTIDADE1 at 36 and QUANTIDADE26 at 61 leave room for exactly 26.
struct LayoutEntry
{
    int position; // 1-based, as the stored layouts count
    const char *name;
    FieldType type;
    // Compared for strings alone; the 0 of the blob and date-time entries is a filler.
    int size;
};

// The first and last member of every family and every single field around them.
const LayoutEntry boundaries[] = {
    {1, "DSDIAG", FieldType::String, 1000},
    {2, "IDSEXOPACI", FieldType::String, 1},
    {3, "DSQUANT1", FieldType::String, 4},
    {6, "DSQUANT4", FieldType::String, 4},
    {7, "LEIT", FieldType::String, 4},
    {11, "PEIX", FieldType::String, 4},
    {28, "ANIM", FieldType::String, 4},
    {29, "DSALTURA", FieldType::String, 5},
    {30, "DSPUNHO", FieldType::String, 5},
    {31, "DSCINTURA", FieldType::String, 5},
    {32, "DSPESO", FieldType::String, 6},
    {33, "PESOID1", FieldType::String, 6},
    {34, "PESOID2", FieldType::String, 6},
    {35, "IMC", FieldType::String, 7},
    {36, "QUANTIDADE1", FieldType::String, 10},
    {61, "QUANTIDADE26", FieldType::String, 10},
    {62, "DTNASCPACI", FieldType::String, 10},
    {63, "CDPACIENTE", FieldType::String, 12},
    {64, "VRRESEXA", FieldType::String, 15},
    {65, "VRRESEXA2", FieldType::String, 15},
    {66, "DESCRICAO1", FieldType::String, 20},
    {69, "DESCRICAO4", FieldType::String, 20},
    {70, "DSRECLASSI", FieldType::String, 30},
    {71, "DSRECLASSI2", FieldType::String, 30},
    {72, "SERVICO1", FieldType::String, 40},
    {97, "SERVICO26", FieldType::String, 40},
    {98, "MEDIDA1", FieldType::String, 40},
    {123, "MEDIDA26", FieldType::String, 40},
    {124, "NMEXAME", FieldType::String, 40},
    {125, "NMEXAME2", FieldType::String, 40},
    {126, "PRODUTO1", FieldType::String, 50},
    {151, "PRODUTO26", FieldType::String, 50},
    {152, "NMNIASNUTR", FieldType::String, 50},
    {153, "NMPACIENTE", FieldType::String, 80},
    {154, "CDTIPOLAUDO1", FieldType::String, 3},
    {155, "DSLAUDPACI1", FieldType::Blob, 0},
    {156, "CDTIPOLAUDO2", FieldType::String, 3},
    {164, "CDTIPOLAUDO6", FieldType::String, 3},
    {165, "DSLAUDPACI6", FieldType::Blob, 0},
    {166, "CDTIPOLAUDO11", FieldType::String, 3},
    {167, "DSLAUDPACI11", FieldType::Blob, 0},
    {168, "CDTBMETOAVAL01", FieldType::String, 2},
    {169, "CDSEQUAVAL01", FieldType::String, 2},
    {170, "DSRESUAVAL01", FieldType::String, 40},
    {171, "DSCONTRESU01", FieldType::String, 100},
    {172, "CDTBMETOAVAL12", FieldType::String, 2},
    {176, "CDTBMETOAVAL13", FieldType::String, 2},
    {180, "CDTBMETOAVAL11", FieldType::String, 2},
    {183, "DSCONTRESU11", FieldType::String, 100},
    {184, "NRCRNNUTRICI", FieldType::String, 20},
    {185, "NMOPERADOR", FieldType::String, 40},
    {186, "TXHABIALIM", FieldType::Blob, 0},
    {187, "TXINTOALIM", FieldType::Blob, 0},
    {188, "DTCONSPACI", FieldType::DateTime, 0},
    {189, "PESOMETRO", FieldType::String, 32},
};

TEST(ReportRecordLayout, HasTheFieldsOfTheStoredLayoutsInTheirPositions)
{
    const ntr::FieldDefs defs = reportRecordFieldDefs();
    // Must be fatal: the loop below reads up to index 188, which a shorter list would not have.
    ASSERT_EQ(defs.size(), 189);
    for (const LayoutEntry &entry : boundaries) {
        SCOPED_TRACE(entry.name);
        // Positions count from one and the list from zero, so PESOMETRO at position 189 is read at
        // index 188.
        const ntr::FieldDef &def = defs.at(entry.position - 1);
        EXPECT_EQ(def.name, QLatin1String(entry.name));
        EXPECT_EQ(def.type, entry.type);
        if (entry.type == FieldType::String) {
            EXPECT_EQ(def.size, entry.size);
        }
    }

    // A set drops duplicates, so a repeated name makes it smaller than the list. This also covers
    // the members inside a family, which the table of boundaries does not name.
    QSet<QString> names;
    for (const ntr::FieldDef &def : defs)
        names.insert(def.name);
    EXPECT_EQ(names.size(), defs.size()) << "field names repeat";
}

/** The record fields a band of a stored layout reads: its elements' and its print conditions'. */
QStringList recordFieldsRead(const ntr::ReportBand &band)
{
    // A print condition may name several fields separated by commas, while an element's own field
    // is taken whole. Skipping empty parts lets an empty condition add nothing. Blanks around a
    // name survive here and are trimmed by the caller.
    QStringList fields = band.printWhen.field.split(u',', Qt::SkipEmptyParts);
    for (const ntr::ReportElement &element : band.elements) {
        if (!element.field.isEmpty())
            fields.append(element.field);
        fields += element.printWhen.field.split(u',', Qt::SkipEmptyParts);
    }
    return fields;
}

TEST(ReportRecordLayout, EveryFieldTheStoredLayoutsReadIsInTheRecord)
{
    // Names are folded to upper case on both sides, so a layout may spell a field in any letter
    // case.
    QSet<QString> record;
    for (const ntr::FieldDef &def : reportRecordFieldDefs())
        record.insert(def.name.toUpper());
    const QDir reports(qEnvironmentVariable("NTR_SOURCE_DIR") + QStringLiteral("/reports"));
    const QStringList files = reports.entryList({QStringLiteral("NTR600*.json")}, QDir::Files);
    // Without this check a wrong or unset directory would give no files, the loop would not run
    // and the test would pass having compared nothing.
    ASSERT_FALSE(files.isEmpty()) << reports.path().toStdString();
    for (const QString &file : files) {
        const ntr::ReportLayout layout = ntr::loadLayout(reports.filePath(file));
        int read = 0;
        for (const ntr::ReportBand &band : layout.bands) {
            // A sub-detail reads the rows of its own query, not the record.
            if (band.kind == ntr::BandKind::SubDetail)
                continue;
            for (const QString &field : recordFieldsRead(band)) {
                ++read;
                EXPECT_TRUE(record.contains(field.trimmed().toUpper()))
                    << file.toStdString() << " reads " << field.toStdString();
            }
        }
        // Guards against a layout that loads but yields no field names, which would otherwise pass
        // unnoticed.
        EXPECT_GT(read, 0) << file.toStdString() << " reads no record field";
    }
}

TEST(ReportRecordLayout, DisplayWidthsOnlyOnReportTypesAndTheFirstReportText)
{
    // Collecting the non-zero widths and comparing whole maps works both ways: a listed field that
    // lost its width fails, and so does an unlisted field that gained one.
    QMap<QString, int> widths;
    for (const ntr::FieldDef &def : reportRecordFieldDefs()) {
        if (def.displayWidth != 0)
            widths.insert(def.name, def.displayWidth);
    }
    const QMap<QString, int> expected{
        {QStringLiteral("CDTIPOLAUDO1"), 3},  {QStringLiteral("CDTIPOLAUDO2"), 3},
        {QStringLiteral("CDTIPOLAUDO3"), 3},  {QStringLiteral("CDTIPOLAUDO4"), 3},
        {QStringLiteral("CDTIPOLAUDO5"), 3},  {QStringLiteral("CDTIPOLAUDO6"), 3},
        {QStringLiteral("CDTIPOLAUDO11"), 3}, {QStringLiteral("DSLAUDPACI1"), 10},
    };
    EXPECT_EQ(widths, expected);
}

TEST(ReportRecordLayout, CreatesAnOpenEmptySetThatCutsTextsToTheFieldSize)
{
    ntr::ClientDataSet cdsRelat(QStringLiteral("cdsRelat"));
    createReportRecordSet(cdsRelat);
    EXPECT_TRUE(cdsRelat.active());
    EXPECT_TRUE(cdsRelat.isEmpty());
    EXPECT_EQ(cdsRelat.fieldCount(), 189);

    cdsRelat.insert();
    // Sixty characters go into a field of fifty. The letter takes two bytes in UTF-8, so the
    // expected result also shows that the limit counts characters and not bytes.
    cdsRelat.fieldByName(u"PRODUTO1").setAsString(QString(60, u'á'));
    cdsRelat.post();
    EXPECT_EQ(cdsRelat.fieldByName(u"PRODUTO1").asString(), QString(50, u'á'));
    // A field that was not written stays null after the post, which is not the same as an empty
    // text.
    EXPECT_TRUE(cdsRelat.fieldByName(u"SERVICO21").isNull());
}

} // namespace
} // namespace ntr60000
