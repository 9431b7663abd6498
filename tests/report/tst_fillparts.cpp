/*
 * Tests the small parts a report is filled with, without laying out a page. They cover how a value
 * becomes printed text, how shaped lines are kept between a counting and a building pass, which
 * source answers for a field name, and how far a row grows. ShapedTexts and ValueScope carry state
 * from call to call, so their tests are sequences in which each expectation depends on the calls
 * before it.
 */
#include "platform/core/wireformat.h"
#include "platform/data/clientdataset.h"
#include "platform/report/fieldtext.h"
#include "platform/report/rowgrowth.h"
#include "platform/report/shapedtexts.h"
#include "platform/report/valuescope.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

using namespace ntr;
using namespace Qt::StringLiterals;

namespace {

// One conversion: fieldText(value, format) has to give printed. An empty format stands for a field
// without a pattern, an empty printed for a blank; what only labels a failure.
struct FieldTextCase
{
    const char *what;
    QVariant value;
    QString format;
    QString printed;
};

class FieldTextCases : public ::testing::TestWithParam<FieldTextCase>
{
};

TEST_P(FieldTextCases, PrintsAsTheSheetShowsIt)
{
    EXPECT_EQ(fieldText(GetParam().value, GetParam().format), GetParam().printed)
        << GetParam().what;
}

// The expected texts use a decimal comma and a dot for thousands, whichever way the input was
// written. The first case also fixes rounding: 1000.25 lies halfway between two one-decimal values
// and must go up to 1.000,3, where rounding to even would give 1.000,2.
INSTANTIATE_TEST_SUITE_P(
    FieldText,
    FieldTextCases,
    ::testing::Values(
        FieldTextCase{"regional number text with a pattern", u"1000,25"_s, u"#,##0.0"_s,
                      u"1.000,3"_s},
        FieldTextCase{"C number text with a pattern", u"98.04"_s, u"#,##0.0"_s, u"98,0"_s},
        FieldTextCase{"text that is no number stays", u"ausente"_s, u"#,##0.0"_s, u"ausente"_s},
        FieldTextCase{"float without a pattern", 22.5, QString(), u"22,5"_s},
        FieldTextCase{"integer with a pattern", 7, u"0.00"_s, u"7,00"_s},
        FieldTextCase{"date without a format", QDate(1960, 3, 15), QString(), u"15/03/1960"_s},
        FieldTextCase{"ISO date-time text with a format", u"2026-01-22T10:15:00"_s, u"dd/MM/yyyy"_s,
                      u"22/01/2026"_s},
        FieldTextCase{"the zero date-time is blank", zeroDateTime(), u"dd/MM/yyyy"_s, QString()},
        FieldTextCase{"bytes as UTF-8", QByteArray("Pão francês"), QString(), u"Pão francês"_s},
        FieldTextCase{"null", QVariant(), u"#,##0.0"_s, QString()}));

// Zero is a value, both as the number 0 and as the byte text "0", and must print. A line break
// counts as space, so the bytes " \n" are blank.
TEST(FieldText, BlankIsNullOrSpacesOnly)
{
    for (const QVariant &blank : {QVariant(), QVariant(u"  "_s), QVariant(QByteArray(" \n"))})
        EXPECT_TRUE(isBlankValue(blank)) << blank.toString().toStdString();
    for (const QVariant &value : {QVariant(0), QVariant(u" x"_s), QVariant(QByteArray("0"))})
        EXPECT_FALSE(isBlankValue(value)) << value.toString().toStdString();
}

// The counting pass records how often each text is asked for, and the building pass uses those
// requests up. Here the line is counted twice and the wrap once, so two entries are held; the
// first built line leaves both, the second releases the line, and the wrap releases the last one.
TEST(ShapedTexts, KeepsWhatTheCountingPassShapedUntilTheBuildingPassHasAskedAsOften)
{
    FontTable fonts;
    const int font = fonts.indexOf(FontSpec());
    ShapedTexts shaped(fonts);
    shaped.setCounting(true);
    const ShapedLine counted = shaped.line(font, u"Frequência alimentar"_s);
    shaped.line(font, u"Frequência alimentar"_s);
    shaped.wrap(font, u"Frequência alimentar"_s, 20);
    EXPECT_EQ(shaped.heldCount(), 2) << "a line and a wrap of the same text are two texts";

    shaped.setCounting(false);
    const ShapedLine built = shaped.line(font, u"Frequência alimentar"_s);
    EXPECT_EQ(built.text, counted.text);
    EXPECT_DOUBLE_EQ(built.width, counted.width);
    EXPECT_EQ(shaped.heldCount(), 2) << "asked twice while counting, once so far";
    shaped.line(font, u"Frequência alimentar"_s);
    shaped.wrap(font, u"Frequência alimentar"_s, 20);
    EXPECT_EQ(shaped.heldCount(), 0);

    // Shaped first by the building pass: kept, as the page header repeats it on every page.
    shaped.line(font, u"Página"_s);
    // No count exists for a text first met while building, so asking again uses nothing up. It
    // stays until clear().
    shaped.line(font, u"Página"_s);
    EXPECT_EQ(shaped.heldCount(), 1);
    shaped.clear();
    EXPECT_EQ(shaped.heldCount(), 0);
}

// Shapes the same text directly and through ShapedTexts, then compares the results down to the
// glyph runs. The accents, the punctuation and the second, bold font give the comparison more than
// plain letters in one face.
TEST(ShapedTexts, WhatIsHeldBetweenThePassesComesBackAsShaped)
{
    FontTable fonts;
    const int font = fonts.indexOf(FontSpec());
    const int bold = fonts.indexOf([] {
        FontSpec spec;
        spec.bold = true;
        spec.pointSize = 13;
        return spec;
    }());
    const QString text = u"Avaliação: ingestão hídrica insuficiente; açúcar e óleo em excesso. "
                         u"Orientação sobre fibras, cálcio e ferro."_s;
    // A negative width marks the case that goes through line() instead of wrap(); it is never
    // passed on as a width.
    for (const auto &[fontIndex, width] : {std::pair{font, 30.0}, {bold, 55.5}, {font, -1.0}}) {
        SCOPED_TRACE(width);
        const FontTable::Entry &entry = fonts.at(fontIndex);
        const QList<ShapedLine> direct
            = width < 0 ? QList<ShapedLine>{fonts.shaper().line(entry.font, text)}
                        : fonts.shaper().wrap(entry.font, text, width);
        // A fresh object per case, so that the only text held is the one just counted. The request
        // after setCounting(false) is then answered from what the counting pass left.
        ShapedTexts shaped(fonts);
        shaped.setCounting(true);
        if (width < 0)
            shaped.line(fontIndex, text);
        else
            shaped.wrap(fontIndex, text, width);
        shaped.setCounting(false);
        const QList<ShapedLine> held = width < 0 ? QList<ShapedLine>{shaped.line(fontIndex, text)}
                                                 : shaped.wrap(fontIndex, text, width);
        // Both size checks are fatal because the loops below index the two lists side by side. The
        // second also keeps an empty result from passing without a comparison.
        ASSERT_EQ(held.size(), direct.size());
        ASSERT_GT(held.size(), 0);
        for (qsizetype i = 0; i < held.size(); ++i) {
            EXPECT_EQ(held[i].text, direct[i].text);
            // Compared exactly, not within a tolerance: holding a line must not cost it any
            // precision, or the building pass would place text differently from the counting pass.
            EXPECT_EQ(held[i].width, direct[i].width);
            ASSERT_EQ(held[i].glyphs.size(), direct[i].glyphs.size());
            for (qsizetype r = 0; r < held[i].glyphs.size(); ++r) {
                const QGlyphRun &a = held[i].glyphs[r];
                const QGlyphRun &b = direct[i].glyphs[r];
                EXPECT_EQ(a.glyphIndexes(), b.glyphIndexes());
                EXPECT_EQ(a.positions(), b.positions());
                EXPECT_EQ(a.rawFont(), b.rawFont());
                EXPECT_EQ(a.flags(), b.flags());
                EXPECT_EQ(a.boundingRect(), b.boundingRect());
            }
        }
    }
}

TEST(ShapedTexts, WhatTheBuildingPassShapesAfterCountingStaysBounded)
{
    FontTable fonts;
    const int font = fonts.indexOf(FontSpec());
    ShapedTexts shaped(fonts);
    shaped.setCounting(true);
    // Switching at once leaves the building pass with no counts at all, so none of the texts below
    // can be released by being asked for often enough. Only a limit on what is held can keep the
    // number under 400.
    shaped.setCounting(false);
    // Texts of some 40 kB shaped each, one per page as page numbers are: the oldest leave.
    const QString body = QString(u"Paciente em acompanhamento nutricional. "_s).repeated(50);
    constexpr int pages = 400;
    for (int page = 1; page <= pages; ++page)
        shaped.line(font, u"Página %1 de 400 "_s.arg(page) + body);
    EXPECT_GT(shaped.heldCount(), 0);
    EXPECT_LT(shaped.heldCount(), pages);
    const QString last = u"Página 400 de 400 "_s + body;
    const qsizetype held = shaped.heldCount();
    // Asking for a text that is still held must not add an entry.
    shaped.line(font, last);
    EXPECT_EQ(shaped.heldCount(), held) << "the latest page's text is still held";
}

// Looks one name up through three layers: the band's row, then the query row, then the data set's
// record. A layer without the column passes the question on, which is why CDPACIENTE still comes
// from the record while both rows are set.
TEST(ValueScope, AQueryRowComesBeforeTheRecord)
{
    ClientDataSet records;
    records.addFieldDef(FieldDef::text(u"NMPACIENTE"_s, 80));
    records.addFieldDef(FieldDef::text(u"CDPACIENTE"_s, 12));
    records.createDataSet();
    ValueScope scope(&records);
    // The field is defined but has no record to read, so the result is present and holds an
    // invalid QVariant. A name that no layer knows gives std::nullopt instead, as DSPESO does
    // below.
    EXPECT_FALSE(scope.value(u"NMPACIENTE"_s)->isValid()) << "no record yet";

    records.append();
    records.fieldByName(u"NMPACIENTE").setAsString(u"Ana"_s);
    records.fieldByName(u"CDPACIENTE").setAsString(u"000000000001"_s);
    records.post();
    QueryRows rows;
    rows.columns = {u"nmpaciente"_s, u"NMEXAME"_s};
    rows.rows = {{u"Bruno"_s, u"Glicose"_s}, {u"Carla"_s, u"Ureia"_s}};
    // Row indexes start at 0, so 1 picks Carla. The column is spelled nmpaciente and still matches
    // NMPACIENTE: case does not count.
    scope.setRow(&rows, 1);
    EXPECT_EQ(scope.value(u"NMPACIENTE"_s), QVariant(u"Carla"_s));
    EXPECT_EQ(scope.value(u"NMEXAME"_s), QVariant(u"Ureia"_s));
    EXPECT_EQ(scope.value(u"CDPACIENTE"_s), QVariant(u"000000000001"_s));
    EXPECT_EQ(scope.value(u"DSPESO"_s), std::nullopt);

    // A band's own query row comes first of all, while that band is laid out.
    QueryRows period;
    period.columns = {u"DTINICIAL"_s, u"NMPACIENTE"_s};
    period.rows = {{QDate(2024, 1, 1), u"Daniela"_s}};
    scope.setBandRow(&period, 0);
    EXPECT_EQ(scope.value(u"NMPACIENTE"_s), QVariant(u"Daniela"_s));
    EXPECT_EQ(scope.value(u"NMEXAME"_s), QVariant(u"Ureia"_s));
    EXPECT_EQ(scope.value(u"CDPACIENTE"_s), QVariant(u"000000000001"_s));
    scope.setBandRow(nullptr, 0);
    EXPECT_EQ(scope.value(u"DTINICIAL"_s), std::nullopt);

    scope.setRow(nullptr, 0);
    EXPECT_EQ(scope.value(u"NMPACIENTE"_s), QVariant(u"Ana"_s));
    EXPECT_EQ(scope.value(u"NMEXAME"_s), std::nullopt);
    EXPECT_EQ(ValueScope(nullptr).value(u"NMPACIENTE"_s), std::nullopt);
}

// Uses one FieldRef again and again while the rows behind the scope change. Whatever a FieldRef
// remembers of an earlier lookup must not outlive a change of the columns or of the layer that
// answers.
TEST(ValueScope, AFieldAskedAgainFollowsTheRowsItIsAskedIn)
{
    ClientDataSet records;
    records.addFieldDef(FieldDef::text(u"NMPACIENTE"_s, 80));
    records.createDataSet();
    records.append();
    records.fieldByName(u"NMPACIENTE").setAsString(u"Ana"_s);
    records.post();
    ValueScope scope(&records);
    FieldRef name(u"nmPaciente"_s);
    EXPECT_EQ(scope.value(name), QVariant(u"Ana"_s));

    QueryRows exams;
    exams.columns = {u"NMEXAME"_s, u"NMPACIENTE"_s};
    exams.rows = {{u"Glicose"_s, u"Bruno"_s}};
    scope.setRow(&exams, 0);
    EXPECT_EQ(scope.value(name), QVariant(u"Bruno"_s));

    // Other rows at the same address, their columns in another order.
    exams.columns = {u"NMPACIENTE"_s, u"NMEXAME"_s};
    exams.rows = {{u"Carla"_s, u"Ureia"_s}};
    EXPECT_EQ(scope.value(name), QVariant(u"Carla"_s));
    // The list and its length stay the same here and only the name differs, so neither could
    // reveal the change. With NMPACIENTE gone from the row, the record's Ana answers again.
    exams.columns[0] = u"CDEXAME"_s;
    EXPECT_EQ(scope.value(name), QVariant(u"Ana"_s)) << "the column renamed in place";

    QueryRows period;
    period.columns = {u"NMPACIENTE"_s};
    period.rows = {{u"Daniela"_s}};
    scope.setBandRow(&period, 0);
    EXPECT_EQ(scope.value(name), QVariant(u"Daniela"_s));
    scope.setBandRow(nullptr, 0);
    scope.setRow(nullptr, 0);
    EXPECT_EQ(scope.value(name), QVariant(u"Ana"_s));
    FieldRef missing(u"DSPESO"_s);
    EXPECT_EQ(scope.value(missing), std::nullopt);
    // Asked twice because a failed lookup must leave the reference fit for another one.
    EXPECT_EQ(scope.value(missing), std::nullopt);
}

// Growth is kept per position, and the largest request wins whatever the order: 2, 3.5 and 1 at
// about 4 give 3.5. Positions a few thousandths apart are the same row, so 4.004 adds to 4 and
// 3.995 reads it, while 4.5 is a row that has not grown.
TEST(RowGrowth, CellsOfOneRowGrowByTheTallest)
{
    RowGrowth growth;
    EXPECT_FALSE(growth.any());
    growth.grow(4, 0.005);
    EXPECT_FALSE(growth.any()) << "less than a hundredth of a mm is no growth";
    growth.grow(4, 2);
    growth.grow(4.004, 3.5);
    growth.grow(4, 1);
    growth.grow(9, 1.5);
    EXPECT_TRUE(growth.any());
    EXPECT_DOUBLE_EQ(growth.at(4), 3.5);
    EXPECT_DOUBLE_EQ(growth.at(3.995), 3.5);
    EXPECT_DOUBLE_EQ(growth.at(9), 1.5);
    EXPECT_DOUBLE_EQ(growth.at(4.5), 0);
}

} // namespace
