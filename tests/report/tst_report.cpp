/*
 * Exercises the report engine end to end: layouts are built in code or loaded from JSON, filled
 * from an in-memory dataset and SQLite queries, and the resulting pages are checked as text runs
 * with positions in millimetres. The filler tests share small builders for elements, bands,
 * records and a three-band layout, which they then change by band index. The output tests send
 * pages on to PDF, CSV, JSON, an image or the preview window and read the result back with
 * independent means such as QPdfDocument. The query tests need an open SQLite connection, removed
 * by name only after its handles are gone. The stored-layout tests find their JSON under the
 * directory named by NTR_SOURCE_DIR.
 */
#include "database/schema.h"
#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/report/layoutfile.h"
#include "platform/report/layoutquery.h"
#include "platform/report/reportfiller.h"
#include "platform/report/reportoutputs.h"
#include "platform/report/reportpreview.h"
#include "tests/support/pdftools.h"
#include "tests/support/printers.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QColorSpace>
#include <QColorTransform>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ntr;
using ntr::test::preflightA1b;
using ntr::test::qpdfAccepts;
using ntr::test::ToolReport;
using ::testing::HasSubstr;
using namespace Qt::StringLiterals;

namespace {

// Builds an element whose one string serves either as fixed text or as a field name. A label's
// string is text; a memo's is text only if it holds a space, so "DSLAUDPACI1" becomes the memo's
// field while "duas palavras" would be printed as it stands. For the other kinds it is the field
// name, so a one-word memo text can't be made with this helper.
ReportElement element(ElementKind kind, QRectF geometry, QString textOrField = QString())
{
    ReportElement e;
    e.kind = kind;
    e.geometry = geometry;
    if (kind == ElementKind::Label || (kind == ElementKind::Memo && textOrField.contains(u' ')))
        e.text = textOrField;
    else
        e.field = textOrField;
    return e;
}

// Takes the element list by value and moves it into the band, so a test can go on using the
// elements it passed in. Stretch is off unless asked for; tests whose memo has to grow or run over
// pages pass true.
ReportBand band(BandKind kind, double height, QList<ReportElement> elements, bool stretch = false)
{
    ReportBand b;
    b.kind = kind;
    b.height = height;
    b.stretch = stretch;
    b.elements = std::move(elements);
    return b;
}

/** Records with a name, a long text and an optional note, one row per name. */
struct Records
{
    // The dataset is a member, and tests hand its address to the filler, so a Records object has
    // to outlive the fill that reads it.
    ClientDataSet set{QStringLiteral("cdsRelat")};

    Records()
    {
        // The order of this list is the column order, which the CSV test spells out in its
        // expected header line. The sizes matter too: a name longer than 80 characters or a note
        // longer than 40 would not fit its field.
        for (const auto &[name, type, size] : {std::tuple{"NMPACIENTE", FieldType::String, 80},
                                               {"DSLAUDPACI1", FieldType::Blob, 0},
                                               {"DSOBS", FieldType::String, 40},
                                               {"IMC", FieldType::Float, 0}}) {
            FieldDef def;
            def.name = QString::fromLatin1(name);
            def.type = type;
            def.size = size;
            set.addFieldDef(def);
        }
        // The field definitions come first, then the dataset is created from them, and only then
        // can rows be appended. The datasets built by hand in other tests follow the same order.
        set.createDataSet();
    }

    // Appends and posts one record. What is left out stays null instead of becoming an empty
    // string, and the JSON read-back and the print conditions tell their cases apart by that.
    void add(const QString &name,
             const QString &text = QString(),
             const QVariant &note = {},
             const QVariant &imc = {})
    {
        set.append();
        set.fieldByName(u"NMPACIENTE").setAsString(name);
        // Tests for null, not for empty: a default QString() leaves the blob untouched, while a
        // non-null string is written as UTF-8 bytes.
        if (!text.isNull())
            set.fieldByName(u"DSLAUDPACI1").setAsBytes(text.toUtf8());
        set.fieldByName(u"DSOBS").setValue(note);
        set.fieldByName(u"IMC").setValue(imc);
        set.post();
    }
};

// The common starting layout: band 0 is an 8 mm page header with the patient's name, band 1 a
// stretching detail with the memo, band 2 a 6 mm page footer with the page number. Tests replace
// or insert bands by these indexes and compute the room for the body as the content height minus 8
// and 6, so a change of order or height here has to be carried into them.
ReportLayout pagedLayout()
{
    ReportLayout layout;
    layout.code = QStringLiteral("TST1");
    layout.title = QStringLiteral("Teste");
    // Has neither text nor field: what it prints comes from its system kind, set on the next line.
    ReportElement pages = element(ElementKind::SystemData, QRectF(100, 0, 80, 5));
    pages.system = SystemDataKind::PageNofM;
    layout.bands = {
        band(BandKind::PageHeader, 8,
             {element(ElementKind::DataField, QRectF(0, 0, 100, 5), QStringLiteral("NMPACIENTE"))}),
        band(BandKind::Detail, 10,
             {element(ElementKind::Memo, QRectF(0, 0, 180, 5), QStringLiteral("DSLAUDPACI1"))},
             true),
        band(BandKind::PageFooter, 6, {pages})};
    return layout;
}

// Keeps the order in which the page stores its runs. Several tests compare the whole list or pick
// a run by position, so the order is part of what they check.
QStringList texts(const FilledPage &page)
{
    QStringList list;
    for (const TextRun &run : page.texts)
        list.append(run.text);
    return list;
}

// Numbers the words so that a lost, repeated or swapped one shows up in a comparison: longText(3)
// gives "palavra0 palavra1 palavra2". The shared prefix also lets tests tell memo lines from
// headings, names and page numbers.
QString longText(int words)
{
    QStringList list;
    for (int i = 0; i < words; ++i)
        list.append(QStringLiteral("palavra%1").arg(i));
    return list.join(u' ');
}

} // namespace

// Fills one record with 3000 numbered words, gathers the words back from the memo's runs over all
// pages and compares them with the source. Then it checks that each page has its header, its
// footer and no memo line running into the footer.
TEST(ReportFiller, MemoLongerThanAPageContinuesWithNoWordLost)
{
    Records records;
    const QString text = longText(3000);
    records.add(QStringLiteral("Maria da Silva"), text);
    FillResult result;
    const FilledPages pages = fillReport(pagedLayout(), {&records.set}, &result);
    // More than two pages means that at least one page both continues the memo and is continued by
    // another, not just a first and a last page.
    ASSERT_GT(pages.size(), 2);
    EXPECT_EQ(result.pageCount, pages.size());

    QStringList printed;
    for (const FilledPage &page : pages) {
        for (const TextRun &run : page.texts) {
            // Runs are the memo's printed lines, so each is split back into words. Empty parts are
            // skipped because a space left at a line's end would otherwise count as a word.
            if (run.text.startsWith(QLatin1String("palavra")))
                printed.append(run.text.split(u' ', Qt::SkipEmptyParts));
        }
    }
    // Comparing the lists in order catches a word dropped at a page break as well as one printed
    // on both sides of it.
    EXPECT_EQ(printed, text.split(u' '));

    // The 6 is the height of the page footer; the body has to end above it. The 0.01 mm allowed
    // below absorbs floating-point rounding.
    const double bottom = pagedLayout().page.contentRectMm().bottom() - 6;
    for (const FilledPage &page : pages) {
        const QStringList onPage = texts(page);
        EXPECT_TRUE(onPage.contains(QStringLiteral("Maria da Silva"))) << page.number;
        // The total is part of the text, so the first page can only be right if the number of
        // pages was known when its text was settled.
        EXPECT_TRUE(
            onPage.contains(QStringLiteral("Página %1 de %2").arg(page.number).arg(pages.size())))
            << onPage.join(u'|').toStdString();
        for (const TextRun &run : page.texts) {
            if (run.text.startsWith(QLatin1String("palavra"))) {
                EXPECT_LE(run.box.bottom(), bottom + 0.01);
            }
        }
    }
}

// Builds the tightest case for a chain of headings. Of the 12 mm left, the section heading takes
// 5, leaving 7; the memo band's own heading needs 5 of these, and the memo starts at 6 mm, with 1
// mm for a line that doesn't fit. Both headings must therefore move to the second page together
// with the text.
TEST(ReportFiller, HeadingOfAMemoNeverStaysAloneAtThePageFoot)
{
    Records records;
    records.add(QStringLiteral("Maria da Silva"), longText(20));
    ReportLayout layout = pagedLayout();
    // The spacer leaves 12 mm: room for the section heading and the memo's own heading, none
    // for the memo's first line below them.
    const double body = layout.page.contentRectMm().height() - 8 - 6;
    // Replaces the stretching detail by a spacer of fixed height, so the room left at the foot
    // doesn't depend on fonts.
    layout.bands[1] = band(BandKind::Detail, body - 12,
                           {element(ElementKind::Label, QRectF(0, 0, 40, 5), QStringLiteral("x"))});
    ReportBand section
        = band(BandKind::Detail, 5,
               {element(ElementKind::Label, QRectF(0, 0, 40, 5), QStringLiteral("Laudos"))});
    section.keepWithNext = true;
    layout.bands.insert(2, section);
    // Goes in right after the section heading, since keepWithNext ties a band to the one that
    // follows it. The page footer moves on to index 4.
    layout.bands.insert(
        3, band(BandKind::Detail, 11,
                {element(ElementKind::Label, QRectF(0, 0, 40, 5), QStringLiteral("Laudo")),
                 element(ElementKind::Memo, QRectF(0, 6, 180, 5), QStringLiteral("DSLAUDPACI1"))},
                true));
    const FilledPages pages = fillReport(layout, {&records.set});
    // Exactly two pages: the spacer stays on the first, and the moved bands with their 20 words
    // fit on the second.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_FALSE(texts(pages.at(0)).contains(QStringLiteral("Laudo")));
    EXPECT_FALSE(texts(pages.at(0)).contains(QStringLiteral("Laudos")));
    const QStringList second = texts(pages.at(1));
    EXPECT_TRUE(second.contains(QStringLiteral("Laudos")));
    EXPECT_TRUE(second.contains(QStringLiteral("Laudo")));
    EXPECT_TRUE(second.join(u' ').contains(QStringLiteral("palavra0"))) << "with its text";
}

// A reader who turns the page must see which section the text there belongs to.
TEST(ReportFiller, ASectionThatContinuesOnTheNextPageRepeatsItsHeading)
{
    Records records;
    records.add(u"Ana"_s, longText(900));
    records.add(u"Bruno"_s, longText(10));
    ReportLayout layout = pagedLayout();
    ReportBand heading = band(
        BandKind::Detail, 6, {element(ElementKind::Label, QRectF(0, 0, 60, 5), u"Diagnósticos"_s)});
    heading.keepWithNext = true;
    // Makes each record's heading open a page of its own, so the first body text of a page tells
    // which kind of page it is.
    heading.startNewPage = true;
    heading.section = SectionRole::Heading;
    ReportBand closing
        = band(BandKind::Detail, 10, {element(ElementKind::Label, QRectF(0, 0, 60, 5), u"Fim"_s)});
    closing.startNewPage = true;
    closing.section = SectionRole::Closing;
    // The first insertion pushes the memo to index 2, so index 3 puts the closing band directly
    // after it and before the page footer.
    layout.bands.insert(1, heading);
    layout.bands.insert(3, closing);
    const FilledPages pages = fillReport(layout, {&records.set});

    // Ana: her heading, two or more pages where her text goes on, her closing band alone;
    // Bruno: his heading, his closing band.
    QStringList kinds;
    for (const FilledPage &page : pages) {
        const QStringList printed = texts(page);
        // Run 0 is the patient's name from the page header, so run 1 is the first text of the
        // body. value() gives an empty string if a page has no such run, which then fails the
        // comparisons below instead of reading out of range.
        const QString second = printed.value(1);
        kinds.append(second);
        if (second != u"Diagnósticos (continuação)")
            continue;
        // Below the page header, above the text that goes on.
        const TextRun &run = page.texts.at(1);
        // The page header is 8 mm high, so the repeated heading starts exactly where the body
        // does.
        EXPECT_NEAR(run.box.top(), layout.page.contentRectMm().top() + 8, 0.01);
        ASSERT_GT(page.texts.size(), 2);
        EXPECT_TRUE(page.texts.at(2).text.startsWith(u"palavra"));
        // The heading band is 6 mm high, although its label takes only 5: the memo must go on
        // below the whole band.
        EXPECT_GE(page.texts.at(2).box.top(), run.box.top() + 6 - 0.01);
    }
    // Five is the least that shows the behaviour: Ana's heading, one continued page, her closing
    // page, then Bruno's heading and closing pages.
    ASSERT_GE(kinds.size(), 5);
    EXPECT_EQ(kinds.first(), u"Diagnósticos");
    // Leaves out the first page and the last three. With six pages this looks at indexes 1 and 2,
    // the pages between Ana's heading and her closing band.
    for (const QString &middle : kinds.mid(1, kinds.size() - 4))
        EXPECT_EQ(middle, u"Diagnósticos (continuação)");
    EXPECT_EQ(kinds.mid(kinds.size() - 3), (QStringList{u"Fim"_s, u"Diagnósticos"_s, u"Fim"_s}))
        << "no heading above a closing band, and a record's sections are its own";
}

// All of a band's text fits; only its empty foot does not: that ends the page, it does not
// start a blank one.
TEST(ReportFiller, ABandsEmptyFootNeverStartsAPage)
{
    Records records;
    records.add(u"Ana"_s);
    ReportLayout layout = pagedLayout();
    const double body = layout.page.contentRectMm().height() - 8 - 6;
    layout.bands[1] = band(BandKind::Detail, body - 10,
                           {element(ElementKind::Label, QRectF(0, 0, 40, 5), u"acima"_s)});
    layout.bands.insert(2, band(BandKind::Detail, 20,
                                {element(ElementKind::Label, QRectF(0, 0, 40, 5), u"último"_s)}));
    const FilledPages pages = fillReport(layout, {&records.set});
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(texts(pages.at(0)).contains(u"último"_s));
}

// Runs the same layout with the flag off and on. After the 5 mm heading only 2 mm remain, so the 6
// mm band goes to page two in both runs; the flag decides only whether the heading stays behind or
// goes along.
TEST(ReportFiller, BandKeptWithTheNextGoesToTheNextPageWithIt)
{
    Records records;
    records.add(QStringLiteral("Maria da Silva"));
    ReportLayout layout = pagedLayout();
    // The spacer leaves 7 mm: room for the 5 mm heading, not for the 6 mm band after it.
    const double body = layout.page.contentRectMm().height() - 8 - 6;
    const auto label = [](const QString &text) {
        return element(ElementKind::Label, QRectF(0, 0, 40, 5), text);
    };
    // The bands are changed by index, so the heading lands at index 2, where the loop below
    // switches its flag.
    layout.bands[1] = band(BandKind::Detail, body - 7, {label(QStringLiteral("x"))});
    layout.bands.insert(2, band(BandKind::Detail, 5, {label(QStringLiteral("Exames"))}));
    layout.bands.insert(3, band(BandKind::Detail, 6, {label(QStringLiteral("Glicemia"))}));

    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept with the next" : "free");
        layout.bands[2].keepWithNext = keep;
        const FilledPages pages = fillReport(layout, {&records.set});
        ASSERT_EQ(pages.size(), 2);
        // One expectation for both runs: "Exames" is on the first page exactly when it isn't kept
        // with the next band.
        EXPECT_EQ(texts(pages.at(0)).contains(QStringLiteral("Exames")), !keep);
        EXPECT_TRUE(texts(pages.at(1)).contains(QStringLiteral("Glicemia")));
    }
}

// With a page break before each detail, page and record go in step. This shows that a header is
// filled from the record that its page starts with, not from the one that was current before the
// break.
TEST(ReportFiller, PageHeaderShowsTheRecordItsPageBelongsTo)
{
    Records records;
    ReportLayout layout = pagedLayout();
    layout.bands[1].startNewPage = true;
    records.add(QStringLiteral("Ana"), QStringLiteral("curto"));
    records.add(QStringLiteral("Bruno"), QStringLiteral("curto"));
    const FilledPages pages = fillReport(layout, {&records.set});
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(texts(pages[0]).contains(QStringLiteral("Ana")));
    EXPECT_TRUE(texts(pages[1]).contains(QStringLiteral("Bruno")));
    EXPECT_TRUE(texts(pages[1]).contains(QStringLiteral("Página 2 de 2")));
}

/** The page's text runs of one text, in drawing order. */
QList<TextRun> runsOf(const FilledPage &page, const QStringList &words)
{
    QList<TextRun> runs;
    for (const TextRun &run : page.texts) {
        // Compares only the first word of a run, so with the words of a text given it finds each
        // of its wrapped lines whatever word a line starts with, and also a line cut further on by
        // "…". Another element whose text begins with one of the words would be picked up as well,
        // so tests choose their labels to differ.
        if (words.contains(run.text.split(u' ').constFirst()))
            runs.append(run);
    }
    return runs;
}

// Prints a 33-character note in a cell 18 mm wide, first cut to one line, then wrapped. In the
// wrapped run it checks the text, the width and two results of the growth: the row below moves
// down, and the frame line of the neighbouring cell becomes longer.
TEST(ReportFiller, AWrappingCellPrintsWholeAndItsRowGrowsToIt)
{
    const QString note = QStringLiteral("Copo americano de requeijão light");
    Records records;
    records.add(QStringLiteral("Ana"), QString(), note);
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "wrap" : "elide");
        ReportElement cell = element(ElementKind::DataField, QRectF(0, 0, 18, 4), u"DSOBS"_s);
        cell.wrap = wrap;
        // Stands in the same row as the note but holds a short text, so its height can only change
        // because the row grows. With the left side alone framed, the page holds a single line to
        // measure.
        ReportElement framed
            = element(ElementKind::DataField, QRectF(30, 0, 40, 4), u"NMPACIENTE"_s);
        framed.frame.left = true;
        ReportLayout layout;
        layout.bands
            = {band(BandKind::Detail, 8,
                    {cell, framed, element(ElementKind::Label, QRectF(0, 4, 40, 4), u"Abaixo"_s)})};
        const FilledPage page = fillReport(layout, {&records.set}).value(0);
        const QList<TextRun> lines = runsOf(page, note.split(u' '));
        QStringList printed;
        for (const TextRun &run : lines)
            printed.append(run.text);
        // value(0) gives a default run if the label is not printed, so a lost label shows up as a
        // wrong position instead of a crash.
        const TextRun below = runsOf(page, {u"Abaixo"_s}).value(0);
        if (!wrap) {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(printed.first().endsWith(u'…')) << printed.first().toStdString();
            // Uncut rows keep their design distance: the label lies 4 mm below the cell, as in the
            // layout.
            EXPECT_NEAR(below.box.top() - lines.first().box.top(), 4, 0.01);
            continue;
        }
        ASSERT_GT(lines.size(), 2);
        // Joining the lines with single spaces gives back the note only if it was broken between
        // words and nothing was dropped.
        EXPECT_EQ(printed.join(u' '), note);
        const double cellLeft = layout.page.contentRectMm().left();
        for (const TextRun &run : lines) {
            EXPECT_GE(run.box.left(), cellLeft - 0.01);
            EXPECT_LE(run.box.right(), cellLeft + 18 + 0.01) << run.text.toStdString();
        }
        // The row below moves down by the growth, keeping the room the one-line cell had
        // below its line; the framed cell of the row grows with it.
        const double spare = 4 - lines.first().box.height();
        // Without noticeable spare room the next checks could not tell a row that keeps it from
        // one that loses it. With a line height of h and three lines, the row below must lie 3h +
        // (4 - h) = 2h + 4 below the first line, which is a growth of two lines.
        ASSERT_GT(spare, 0.1);
        EXPECT_NEAR(below.box.top() - lines.first().box.top(),
                    lines.last().box.bottom() - lines.first().box.top() + spare, 0.01);
        ASSERT_EQ(page.lines.size(), 1);
        EXPECT_NEAR(page.lines.first().line.length(),
                    lines.last().box.bottom() - lines.first().box.top() + spare, 0.01);
    }
}

// Covers the two ways in which a number can lose digits. "123.456.789,0" has 13 characters and is
// cut by its ten-character field; "12.345,0" fits the field but not the 12 mm box. Either would
// read as a different amount if printed in part, so a mark takes its place, while a text may be
// shortened with "…".
TEST(ReportFiller, ANumberThatIsNotWholeInItsBoxOrItsFieldPrintsTheOverflowMark)
{
    // A narrow box and a record field of ten characters; a name in the same box is elided.
    ClientDataSet records(u"cdsRelat"_s);
    records.addFieldDef(FieldDef::text(u"QUANTIDADE7"_s, 10));
    records.createDataSet();
    const QStringList values{u"123.456.789,0"_s, u"12.345,0"_s, u"2,5"_s, u"Copo americano"_s};
    for (const QString &value : values) {
        records.append();
        records.field(0).setAsString(value);
        records.post();
    }
    ReportLayout layout;
    layout.bands = {band(BandKind::Detail, 5,
                         {element(ElementKind::DataField, QRectF(0, 0, 12, 4), u"QUANTIDADE7"_s)})};
    // All four records fit on one page, so each one's single run appears in record order.
    const FilledPage page = fillReport(layout, {&records}).value(0);
    const QStringList printed = texts(page);
    ASSERT_EQ(printed.size(), 4);
    EXPECT_EQ(printed.at(0), u"###"_s) << "cut by its field to 123.456.78";
    EXPECT_EQ(printed.at(1), u"###"_s) << "whole, but wider than its box";
    EXPECT_EQ(printed.at(2), u"2,5"_s);
    EXPECT_TRUE(printed.at(3).endsWith(u'…')) << printed.at(3).toStdString();
}

// Rows of a table must stay as far apart when one of them wraps as when none does.
TEST(ReportFiller, AMemoGrownForMoreLinesKeepsTheRoomItsBoxHadBelowItsLine)
{
    for (const int words : {1, 40}) {
        SCOPED_TRACE(words);
        Records records;
        records.add(u"Ana"_s, longText(words));
        ReportLayout layout;
        layout.bands
            = {band(BandKind::Detail, 7,
                    {element(ElementKind::Memo, QRectF(0, 0, 180, 7), u"DSLAUDPACI1"_s)}, true),
               band(BandKind::Detail, 6,
                    {element(ElementKind::Label, QRectF(0, 0, 40, 5), u"Depois"_s)})};
        const FilledPage page = fillReport(layout, {&records.set}).value(0);
        const QList<TextRun> lines = runsOf(page, longText(words).split(u' '));
        // Makes sure that the two runs really differ: one word stays on a single line, 40 words
        // wrap.
        ASSERT_EQ(lines.size() > 1, words > 1);
        const double lineHeight = lines.first().box.height();
        ASSERT_LT(lineHeight, 7) << "one line fits the box";
        // The room left after as many whole lines as fit in the box. std::floor matters only when
        // more than one line fits, since then the remainder is smaller than the box minus one
        // line.
        const double spare = 7 - std::floor(7 / lineHeight) * lineHeight;
        const TextRun below = runsOf(page, {u"Depois"_s}).value(0);
        EXPECT_NEAR(below.box.top() - lines.last().box.bottom(), spare, 0.01);
    }
}

// Narrows the header's name to 40 mm and lets it wrap, so the page header becomes taller than its
// 8 mm. The body has to start below it on that page only; the next page, with a short name, goes
// back to the design height.
TEST(ReportFiller, APageHeaderWithAWrappedNameGrowsAndTheBodyStartsBelowIt)
{
    // Comes to 75 characters, within the 80 of NMPACIENTE, so the record itself doesn't cut the
    // name.
    const QString name = QStringLiteral("Maria ") + u"Conceição "_s.repeated(7).trimmed();
    Records records;
    records.add(name, QStringLiteral("primeira"));
    records.add(QStringLiteral("Bruno"), QStringLiteral("segunda"));
    ReportLayout layout = pagedLayout();
    layout.bands[0].elements[0].geometry.setWidth(40);
    layout.bands[0].elements[0].wrap = true;
    layout.bands[1].startNewPage = true;
    const FilledPages pages = fillReport(layout, {&records.set});
    ASSERT_EQ(pages.size(), 2);
    const QList<TextRun> header = runsOf(pages[0], {u"Maria"_s, u"Conceição"_s});
    ASSERT_GT(header.size(), 1);
    QStringList printed;
    for (const TextRun &run : header)
        printed.append(run.text);
    EXPECT_EQ(printed.join(u' '), name);
    // The header's real bottom is used here, not its 8 mm, because the name's last line ends lower
    // than that.
    EXPECT_GE(runsOf(pages[0], {u"primeira"_s}).value(0).box.top(),
              header.last().box.bottom() - 0.01);
    // The second record's page has a one-line header again.
    EXPECT_NEAR(runsOf(pages[1], {u"segunda"_s}).value(0).box.top(),
                layout.page.contentRectMm().top() + 8, 0.01);
}

// Puts two elements with opposite conditions in the same place, so exactly one of them prints for
// each record, and adds a band that depends on the same field.
TEST(ReportFiller, PrintConditionsOnElementsAndBands)
{
    Records records;
    records.add(QStringLiteral("Com nota"), QString(), QStringLiteral("observação"));
    // Three spaces count as empty for a condition, so this record gets "Nenhum registro" although
    // its field isn't null.
    records.add(QStringLiteral("Sem nota"), QString(), QStringLiteral("   "));
    ReportLayout layout;
    ReportElement note
        = element(ElementKind::DataField, QRectF(50, 0, 50, 5), QStringLiteral("DSOBS"));
    note.printWhen = {QStringLiteral("DSOBS"), PrintCondition::When::NotEmpty};
    ReportElement none
        = element(ElementKind::Label, QRectF(50, 0, 50, 5), QStringLiteral("Nenhum registro"));
    none.printWhen = {QStringLiteral("DSOBS"), PrintCondition::When::Empty};
    ReportBand detail
        = band(BandKind::Detail, 6,
               {element(ElementKind::DataField, QRectF(0, 0, 50, 5), QStringLiteral("NMPACIENTE")),
                note, none});
    ReportBand onlyWithNote = band(
        BandKind::Detail, 6,
        {element(ElementKind::Label, QRectF(0, 0, 50, 5), QStringLiteral("faixa condicional"))});
    onlyWithNote.printWhen = {QStringLiteral("DSOBS"), PrintCondition::When::NotEmpty};
    layout.bands = {detail, onlyWithNote};

    const QStringList printed = texts(fillReport(layout, {&records.set}).value(0));
    // Bands run through once per record, so the first record's conditional band comes before the
    // second record's name.
    EXPECT_EQ(printed, (QStringList{QStringLiteral("Com nota"), QStringLiteral("observação"),
                                    QStringLiteral("faixa condicional"), QStringLiteral("Sem nota"),
                                    QStringLiteral("Nenhum registro")}));
}

// A table of fixed rows with a few filled must not leave the rest of its height empty.
TEST(ReportFiller, RowsLeftOutWholeByTheirConditionsGiveTheirRoomBack)
{
    Records records;
    records.add(QStringLiteral("Só a primeira"), QString(), QVariant(), QVariant());
    records.add(QStringLiteral("Com a terceira"), QString(), QVariant(), 24.5);
    ReportLayout layout;
    ReportElement second
        = element(ElementKind::DataField, QRectF(0, 6, 50, 5), QStringLiteral("DSOBS"));
    second.printWhen = {QStringLiteral("DSOBS"), PrintCondition::When::NotEmpty};
    ReportElement third = element(ElementKind::DataField, QRectF(0, 12, 50, 5), u"IMC"_s);
    third.printWhen = {QStringLiteral("IMC"), PrintCondition::When::NotEmpty};
    ReportElement thirdLabel = element(ElementKind::Label, QRectF(60, 12, 30, 5), u"IMC"_s);
    // The label gets the condition of the value beside it. Otherwise it would keep printing, and
    // the row could not be given back.
    thirdLabel.printWhen = third.printWhen;
    ReportElement always = element(ElementKind::Label, QRectF(100, 12, 30, 5), u"sempre"_s);
    layout.bands = {
        band(BandKind::Detail, 20,
             {element(ElementKind::DataField, QRectF(0, 0, 50, 5), u"NMPACIENTE"_s), second, third,
              thirdLabel}),
        band(BandKind::Detail, 6, {element(ElementKind::Label, QRectF(0, 0, 50, 5), u"Depois"_s)}),
        band(BandKind::Detail, 20,
             {element(ElementKind::Label, QRectF(0, 6, 50, 5), u"vaga"_s), always})};
    // The "vaga" label is created inside the list above, so its condition is set afterwards
    // through the band.
    layout.bands[2].elements[0].printWhen = second.printWhen;
    const FilledPage page = fillReport(layout, {&records.set}).value(0);
    const double top = layout.page.contentRectMm().top();
    // Positions are measured from the top of the content area, and a negative y means that the
    // text must not appear. The sums follow the bands: 20 - 11 = 9 for the first, 6 for the
    // second, so the third starts at 15 and is 20 - 6 = 14 high, which puts the second record at
    // 29. Its first band is 14 high as well, hence "Depois" at 29 + 14.
    struct Expected
    {
        const char *text;
        double y;
    };
    // First record: rows 2 and 3 left out, the band shrinks by 6 + 5 and keeps its 3 mm margin;
    // in the last band the empty row gives 6 mm back, the row that always prints moves up.
    // Second record: row 2 left out, row 3 moves up into its place.
    for (const Expected &e :
         {Expected{"Só a primeira", 0}, Expected{"Depois", 9}, Expected{"vaga", -1},
          Expected{"sempre", 15 + 6}, Expected{"Com a terceira", 29}, Expected{"24,5", 29 + 6},
          Expected{"Depois", 29 + 14}}) {
        // Collects all places of a text, because "Depois" prints once per record; it is enough
        // that one of them is the expected place.
        QList<double> ys;
        for (const TextRun &run : page.texts) {
            if (run.text == QString::fromUtf8(e.text))
                ys.append(run.box.top() - top);
        }
        if (e.y < 0) {
            EXPECT_TRUE(ys.isEmpty()) << e.text;
            continue;
        }
        EXPECT_TRUE(
            std::any_of(ys.begin(), ys.end(), [&](double y) { return std::abs(y - e.y) < 0.01; }))
            << e.text << " at " << e.y << ", printed at " << ::testing::PrintToString(ys);
    }
}

// The layout asks for a field the dataset doesn't have. The fill must still succeed, print nothing
// for that element and name the field in a warning.
TEST(ReportFiller, MissingFieldsPrintBlankAndAreReported)
{
    Records records;
    records.add(QStringLiteral("Ana"), QString(), {}, 24.75);
    ReportLayout layout;
    ReportElement imc = element(ElementKind::DataField, QRectF(0, 0, 30, 5), QStringLiteral("IMC"));
    // One decimal and a decimal comma: 24.75 is printed as "24,8".
    imc.format = QStringLiteral("#,##0.0");
    layout.bands = {band(
        BandKind::Detail, 6,
        {imc, element(ElementKind::DataField, QRectF(40, 0, 30, 5), QStringLiteral("SERVICO21"))})};
    FillResult result;
    const QStringList printed = texts(fillReport(layout, {&records.set}, &result).value(0));
    // The list has a single entry, so the unknown field doesn't even leave an empty run on the
    // page.
    EXPECT_EQ(printed, QStringList{QStringLiteral("24,8")});
    ASSERT_EQ(result.warnings.size(), 1);
    EXPECT_THAT(result.warnings.first().toStdString(), HasSubstr("SERVICO21"));
}

// Layout queries ------------------------------------------------------------------------

class LayoutQueries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The connection is registered under a name of its own, apart from the ones other tests
        // use, so that they can't replace each other's database.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_report"));
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(m_db.open());
        QSqlQuery q(m_db);
        ASSERT_TRUE(q.exec(
            QStringLiteral("CREATE TABLE EXAME (CDEXAME TEXT, NMEXAME TEXT, DTEXAME TEXT)")));
        for (const char *row : {"('001','Glicemia','2026-03-05T10:00:00.000')",
                                "('002','Colesterol','2026-03-06T10:00:00.000')",
                                "('003','Ureia','2026-03-07T10:00:00.000')",
                                "('004','Sódio','2026-04-01T10:00:00.000')"})
            ASSERT_TRUE(
                q.exec(QStringLiteral("INSERT INTO EXAME VALUES ") + QString::fromUtf8(row)));
    }
    // The order is needed by Qt: the connection is closed and the member handle reset before
    // removeDatabase, because Qt warns that a connection is still in use if a QSqlDatabase object
    // refers to it at removal.
    void TearDown() override
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tst_report"));
    }

    // Runs one statement through the layout query code and returns the exam names in row order.
    // The callback supplies the parameter values, and nullptr means that no one sets any.
    QStringList
    names(const QString &sql, const BeforeGetQueryParams &before, QStringList *warnings = nullptr)
    {
        QStringList w;
        // The warnings go to a local list first, since the call needs somewhere to put them even
        // when the test didn't ask for them.
        const QueryRows rows = runLayoutQuery(m_db, {QStringLiteral("qry"), sql}, before, w);
        if (warnings)
            *warnings = w;
        QStringList list;
        for (const QVariantList &row : rows.rows)
            list.append(row.at(rows.columnIndex(QStringLiteral("nmexame"))).toString());
        return list;
    }

    QSqlDatabase m_db;
};

// The same parameter is used as a single value, compared with 'T' for "all", and as a list inside
// IN. Each value is first run against the table, then bound separately to look at the statement
// text itself.
TEST_F(LayoutQueries, CodeListsBindOneValuePerCode)
{
    const QString sql = QStringLiteral("SELECT NMEXAME FROM EXAME WHERE (:P_CDEXAME = 'T' OR "
                                       "CDEXAME IN (:P_CDEXAME)) ORDER BY CDEXAME");
    struct Case
    {
        const char *value;
        QStringList expected;
    };
    // A list separated by commas selects several exams, an empty one none, and "T" all of them
    // through the first half of the condition. The last value holds quotes and SQL, yet has to be
    // treated as a code that no exam has, so it returns no rows.
    const Case cases[] = {
        {"002", {QStringLiteral("Colesterol")}},
        {"001,003,004",
         {QStringLiteral("Glicemia"), QStringLiteral("Ureia"), QStringLiteral("Sódio")}},
        {"", {}},
        {"T",
         {QStringLiteral("Glicemia"), QStringLiteral("Colesterol"), QStringLiteral("Ureia"),
          QStringLiteral("Sódio")}},
        {"001') OR ('1'='1", {}},
    };
    for (const Case &c : cases) {
        const QString value = QString::fromUtf8(c.value);
        auto before = [&](TParams &params, bool &) {
            params.ParamByName(QStringLiteral("P_CDEXAME")).setAsString(value);
        };
        EXPECT_EQ(names(sql, before), c.expected) << c.value;

        TParams params = statementParams(sql);
        // The parameter appears twice in the statement, but setting it once is enough.
        params.at(0).setAsString(value);
        const BoundStatement bound = bindStatement(sql, params);
        // The codes must reach the database as bound values and not as part of the statement; for
        // "001,003,004" the text looked for is "001". The empty value is left out because any
        // string contains it, and "T" because the statement has that letter itself.
        if (!value.isEmpty() && value != QLatin1String("T")) {
            EXPECT_FALSE(bound.sql.contains(value.section(u',', 0, 0))) << bound.sql.toStdString();
        }
        // One bound value per placeholder: a difference here would shift the values that follow to
        // the wrong places.
        EXPECT_EQ(bound.sql.count(u'?'), bound.values.size());
        EXPECT_TRUE(bound.unbound.isEmpty());
    }
}

// Shows what counts as a parameter. Names in a comment or inside quotes don't, and :P_CDEXAME and
// :p_cdexame are one parameter, listed where it first appears.
TEST_F(LayoutQueries, ParametersComeInStatementOrderAndDatesBindAsDateTimes)
{
    const QString sql = QStringLiteral(
        "SELECT NMEXAME FROM EXAME -- :P_COMENTARIO\n WHERE DTEXAME >= :P_DTCONSULTA AND "
        "DTEXAME < :P_DTCONSFINAL AND NMEXAME <> ':P_LITERAL' AND (:P_CDEXAME = 'T' OR CDEXAME "
        "IN (:p_cdexame)) ORDER BY DTEXAME");
    QStringList seen;
    auto before = [&](TParams &params, bool &handled) {
        for (int i = 0; i < params.count(); ++i)
            seen.append(params.at(i).name());
        // The handled flag has to arrive as false, so a callback that ignores it leaves the
        // statement to be run as usual.
        EXPECT_FALSE(handled);
        // Both limits are at midnight, the first inclusive and the second exclusive. Glicemia on 5
        // March is before the range and Sódio on 1 April at 10:00 after it, leaving Colesterol and
        // Ureia.
        params.ParamByName(QStringLiteral("P_DTCONSULTA"))
            .setAsDateTime(QDateTime(QDate(2026, 3, 6), QTime()));
        params.ParamByName(QStringLiteral("P_DTCONSFINAL"))
            .setAsDateTime(QDateTime(QDate(2026, 4, 1), QTime()));
        params.ParamByName(QStringLiteral("P_CDEXAME")).setAsString(QStringLiteral("T"));
    };
    EXPECT_EQ(names(sql, before),
              (QStringList{QStringLiteral("Colesterol"), QStringLiteral("Ureia")}));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("P_DTCONSULTA"), QStringLiteral("P_DTCONSFINAL"),
                                 QStringLiteral("P_CDEXAME")}));
}

// With no callback both parameters are bound as null. The comparison with CDEXAME is then never
// true, but "null IS NULL" is, so all four rows come back and prove that the statement ran. The
// warnings follow the order of the parameters in the statement.
TEST_F(LayoutQueries, ParametersWithoutValuesRunAsNullsAndAreReported)
{
    QStringList warnings;
    const QStringList rows = names(QStringLiteral("SELECT NMEXAME FROM EXAME WHERE CDEXAME = "
                                                  ":P_CDEXAME OR :P_CDFILIAL IS NULL"),
                                   nullptr, &warnings);
    EXPECT_EQ(rows.size(), 4);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_THAT(warnings.at(0).toStdString(), HasSubstr("P_CDEXAME"));
    EXPECT_THAT(warnings.at(1).toStdString(), HasSubstr("P_CDFILIAL"));
}

// Fills the same layout twice, changing only the codes given to the sub-detail's query. With rows,
// the band prints once per row below the record; without rows, its emptyText takes their place, so
// the reader sees that nothing was found.
TEST_F(LayoutQueries, SubDetailPrintsRowsOrItsEmptyText)
{
    Records records;
    records.add(QStringLiteral("Ana"));
    ReportLayout layout;
    layout.queries = {{QStringLiteral("qryExames"),
                       QStringLiteral("SELECT NMEXAME FROM EXAME WHERE CDEXAME IN (:P_CDEXAME) "
                                      "ORDER BY CDEXAME")}};
    ReportBand rows
        = band(BandKind::SubDetail, 5,
               {element(ElementKind::DataField, QRectF(0, 0, 60, 5), QStringLiteral("NMEXAME"))});
    rows.query = QStringLiteral("qryExames");
    rows.emptyText = QStringLiteral("Nenhum registro");
    layout.bands = {
        band(BandKind::Detail, 6,
             {element(ElementKind::DataField, QRectF(0, 0, 60, 5), QStringLiteral("NMPACIENTE"))}),
        rows};
    for (const auto &[codes, expected] :
         {std::pair{QStringLiteral("001,004"),
                    QStringList{QStringLiteral("Ana"), QStringLiteral("Glicemia"),
                                QStringLiteral("Sódio")}},
          std::pair{QString(),
                    QStringList{QStringLiteral("Ana"), QStringLiteral("Nenhum registro")}}}) {
        ReportData data{&records.set, m_db};
        // Captures the loop's codes by reference, which holds because the fill takes place within
        // the same iteration.
        data.beforeGetQueryParams = [&codes](TParams &params, bool &) {
            params.ParamByName(QStringLiteral("P_CDEXAME")).setAsString(codes);
        };
        EXPECT_EQ(texts(fillReport(layout, data).value(0)), expected);
    }
}

// The query runs once for the whole report, not per record. Its four rows of 100 mm need 400 mm,
// so pages are started when the single record has already been passed, and their header still has
// to show it.
TEST_F(LayoutQueries, PagesAfterTheLastRecordStillShowItInTheirHeader)
{
    Records records;
    records.add(u"Ana"_s);
    ReportLayout layout;
    layout.queries = {{u"qryExames"_s, u"SELECT NMEXAME FROM EXAME ORDER BY CDEXAME"_s}};
    ReportBand rows = band(BandKind::SubDetail, 100,
                           {element(ElementKind::DataField, QRectF(0, 0, 60, 5), u"NMEXAME"_s)});
    rows.query = u"qryExames"_s;
    rows.link = QueryLink::Once;
    layout.bands = {band(BandKind::PageHeader, 6,
                         {element(ElementKind::DataField, QRectF(0, 0, 60, 5), u"NMPACIENTE"_s)}),
                    rows};
    const FilledPages pages = fillReport(layout, {&records.set, m_db});
    ASSERT_GT(pages.size(), 1);
    for (const FilledPage &page : pages)
        EXPECT_TRUE(texts(page).contains(u"Ana"_s)) << "page " << page.number;
}

// The header's query returns an NMPACIENTE column, the same name as the record's field. In the
// header the query's value wins, while the detail band goes on printing the record's value.
TEST_F(LayoutQueries, APageHeaderTakesItsOwnQueryRowBeforeTheRecord)
{
    Records records;
    records.add(u"Ana"_s, longText(900));
    ReportLayout layout = pagedLayout();
    layout.queries
        = {{u"qryPeriodo"_s, u"SELECT :P_DTCONSULTA AS DTINICIAL, 'do cabeçalho' AS NMPACIENTE"_s}};
    layout.bands[0].query = u"qryPeriodo"_s;
    // A name in braces inside a label is replaced by that field's value, and the element's format
    // applies to it: 1 January 2024 becomes "01/01/2024".
    ReportElement period
        = element(ElementKind::Label, QRectF(100, 0, 80, 5), u"Período: {DTINICIAL}"_s);
    period.format = u"dd/MM/yyyy"_s;
    // Appended after the name, so the name stays the first run of each page, which the check on
    // value(0) relies on.
    layout.bands[0].elements.append(period);
    // The detail's values stay the record's.
    layout.bands[1].elements.append(
        element(ElementKind::DataField, QRectF(0, 0, 60, 5), u"NMPACIENTE"_s));
    int asked = 0;
    ReportData data(&records.set, m_db);
    data.beforeGetQueryParams = [&](TParams &params, bool &) {
        // Counts how often parameters are asked for, to show that the header's query isn't run
        // again for each page.
        ++asked;
        params.ParamByName(u"P_DTCONSULTA"_s).setAsDateTime(QDateTime(QDate(2024, 1, 1), QTime()));
    };
    const FilledPages pages = fillReport(layout, data);
    ASSERT_GT(pages.size(), 1);
    for (const FilledPage &page : pages) {
        const QStringList printed = texts(page);
        EXPECT_TRUE(printed.contains(u"Período: 01/01/2024"_s)) << "page " << page.number;
        EXPECT_EQ(printed.value(0), u"do cabeçalho"_s) << "page " << page.number;
    }
    EXPECT_TRUE(texts(pages.at(0)).contains(u"Ana"_s));
    EXPECT_EQ(asked, 1) << "once, its row kept for every page and both passes";
}

// Uses the same layout with and without records. Without them, the NoData band replaces the detail
// and its query row also feeds the page header; with them, the band doesn't print and the header
// shows the record.
TEST_F(LayoutQueries, NoDataBandPrintsInPlaceOfTheDetailWithItsQueryRowForEveryBand)
{
    ReportLayout layout;
    // The exam's name is renamed to NMPACIENTE, the field that the page header prints. That is how
    // the header gets a value when there is no record.
    layout.queries = {{u"qrySemDados"_s,
                       u"SELECT NMEXAME AS NMPACIENTE, :P_DTCONSULTA AS DTINICIAL FROM EXAME "
                       "WHERE CDEXAME = :P_CDEXAME"_s}};
    ReportElement sentence = element(ElementKind::Label, QRectF(0, 0, 180, 5),
                                     u"Nada de {NMPACIENTE} desde {DTINICIAL}."_s);
    sentence.format = u"dd/MM/yyyy"_s;
    ReportBand noData = band(BandKind::NoData, 6, {sentence});
    noData.query = u"qrySemDados"_s;
    layout.bands = {band(BandKind::PageHeader, 6,
                         {element(ElementKind::DataField, QRectF(0, 0, 60, 5), u"NMPACIENTE"_s)}),
                    band(BandKind::Detail, 6,
                         {element(ElementKind::DataField, QRectF(0, 0, 60, 5), u"DSOBS"_s)}),
                    noData};
    const auto before = [](TParams &params, bool &) {
        params.ParamByName(u"P_DTCONSULTA"_s).setAsDateTime(QDateTime(QDate(2026, 3, 6), {}));
        params.ParamByName(u"P_CDEXAME"_s).setAsString(u"002"_s);
    };
    Records empty;
    Records one;
    one.add(u"Ana"_s, QString(), u"detalhe"_s);
    // Each case gives the exact texts of the page in order, and the sentence that the fill result
    // is expected to report on its own; that sentence is empty when there were records.
    struct Case
    {
        const char *name;
        ClientDataSet *records;
        QStringList expected;
        QString noDataText;
    };
    const Case cases[] = {
        {"no records",
         &empty.set,
         {u"Colesterol"_s, u"Nada de Colesterol desde 06/03/2026."_s},
         u"Nada de Colesterol desde 06/03/2026."_s},
        {"records", &one.set, {u"Ana"_s, u"detalhe"_s}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportData data{c.records, m_db};
        data.beforeGetQueryParams = before;
        FillResult result;
        EXPECT_EQ(texts(fillReport(layout, data, &result).value(0)), c.expected);
        EXPECT_EQ(result.noDataText, c.noDataText);
    }
}

// Layout files --------------------------------------------------------------------------

class LayoutFiles : public ::testing::Test
{
protected:
    // Writes the bytes as they are, so tests can store damaged files too, and returns the full
    // path. It uses EXPECT and not ASSERT because the ASSERT macros return without a value, which
    // a function returning QString can't do.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

// Makes faulty variants of a valid layout and checks that each error message holds both the file's
// path and the place of the fault: a line for broken JSON, otherwise the path of the field.
TEST_F(LayoutFiles, FaultsNameTheFileAndThePlace)
{
    // The default output of toJson() is indented, with a space after each colon. The replacements
    // below look for exactly that form; with compact output the image case would find nothing to
    // replace.
    const QByteArray good = QJsonDocument(layoutToJson(pagedLayout())).toJson();
    QByteArray unknownKind = good;
    // pagedLayout has a single memo, the first element of band 1, so the message must point to
    // bands[1].elements[0].
    unknownKind.replace("\"memo\"", "\"balao\"");
    QByteArray badPath = good;
    // Turns the memo into an image whose path leads out of the layout's folder, which the loader
    // has to refuse.
    badPath.replace("\"kind\": \"memo\"", "\"kind\": \"image\", \"path\": \"../../etc/logo.png\"");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *place;
    };
    const Case cases[] = {
        {"truncated.json", good.left(good.size() / 2), "linha "},
        {"kind.json", unknownKind, "bands[1].elements[0].kind"},
        {"path.json", badPath, "bands[1].elements[0].path"},
        {"format.json", "{\"code\":\"X\"}", "format"},
    };
    for (const Case &c : cases) {
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        // Loading must throw, so reaching the line after the call is itself a failure. The check
        // is written as try and catch because the message has to be looked at, which EXPECT_THROW
        // doesn't allow.
        try {
            loadLayout(path);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const Error &error) {
            EXPECT_THAT(error.message().toStdString(), HasSubstr(path.toStdString())) << c.name;
            EXPECT_THAT(error.message().toStdString(), HasSubstr(c.place)) << c.name;
        }
    }
}

// Saves a layout with many properties changed from their usual values and compares it with what is
// loaded back. After that it fills the directory with files that should and should not be listed
// for a code.
TEST_F(LayoutFiles, SaveLoadRoundTripAndListing)
{
    ReportLayout layout = pagedLayout();
    layout.code = QStringLiteral("NTR600B");
    layout.title = QStringLiteral("Ficha reduzida");
    layout.page.orientation = PageOrientation::Landscape;
    layout.queries = {{QStringLiteral("qry"), QStringLiteral("SELECT 1 WHERE :P_CDFILIAL = 1")}};
    ReportBand sub
        = band(BandKind::SubDetail, 4,
               {element(ElementKind::DataField, QRectF(1, 2, 3, 4), QStringLiteral("X"))});
    sub.query = QStringLiteral("qry");
    sub.link = QueryLink::Once;
    sub.headerHeight = 5;
    sub.headerElements
        = {element(ElementKind::Label, QRectF(0, 0, 10, 5), QStringLiteral("Cabeçalho"))};
    sub.emptyText = QStringLiteral("Nenhum registro");
    sub.printWhen = {QStringLiteral("NMPACIENTE"), PrintCondition::When::Empty};
    layout.bands.append(sub);
    // Non-default values matter here: a property that saving or loading forgot would come back
    // with its default, and the comparison could not notice if the test used that default as well.
    layout.bands[0].elements[0].font = {QStringLiteral("DejaVu Sans"), 11, true, true};
    layout.bands[0].elements[0].background = QColor(QStringLiteral("#e8eef4"));
    layout.bands[0].elements[0].frame.bottom = true;
    layout.bands[0].elements[0].wrap = true;
    ReportBand noData = band(BandKind::NoData, 6,
                             {element(ElementKind::Label, QRectF(0, 0, 90, 5), u"Nada de {X}."_s)});
    noData.query = QStringLiteral("qry");
    layout.bands.append(noData);
    layout.bands[0].query = QStringLiteral("qry"); // the page header's own query
    layout.bands[1].section = SectionRole::Heading;
    ReportBand closing = band(BandKind::Detail, 9, {});
    closing.section = SectionRole::Closing;
    layout.bands.append(closing);

    saveLayout(layout, layoutPath(m_dir.path(), layout.code));
    // Compares the whole layout, so a property added to it is covered only once it takes part in
    // the equality operator and is set in this test.
    EXPECT_EQ(loadLayoutByCode(m_dir.path(), QStringLiteral("NTR600B")), layout);

    layout.code = QStringLiteral("NTR600");
    layout.title = QStringLiteral("Ficha de Paciente");
    saveLayout(layout, layoutPath(m_dir.path(), layout.code));
    // The file name begins with another code although the layout inside says NTR600, so being left
    // out of the listing shows that the file name decides.
    write(QStringLiteral("NTR700.json"), QJsonDocument(layoutToJson(layout)).toJson());
    write(QStringLiteral("NTR600X.json"), "{ damaged");
    // Shares the beginning of its name with the code that is asked for, but the ".bak" in it keeps
    // it out of the listing.
    write(QStringLiteral("NTR600.bak.json"), "{}");
    const QList<LayoutEntry> entries = listLayouts(m_dir.path(), QStringLiteral("NTR600"));
    // Left are the layout with the code itself and the two whose code adds a letter, sorted by
    // code.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].code, QStringLiteral("NTR600"));
    EXPECT_EQ(entries[0].title, QStringLiteral("Ficha de Paciente"));
    EXPECT_EQ(entries[1].code, QStringLiteral("NTR600B"));
    EXPECT_EQ(entries[2].code, QStringLiteral("NTR600X")) << "a damaged file is still listed";
    // No title can be read from the damaged file, so its code stands in for it.
    EXPECT_EQ(entries[2].title, QStringLiteral("NTR600X"));

    // An unknown code has an exception type of its own, carrying the code and the directory, so a
    // caller can tell it from a faulty file.
    try {
        loadLayoutByCode(m_dir.path(), QStringLiteral("NTR600Z"));
        ADD_FAILURE() << "missing layout loaded";
    } catch (const LayoutNotFound &missing) {
        EXPECT_EQ(missing.code(), QStringLiteral("NTR600Z"));
        EXPECT_EQ(missing.directory(), m_dir.path());
    }
    // A code becomes part of a path, so one that contains path parts has to be refused before a
    // path is made from it.
    EXPECT_THROW(layoutPath(m_dir.path(), QStringLiteral("../NTR600")), Error);
}

// Loads the layouts that come with the program, so a change to the format that leaves them
// unreadable fails here.
TEST_F(LayoutFiles, StoredLayoutsLoad)
{
    // If NTR_SOURCE_DIR isn't set, this becomes "/reports", and the count check below fails before
    // anything is loaded.
    const QString dir = qEnvironmentVariable("NTR_SOURCE_DIR") + QStringLiteral("/reports");
    const QList<LayoutEntry> entries = listLayouts(dir, QStringLiteral("NTR600"));
    ASSERT_GE(entries.size(), 2);
    for (const LayoutEntry &entry : entries)
        EXPECT_NO_THROW(loadLayoutByCode(dir, entry.code)) << entry.code.toStdString();
}

// Outputs -------------------------------------------------------------------------------

TEST(ReportOutputs, PdfHoldsThePagesAndTheirText)
{
    QTemporaryDir dir;
    Records records;
    records.add(QStringLiteral("Joana Araújo"), longText(1500));
    const QString path = dir.filePath(QStringLiteral("ficha.pdf"));
    PdfDocumentInfo info;
    info.author = QStringLiteral("Nutricionista");
    const FillResult result = writeReportPdf(pagedLayout(), {&records.set}, path, info);
    EXPECT_TRUE(qpdfAccepts(path));

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    EXPECT_EQ(pdf.pageCount(), result.pageCount);
    EXPECT_GT(pdf.pageCount(), 1);
    // The test sets only the author in the document info; the title found in the file is the
    // layout's own.
    EXPECT_EQ(pdf.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Teste"));
    for (int page = 0; page < pdf.pageCount(); ++page) {
        const QString text = pdf.getAllText(page).text();
        EXPECT_TRUE(text.contains(QStringLiteral("Joana Araújo"))) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("de %1").arg(pdf.pageCount()))) << page;
    }
}

/** Where drawing page at dpi leaves ink within area, in page mm; null when none. */
QRectF inkMm(const FilledPage &page, double dpi, const QRectF &area)
{
    // Pixels per millimetre: 96 dpi gives about 3.78, so a dark pixel at x = 38 lies about 10 mm
    // to the right of the area's left edge.
    const double unitsPerMm = dpi / 25.4;
    QImage image((area.size() * unitsPerMm).toSize(), QImage::Format_RGB32);
    // QImage holds its resolution in dots per metre, and an inch is 0.0254 m: 96 dpi is 3780.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    // Moves the area's top left corner to pixel (0, 0); the same offset is added again when the
    // result is converted.
    painter.translate(-area.topLeft() * unitsPerMm);
    drawPage(painter, page, unitsPerMm);
    // The painter has to be finished before the image's pixels are read.
    painter.end();
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Counts only pixels darker than mid-grey, so the pale edges left by smoothing don't
            // widen the result. The rectangle starts out null, and uniting it with the first pixel
            // gives just that pixel.
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    if (ink.isNull())
        return {};
    return QRectF(QPointF(ink.topLeft()) / unitsPerMm + area.topLeft(),
                  QSizeF(ink.size()) / unitsPerMm);
}

// Text is shaped once, at layout, and drawn from those glyphs: on every device and in the
// PDF a reader sees the text whole and inside its box, or cut with "…" when the box is too
// narrow, never running past it.
TEST(ReportOutputs, TextDrawsAsLaidOutOnThePdfAndOnScreen)
{
    const QString text = u"Avaliação: pão, feijão e maçã à noite"_s;
    for (const double boxWidth : {150.0, 40.0}) {
        SCOPED_TRACE(boxWidth);
        ReportLayout layout;
        layout.code = u"TST2"_s;
        ReportElement label = element(ElementKind::Label, QRectF(0, 0, boxWidth, 8), text);
        label.font.pointSize = 11;
        layout.bands = {band(BandKind::Title, 10, {label})};
        const FilledPages pages = fillReport(layout, {});
        ASSERT_EQ(pages.size(), 1);
        ASSERT_EQ(pages[0].texts.size(), 1);
        const TextRun &run = pages[0].texts[0];
        const bool whole = boxWidth > 100;
        const QRectF box(layout.page.contentRectMm().topLeft(), QSizeF(boxWidth, 8));

        // The ink on the rendered page stays in the box and is where the layout put the run.
        constexpr double bearingMm = 0.3;
        for (const double dpi : {96.0, 384.0, 600.0}) {
            SCOPED_TRACE(dpi);
            // One pixel is the least error a rendering can have, about 0.26 mm at 96 dpi and 0.04
            // mm at 600, so the tolerance becomes tighter as the resolution rises.
            const double pixelMm = 25.4 / dpi;
            // Looks 5 mm beyond the box on each side; ink that ran out of the box would otherwise
            // be clipped away and go unnoticed.
            const QRectF ink = inkMm(pages[0], dpi, box.adjusted(-5, -5, 5, 5));
            ASSERT_FALSE(ink.isNull());
            EXPECT_GE(ink.left(), box.left() - pixelMm);
            EXPECT_LE(ink.right(), box.right() + pixelMm);
            EXPECT_GE(ink.top(), box.top() - pixelMm);
            EXPECT_LE(ink.bottom(), box.bottom() + pixelMm);
            EXPECT_NEAR(ink.left(), run.box.left(), bearingMm + pixelMm);
            // "…" keeps more room on its right than a letter does.
            if (whole) {
                EXPECT_NEAR(ink.right(), run.box.right(), bearingMm + pixelMm);
            }
        }

        // A PDF reader finds the text, whole or cut with "…", inside the box.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"texto.pdf"_s);
        writePagesPdf(pages, layout.page, {}, path);
        EXPECT_TRUE(qpdfAccepts(path));
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
        const QPdfSelection selection = pdf.getAllText(0);
        const QString found = selection.text().trimmed();
        if (whole) {
            EXPECT_EQ(found, text);
        } else {
            EXPECT_TRUE(found.endsWith(u'…')) << found.toStdString();
            // Without its last character, the "…", the text found must be the beginning of the
            // original, so no letter is changed or skipped before the cut.
            EXPECT_TRUE(text.startsWith(found.chopped(1))) << found.toStdString();
            EXPECT_GT(found.size(), 5) << "the box holds more than a few letters";
        }
        // The reader measures in points, 72 to the inch, so 25.4 / 72 turns them into millimetres.
        const QRectF foundMm(selection.boundingRectangle().topLeft() * 25.4 / 72,
                             selection.boundingRectangle().size() * 25.4 / 72);
        EXPECT_GE(foundMm.left(), box.left() - 0.1);
        EXPECT_LE(foundMm.right(), box.right() + 0.1);
        EXPECT_GE(foundMm.top(), box.top() - 0.1);
        EXPECT_LE(foundMm.bottom(), box.bottom() + 0.1);
    }
}

/** Where the cross-reference table of pdf says each object is: number to offset. */
QMap<int, qint64> xrefOffsets(const QByteArray &pdf)
{
    // Takes the last occurrence, since a reader too starts from the end of the file.
    const qsizetype start = pdf.lastIndexOf("startxref");
    // Skips the 9 letters of the keyword and takes the first line after it, which holds the
    // table's offset.
    const qint64 xref = pdf.mid(start + 9, 24).trimmed().split('\n').constFirst().toLongLong();
    QMap<int, qint64> offsets;
    // A wrong offset or another kind of table gives an empty map, which the caller treats as a
    // failure.
    if (pdf.mid(xref, 5) != "xref\n")
        return offsets;
    const QList<QByteArray> lines = pdf.mid(xref, pdf.indexOf("trailer", xref) - xref).split('\n');
    int number = lines.value(1).split(' ').value(0).toInt();
    for (const QByteArray &line : lines.mid(2)) {
        // Only entries marked "n" are in use. The number goes up for the others as well, because
        // an entry's position is the only thing that gives its object number.
        if (line.trimmed().endsWith(" n"))
            offsets.insert(number, line.left(10).toLongLong());
        ++number;
    }
    return offsets;
}

// The writer's own PDF must read back in every reader: objects where the table says, text
// that searches as written (characters beyond Latin-1 too, and letters fonts join), subset
// fonts named as such, images flattened on white, and PDF/A-1b throughout.
TEST(ReportOutputs, PdfReadsBackAsWritten)
{
    ReportLayout layout;
    layout.code = u"TST3"_s;
    // Overwrites the layout's bands on each call and returns filled pages, so each case keeps its
    // own result. Later code uses only the layout's page settings.
    auto textPage = [&layout](const QString &family, const QString &text) {
        ReportElement label = element(ElementKind::Label, {0, 0, 180, 8}, text);
        label.font.family = family;
        layout.bands = {band(BandKind::Title, 10, {label})};
        return fillReport(layout, {});
    };
    // The dash and the curly quotes lie beyond Latin-1, so they need a proper mapping from glyphs
    // back to characters.
    const QString text = u"Nutrição – 1º retorno: ação, fibras e flúor “sem açúcar”"_s;
    // Fonts may draw "fi" and "fl" as one glyph, yet a search has to find two letters.
    const QString joined = u"fibras, flúor e suflê"_s;
    // Puts the joined letters at the very end, where no further glyph follows to mark where the
    // text of the last one stops.
    const QString endsJoined = u"a dieta do mestre sufi"_s;

    // Made by hand and not by the filler, so the image's place, size and transparency are known
    // exactly.
    FilledPage imagePage;
    imagePage.sizeMm = QSizeF(210, 297);
    QImage halfRed(20, 10, QImage::Format_ARGB32);
    halfRed.fill(QColor(255, 0, 0, 128));
    imagePage.images = {{QRectF(20, 20, 40, 20), halfRed}};

    const struct
    {
        const char *name;
        FilledPages pages;
        QString text;
        // False for the image as well: half-transparent red over white has a grey value of about
        // 171, above the limit of 128.
        bool inked; ///< anything darker than mid-grey on the page
    } cases[] = {
        {"an empty report is one blank page", {}, QString(), false},
        {"text", textPage(u"Liberation Sans"_s, text), text, true},
        {"letters joined in one glyph", textPage(u"DejaVu Serif"_s, joined), joined, true},
        {"joined letters at the end", textPage(u"DejaVu Serif"_s, endsJoined), endsJoined, true},
        {"an image", {imagePage}, QString(), false},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + u".pdf"_s);
        writePagesPdf(c.pages, layout.page, {}, path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();

        const QMap<int, qint64> offsets = xrefOffsets(bytes);
        ASSERT_FALSE(offsets.isEmpty());
        // Each offset has to lead to the start of its object, such as "7 0 obj" for number 7. The
        // 12 bytes taken are enough for that line in files of this size.
        for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
            EXPECT_EQ(bytes.mid(it.value(), 12).split('\n').constFirst(),
                      QByteArray::number(it.key()) + " 0 obj")
                << it.key();
        // A font of which only some glyphs are embedded carries a tag of six capitals and a plus
        // sign before its name, as PDF requires for subsets.
        static const QRegularExpression baseFont(u"/BaseFont /([^ /]+)"_s);
        for (const auto &match : baseFont.globalMatch(QString::fromLatin1(bytes)))
            EXPECT_THAT(match.captured(1).toStdString(), ::testing::MatchesRegex("[A-Z]{6}\\+.+"));

        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
        // One page is expected even for the empty list of pages.
        ASSERT_EQ(pdf.pageCount(), 1);
        EXPECT_EQ(pdf.getAllText(0).text().trimmed(), c.text);
        // The size in pixels equals A4 in points, so one pixel stands for one point and page
        // positions can be used directly as pixel positions.
        const QImage rendered = pdf.render(0, QSize(595, 842)); // transparent where blank
        bool inked = false;
        // The opacity is checked along with the darkness because blank paper comes back
        // transparent, and such a pixel has a grey value of 0 and would pass for black. Both loops
        // end at the first dark pixel.
        for (int y = 0; y < rendered.height() && !inked; ++y) {
            for (int x = 0; x < rendered.width() && !inked; ++x)
                inked = qAlpha(rendered.pixel(x, y)) > 128 && qGray(rendered.pixel(x, y)) < 128;
        }
        EXPECT_EQ(inked, c.inked);
        const ToolReport archive = preflightA1b(path);
        EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
        EXPECT_TRUE(qpdfAccepts(path));
    }

    // Half-transparent red on white is pink; in points, the image's middle is at (113, 85).
    QPdfDocument pdf;
    // Opens the file that the last case left in the temporary directory, which lives until the end
    // of the test.
    ASSERT_EQ(pdf.load(dir.filePath(u"an image.pdf"_s)), QPdfDocument::Error::None);
    // The image covers 40 by 20 mm from (20, 20), so its middle is at (40, 30) mm; times 72 / 25.4
    // this is about (113, 85).
    const QColor middle = pdf.render(0, QSize(595, 842)).pixelColor(113, 85);
    EXPECT_EQ(middle.red(), 255);
    // An opacity of 128 in 255 leaves 255 - 128 = 127 of the white in green and blue. The
    // tolerance of 4 allows for rounding and image compression.
    EXPECT_NEAR(middle.green(), 127, 4);
    EXPECT_NEAR(middle.blue(), 127, 4);

    // The output intent's profile is of ICC version 2, as PDF 1.4 knows them, with its curves
    // of a type that version has (not version 4's "para"), and is sRGB.
    QFile file(dir.filePath(u"an image.pdf"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Finds the stream with three colour components, which is how an RGB profile is embedded, and
    // captures its length. The pattern depends on the exact order and spacing with which the
    // writer puts out these keys.
    static const QRegularExpression stream(
        u"<< /N 3 /Filter /FlateDecode /Length (\\d+) >>\nstream\n"_s);
    // Latin-1 turns each byte into one character, so the end of the match is also the byte offset
    // where the data begins.
    const QRegularExpressionMatch found = stream.match(QString::fromLatin1(bytes));
    ASSERT_TRUE(found.hasMatch());
    // qUncompress expects four bytes with the unpacked size, highest byte first, before the zlib
    // data. A PDF stream has none, so a size of 1 MiB is put in front.
    const QByteArray profile = qUncompress(
        QByteArray("\0\x10\0\0", 4) + bytes.mid(found.capturedEnd(), found.captured(1).toInt()));
    // An ICC profile begins with a header of 128 bytes; byte 8, read next, holds its major
    // version.
    ASSERT_GT(profile.size(), 128);
    EXPECT_EQ(profile[8], 2);
    EXPECT_TRUE(profile.contains("curv"));
    EXPECT_FALSE(profile.contains("para"));
    const QColorSpace space = QColorSpace::fromIccProfile(profile);
    ASSERT_TRUE(space.isValid());
    const QColor blue(30, 60, 200);
    const QColor mapped = space.transformationToColorSpace(QColorSpace::SRgb).map(blue);
    // A colour that hardly changes on its way to sRGB shows that the profile describes sRGB
    // itself; one step is allowed for rounding.
    EXPECT_NEAR(mapped.red(), blue.red(), 1);
    EXPECT_NEAR(mapped.green(), blue.green(), 1);
    EXPECT_NEAR(mapped.blue(), blue.blue(), 1);
}

// Cantarell's outlines are CFF, which this writer does not embed: drawn as paths, its text could
// not be searched, so the file is refused with the font's name instead.
TEST(ReportOutputs, AFontWithoutTrueTypeOutlinesIsRefusedByName)
{
    ReportLayout layout;
    ReportElement label = element(ElementKind::Label, {0, 0, 180, 8}, u"Nutrição"_s);
    label.font.family = u"Cantarell"_s;
    layout.bands = {band(BandKind::Title, 10, {label})};
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cantarell.pdf"_s);
    try {
        writePagesPdf(fillReport(layout, {}), layout.page, {}, path);
        ADD_FAILURE() << "written";
    } catch (const Error &error) {
        EXPECT_THAT(error.message().toStdString(),
                    HasSubstr("A fonte 'Cantarell' não pode ser usada no PDF"));
    }
    // The refusal must not leave a started file behind that could be taken for a finished
    // document.
    EXPECT_FALSE(QFile::exists(path));
}

// Goes through where the author of a document comes from: the first record with a professional's
// name, or the operator's code if there is none.
TEST(ReportOutputs, TheAuthorIsTheFirstProfessionalTheRecordsName)
{
    const struct
    {
        const char *name;
        QStringList professionals; ///< NMOPERADOR of each record
        QString author;
    } cases[] = {
        {"the first record's", {u"Ana Sá"_s, u"Bruno Lima"_s}, u"Ana Sá"_s},
        {"a later record's when the first has none",
         {u""_s, u"  "_s, u"Bruno Lima"_s},
         u"Bruno Lima"_s},
        {"the operator when no record has one", {u""_s, u""_s}, u"NUTRI01"_s},
        {"the operator without records", {}, u"NUTRI01"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClientDataSet records(u"cdsRelat"_s);
        FieldDef field;
        field.name = u"NMOPERADOR"_s;
        field.size = 60;
        records.addFieldDef(field);
        records.createDataSet();
        for (const QString &professional : c.professionals) {
            records.append();
            records.fieldByName(u"NMOPERADOR").setAsString(professional);
            records.post();
        }
        EXPECT_EQ(reportDocumentInfo(u"Ficha"_s, &records, u"NUTRI01"_s).author, c.author);
    }
}

/** A one-field CSV of a text field of the given size: the field's line for value. */
QString csvLineOf(int size, const QString &value)
{
    ClientDataSet records(u"cdsRelat"_s);
    records.addFieldDef(FieldDef::text(u"CAMPO"_s, size));
    records.createDataSet();
    records.append();
    records.field(0).setAsString(value);
    records.post();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    writeRecordsCsv(records, path);
    QFile csv(path);
    EXPECT_TRUE(csv.open(QIODevice::ReadOnly));
    // Part 1 between the line ends is the record; part 0 is the header line. A value that held a
    // line end of both characters would be cut here, while the lone carriage return of one case
    // stays whole.
    return QString::fromUtf8(csv.readAll()).section(u"\r\n"_s, 1, 1);
}

// One cell of the CSV. The name becomes part of the test's name, where only letters and digits are
// allowed; size is the record field's length, which may cut the value; field is the expected cell,
// with any quotes around it.
struct CsvCase
{
    const char *name;
    int size;
    QString value;
    QString field;
};

// Has nothing of its own: it only ties the test body to the list of cases.
class CsvCells : public ::testing::TestWithParam<CsvCase>
{
};

// The size decides several cases. "1234567" in six characters loses an integer digit and prints
// "###"; "24,22226" in seven only loses precision and stays "24,2222"; "1,23456E-6" in six would
// lose its exponent and read a million times too large, so it is marked too. A cut text is simply
// shorter.
TEST_P(CsvCells, ASpreadsheetReadsWhatTheRecordHolds)
{
    EXPECT_EQ(csvLineOf(GetParam().size, GetParam().value), GetParam().field);
}

// The first cases begin with a character that a spreadsheet may take as the start of a formula, so
// an apostrophe goes in front; real negative numbers stay as they are. Codes with leading zeros
// are put in quotes, so that they remain distinct from plain numbers. Quotes inside a cell are
// doubled, and a carriage return makes quoting necessary. The last argument names each test after
// its case.
INSTANTIATE_TEST_SUITE_P(
    ReportOutputs,
    CsvCells,
    ::testing::Values(CsvCase{"Formula", 80, u"=HYPERLINK(\"x\")"_s,
                              u"\"'=HYPERLINK(\"\"x\"\")\""_s},
                      CsvCase{"Plus", 80, u"+55 11"_s, u"'+55 11"_s},
                      CsvCase{"MinusText", 80, u"-Arroz"_s, u"'-Arroz"_s},
                      CsvCase{"At", 80, u"@SOMA(A1)"_s, u"'@SOMA(A1)"_s},
                      CsvCase{"Tab", 80, u"\tX"_s, u"'\tX"_s},
                      CsvCase{"CarriageReturn", 80, u"\rX"_s, u"\"'\rX\""_s},
                      CsvCase{"NegativeNumber", 80, u"-7,5"_s, u"-7,5"_s},
                      CsvCase{"NegativeGrouped", 80, u"-1.000,3"_s, u"-1.000,3"_s},
                      CsvCase{"Exponent", 80, u"1E-6"_s, u"1E-6"_s},
                      CsvCase{"CodeWithLeadingZeros", 12, u"000000000001"_s, u"\"000000000001\""_s},
                      CsvCase{"ShortCode", 3, u"001"_s, u"\"001\""_s},
                      CsvCase{"CutThroughTheIntegerPart", 6, u"1234567"_s, u"###"_s},
                      CsvCase{"CutAfterTheDecimals", 7, u"24,22226"_s, u"24,2222"_s},
        CsvCase{"CutOffItsExponent", 6, u"1,23456E-6"_s, u"###"_s},
                      CsvCase{"CutText", 5, u"Conceição"_s, u"Conce"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// Writes two records with separators, quotes, a line break and nulls. The CSV is compared byte for
// byte after its mark, the JSON by loading it into a second dataset.
TEST(ReportOutputs, CsvAndJsonOfTheRecordsReadBack)
{
    QTemporaryDir dir;
    Records records;
    records.add(QStringLiteral("Conceição; \"Ção\""), QStringLiteral("linha 1\nlinha 2"), {}, 24.5);
    records.add(QStringLiteral("Zé"), QString(), QStringLiteral("nota"), {});

    const QString csvPath = dir.filePath(QStringLiteral("r.csv"));
    writeRecordsCsv(records.set, csvPath);
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "a spreadsheet reads it as UTF-8";
    // Skips the three bytes of the UTF-8 mark. Nulls become empty cells, the number has a decimal
    // comma, and only cells that hold a separator, a quote or a line break are quoted.
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)),
              QStringLiteral("NMPACIENTE;DSLAUDPACI1;DSOBS;IMC\r\n"
                             "\"Conceição; \"\"Ção\"\"\";\"linha 1\nlinha 2\";;24,5\r\n"
                             "Zé;;nota;\r\n"));

    const QString jsonPath = dir.filePath(QStringLiteral("r.json"));
    writeRecordsJson(records.set, jsonPath);
    ClientDataSet back;
    back.loadFromFile(jsonPath);
    ASSERT_EQ(back.recordCount(), 2);
    back.first();
    EXPECT_EQ(back.fieldByName(u"NMPACIENTE").asString(), QStringLiteral("Conceição; \"Ção\""));
    EXPECT_EQ(back.fieldByName(u"DSLAUDPACI1").asBytes(), QByteArray("linha 1\nlinha 2"));
    // A null has to come back as null, not as an empty text or a zero; the same holds for the
    // number and the blob of the second record.
    EXPECT_TRUE(back.fieldByName(u"DSOBS").isNull());
    back.next();
    EXPECT_TRUE(back.fieldByName(u"IMC").isNull());
    EXPECT_TRUE(back.fieldByName(u"DSLAUDPACI1").isNull());
}

// Each record has a page of its own, so the page shown after a search tells which match was found.
TEST(ReportPreviewWindow, NavigatesZoomsAndFinds)
{
    Records records;
    ReportLayout layout = pagedLayout();
    layout.bands[1].startNewPage = true;
    for (const char *name : {"Ana", "Bruno", "Carla"})
        records.add(QString::fromLatin1(name), QStringLiteral("texto"));
    ReportPreview preview;
    PdfDocumentInfo info;
    info.title = layout.title;
    preview.setDocument(fillReport(layout, {&records.set}), layout.page, info);
    EXPECT_EQ(preview.pageCount(), 3);
    EXPECT_EQ(preview.currentPage(), 1);
    // A page beyond the end goes to the last one, here 3, which is also where the first search
    // starts.
    preview.showPage(9);
    EXPECT_EQ(preview.currentPage(), 3);
    // Finds "Bruno" on page 2 coming from page 3, so the search goes on from the beginning after
    // the end and ignores case. The next match for "Página" is the footer of the same page, and
    // the one after it is on page 3.
    ASSERT_TRUE(preview.findNext(QStringLiteral("bruno")));
    EXPECT_EQ(preview.currentPage(), 2);
    ASSERT_TRUE(preview.findNext(QStringLiteral("Página")));
    EXPECT_EQ(preview.currentPage(), 2);
    ASSERT_TRUE(preview.findNext(QStringLiteral("Página")));
    EXPECT_EQ(preview.currentPage(), 3);
    EXPECT_FALSE(preview.findNext(QStringLiteral("inexistente")));
    const double zoom = preview.zoom();
    preview.zoomIn();
    EXPECT_GT(preview.zoom(), zoom);
}

// Checks what assistive technology gets: the page's name and text, a spoken name for each button
// and the search box, and the order in which Tab moves through the window.
TEST(ReportPreviewWindow, ReadsToAScreenReaderInWordsAndTabsInTheOrderSeen)
{
    Records records;
    ReportLayout layout = pagedLayout();
    layout.bands[1].startNewPage = true;
    for (const char *name : {"Ana", "Bruno", "Carla"})
        records.add(QString::fromLatin1(name), QStringLiteral("texto da consulta"));
    ReportPreview preview;
    PdfDocumentInfo info;
    info.title = layout.title;
    preview.setDocument(fillReport(layout, {&records.set}), layout.page, info);
    preview.showPage(2);

    QLabel *page = nullptr;
    // The shown page is the label with a picture; other labels in the window have none.
    for (QLabel *label : preview.findChildren<QLabel *>()) {
        if (!label->pixmap().isNull())
            page = label;
    }
    ASSERT_TRUE(page);
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(page);
    EXPECT_EQ(spoken->text(QAccessible::Name), u"Página 2 de 3");
    const QString text = spoken->text(QAccessible::Description);
    EXPECT_THAT(text.toStdString(), HasSubstr("Bruno"));
    EXPECT_THAT(text.toStdString(), HasSubstr("texto da consulta"));
    EXPECT_EQ(text.indexOf(u"Ana"), -1) << "only the page shown";
    // The order of the texts matters because they are read aloud one after the other.
    EXPECT_LT(text.indexOf(u"Bruno"), text.indexOf(u"texto")) << "header before detail";

    QStringList names;
    for (QToolButton *button : preview.findChildren<QToolButton *>()) {
        const QString name = QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
        // Accepts letters, spaces and dots only, at least two characters long, so a button known
        // just by a symbol such as "+" fails.
        EXPECT_TRUE(name.contains(QRegularExpression(u"^\\p{L}[\\p{L} .]+$"_s)))
            << "\"" << name.toStdString() << "\" is no word";
        names << name;
    }
    for (const char *name : {"Primeira página", "Página anterior", "Próxima página",
                             "Última página", "Diminuir zoom", "Aumentar zoom"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
    QLineEdit *search = preview.findChild<QLineEdit *>();
    ASSERT_TRUE(search);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(search)->text(QAccessible::Name),
              u"Localizar texto");

    // From the first button, Tab meets the controls left to right, row by row, then the page.
    QStringList order;
    QWidget *first = nullptr;
    for (QToolButton *button : preview.findChildren<QToolButton *>()) {
        if (button->accessibleName() == u"Primeira página")
            first = button;
    }
    ASSERT_TRUE(first);
    QWidget *w = first;
    // The focus chain is a ring that also contains widgets Tab passes over, so each is filtered
    // first. The walk ends when it is back at the first button, or after 40 names in case the ring
    // doesn't lead there.
    do {
        // A spin box's own line edit is where its focus goes: the spin box speaks for it.
        if (w->focusPolicy() & Qt::TabFocus && !w->focusProxy()
            && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
            order << QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        w = w->nextInFocusChain();
    } while (w != first && order.size() < 40);
    // The expected order on screen, ending with the page itself, whose name changes with the page
    // shown.
    const QStringList seen{
        u"Primeira página"_s, u"Página anterior"_s,   u"Página"_s,        u"Próxima página"_s,
        u"Última página"_s,   u"Diminuir zoom"_s,     u"Aumentar zoom"_s, u"Ajustar à largura"_s,
        u"Localizar texto"_s, u"Localizar próximo"_s, u"Imprimir"_s,      u"Salvar como PDF"_s,
        u"Fechar"_s,          u"Página 2 de 3"_s};
    // Compares only as many names as are listed, so controls that come later in the ring don't
    // matter.
    EXPECT_EQ(order.mid(0, seen.size()), seen);
}

// Makes the window as small as its own hint allows, and measures whether the search box still has
// room for twenty characters.
TEST(ReportPreviewWindow, SearchBoxShowsTwentyCharactersAtTheSmallestWindowSize)
{
    ReportPreview preview;
    preview.show();
    preview.resize(preview.minimumSizeHint());
    // Showing and resizing take effect through events; without handling them the widths read below
    // could be from before the resize.
    QCoreApplication::processEvents();
    QLineEdit *search = nullptr;
    // Chosen by its placeholder, because the page number's spin box has a line edit as well.
    for (QLineEdit *edit : preview.findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == u"Localizar texto")
            search = edit;
    }
    ASSERT_TRUE(search);
    // The clear button, about as wide as the box is high, takes its share of the width.
    const int textRoom = search->width() - search->height();
    // Both samples have twenty characters: a typical search text, and one made of the widest
    // letters as the worst case.
    for (const QString &text :
         {QStringLiteral("Torrada integral com"), QStringLiteral("MMMMMWWWWWMMMMMWWWWW")})
        EXPECT_GE(textRoom, search->fontMetrics().horizontalAdvance(text)) << text.toStdString();
}

// Fills the stored summary layout from a database with two consultations and two exam results,
// with criteria that select just one of each. What is left out is checked along with what is
// printed.
TEST(StoredLayouts, SummaryListsThePeriodsConsultationsAndChosenExams)
{
    QSqlDatabase db
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("summary"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    ASSERT_TRUE(db.open());
    database::createSchema(db);
    // One consultation lies on the last day of the period and one in April, after it. Both exam
    // results belong to the first consultation, so only the chosen code can separate them.
    for (const QString &statement :
         {QStringLiteral("INSERT INTO FILIAL VALUES ('0001','Matriz')"),
          QStringLiteral(
              "INSERT INTO PACIENTE VALUES ('0001','000000000042','Ana Lúcia','F',NULL)"),
          QStringLiteral("INSERT INTO EXAME VALUES ('001','Glicemia'),('002','Ureia')"),
          QStringLiteral(
              "INSERT INTO CONSPACI (CDFILIAL, CDPACIENTE, DTCONSPACI, NMNIASNUTR, DSPESO, "
              "IMC) VALUES ('0001','000000000042','2026-03-05T14:30:00.000','Eutrofia',"
              "'70 kg',24.5),('0001','000000000042','2026-04-02T09:00:00.000','Sobrepeso',"
              "'75 kg',26.1)"),
          QStringLiteral(
              "INSERT INTO EXAMREAL (CDFILIAL, CDPACIENTE, DTCONSPACI, CDEXAME, NRORDEM, "
              "VRRESEXA) VALUES ('0001','000000000042','2026-03-05T14:30:00.000','001',1,98),"
              "('0001','000000000042','2026-03-05T14:30:00.000','002',2,30)")})
        database::execute(db, statement);

    const QString dir = qEnvironmentVariable("NTR_SOURCE_DIR") + QStringLiteral("/reports");
    const ReportLayout layout = loadLayoutByCode(dir, QStringLiteral("NTR600A"));
    Records records;
    records.add(QStringLiteral("Ana Lúcia"));
    ReportData data(&records.set, db);
    data.beforeGetQueryParams = [](TParams &params, bool &) {
        // The period ends on 5 March at midnight, yet the consultation at 14:30 on that day has to
        // be printed: the last day counts as a whole.
        const std::pair<const char *, QVariant> values[]
            = {{"P_CDFILIAL", QStringLiteral("0001")},
               {"P_CDPACIENTE", QStringLiteral("000000000042")},
               {"P_DTCONSULTA", QDateTime(QDate(2026, 3, 1), QTime())},
               {"P_DTCONSFINAL", QDateTime(QDate(2026, 3, 5), QTime())},
               {"P_CDEXAME", QStringLiteral("002")}};
        for (const auto &[name, value] : values) {
            // The same callback serves each of the layout's queries, and not each one has all
            // these parameters, so only those present are set.
            if (ExistParam(params, QString::fromLatin1(name))) {
                TParam &param = params.ParamByName(QString::fromLatin1(name));
                // Picks the setter by the value's type, so the dates are bound as date-times and
                // the codes, with their leading zeros, as text.
                value.typeId() == QMetaType::QDateTime ? param.setAsDateTime(value.toDateTime())
                                                       : param.setAsString(value.toString());
            }
        }
    };
    FillResult result;
    // Joining with a bar lets the checks below ask for texts that follow each other directly, such
    // as the date and then its diagnosis.
    const QString text = texts(fillReport(layout, data, &result).value(0)).join(u'|');
    // Looks only at warnings about parameters; others, such as those for fields that this small
    // dataset doesn't have, don't fail the test.
    EXPECT_TRUE(result.warnings.filter(QStringLiteral("parâmetro")).isEmpty())
        << result.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("05/03/2026 14:30|Eutrofia"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Sobrepeso"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ureia"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Glicemia"))) << text.toStdString();
    // The criteria's period, under the title.
    EXPECT_TRUE(text.contains(u"|Período: 01/03/2026 a 05/03/2026|Paciente|"_s))
        << text.toStdString();
    // The handle is closed and reset before the connection is removed, as Qt asks for.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("summary"));
}

/** The host's schema in memory with one branch and one patient, closed when it goes. */
class PatientDatabase
{
public:
    PatientDatabase()
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        m_db.open();
        database::createSchema(m_db);
        database::execute(m_db, u"INSERT INTO FILIAL VALUES ('0001','Matriz')"_s);
        database::execute(
            m_db, u"INSERT INTO PACIENTE VALUES ('0001','000000000042','Ana Lúcia','F',NULL)"_s);
    }
    // Copies of db() held elsewhere should be gone by now, or Qt reports the connection as still
    // in use when it is removed.
    ~PatientDatabase()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    const QSqlDatabase &db() const { return m_db; }

private:
    // Kept as a member so that the constructor and the destructor use the same name for the
    // connection.
    QString m_name = QStringLiteral("patients");
    QSqlDatabase m_db;
};

/** Binds branch, patient and period as the screen does. */
void bindCriteria(TParams &params, bool &)
{
    const std::pair<const char *, QVariant> values[]
        = {{"P_CDFILIAL", u"0001"_s},
           {"P_CDPACIENTE", u"000000000042"_s},
           {"P_DTCONSULTA", QDateTime(QDate(2026, 3, 1), QTime())},
           {"P_DTCONSFINAL", QDateTime(QDate(2026, 3, 5), QTime())}};
    for (const auto &[name, value] : values) {
        if (ExistParam(params, QString::fromLatin1(name))) {
            TParam &param = params.ParamByName(QString::fromLatin1(name));
            value.typeId() == QMetaType::QDateTime ? param.setAsDateTime(value.toDateTime())
                                                   : param.setAsString(value.toString());
        }
    }
}

// Fills both stored layouts with a dataset that has fields but no rows. The patient's name and
// code can then come only from the layout's own queries, and the sentence must be on the page as
// well as in the fill result.
TEST(StoredLayouts, APeriodWithoutConsultationsNamesThePatientAndThePeriod)
{
    // Declared before the report data, so it is destroyed after it; the data holds a handle to
    // this connection.
    PatientDatabase patients;
    const QString dir = qEnvironmentVariable("NTR_SOURCE_DIR") + QStringLiteral("/reports");
    for (const char *code : {"NTR600", "NTR600A"}) {
        SCOPED_TRACE(code);
        Records empty;
        ReportData data(&empty.set, patients.db());
        data.beforeGetQueryParams = bindCriteria;
        FillResult result;
        const FilledPages pages
            = fillReport(loadLayoutByCode(dir, QString::fromLatin1(code)), data, &result);
        ASSERT_EQ(pages.size(), 1);
        const QStringList printed = texts(pages.first());
        const QString sentence = u"Nenhuma consulta de Ana Lúcia entre 01/03/2026 e 05/03/2026."_s;
        EXPECT_EQ(result.noDataText, sentence);
        EXPECT_TRUE(printed.contains(sentence)) << printed.join(u'|').toStdString();
        EXPECT_TRUE(printed.contains(u"Ana Lúcia"_s)) << printed.join(u'|').toStdString();
        EXPECT_TRUE(printed.contains(u"000000000042"_s)) << printed.join(u'|').toStdString();
    }
}

// Fills the stored sheet with long texts and two consultations, and checks four things on the same
// pages: texts printed whole, empty plan rows closed up, the section heading repeated, and the
// consultation's date in each page header.
TEST(StoredLayouts, SheetPrintsDietPlanTextsWholeAndEveryPageHeaderHasItsConsultationDate)
{
    ClientDataSet records{QStringLiteral("cdsRelat")};
    // With 1000 characters per field the record itself cuts nothing, so a text found incomplete
    // was cut by the layout. Only the first item of the diet plan gets fields; its further rows
    // stay empty.
    for (const char *name : {"NMPACIENTE", "CDPACIENTE", "NMOPERADOR", "SERVICO1", "PRODUTO1",
                             "MEDIDA1", "QUANTIDADE1", "DSDIAG"})
        records.addFieldDef(FieldDef::of(QString::fromLatin1(name), FieldType::String, 1000));
    records.addFieldDef(FieldDef::of(u"DTCONSPACI"_s, FieldType::DateTime));
    records.addFieldDef(FieldDef::of(u"TXHABIALIM"_s, FieldType::Blob));
    records.createDataSet();
    const QString service = u"Lanche da tarde reforçado pós-treino"_s;
    const QString product = u"Torrada integral com geleia de morango sem adição de"_s.left(50);
    const QString measure = u"Copo americano grande (300 mL) bem cheio"_s;
    const QString longName = u"Maria "_s + u"Aparecida dos Santos "_s.repeated(4).trimmed();
    // The second consultation has no professional, which is what the check for "Profissional não
    // informado" counts on.
    const std::pair<QDateTime, QString> consultations[]
        = {{QDateTime(QDate(2026, 1, 22), QTime(10, 15)), u"Ana Beatriz Sá Nogueira"_s},
           {QDateTime(QDate(2025, 6, 18), QTime(14, 0)), QString()}};
    for (const auto &[date, professional] : consultations) {
        records.append();
        records.fieldByName(u"NMPACIENTE").setAsString(longName);
        records.fieldByName(u"CDPACIENTE").setAsString(u"000000000042"_s);
        records.fieldByName(u"NMOPERADOR").setAsString(professional);
        records.fieldByName(u"SERVICO1").setAsString(service);
        records.fieldByName(u"PRODUTO1").setAsString(product);
        records.fieldByName(u"MEDIDA1").setAsString(measure);
        records.fieldByName(u"QUANTIDADE1").setAsString(u"1.000,5"_s);
        // Long enough to carry each consultation over more than one page.
        records.fieldByName(u"DSDIAG").setAsString(longText(140));
        records.fieldByName(u"TXHABIALIM").setAsBytes(longText(900).toUtf8());
        records.fieldByName(u"DTCONSPACI").setAsDateTime(date);
        records.post();
    }
    const QString dir = qEnvironmentVariable("NTR_SOURCE_DIR") + QStringLiteral("/reports");
    const ReportLayout layout = loadLayoutByCode(dir, QStringLiteral("NTR600"));
    const FilledPages pages = fillReport(layout, {&records});
    ASSERT_GE(pages.size(), 2);

    // Joins all runs with spaces, so a text wrapped over several lines can be looked for as a
    // whole. The lambda is called at once, which lets the result be const.
    const QString all = [&] {
        QStringList list;
        for (const FilledPage &page : pages)
            list.append(texts(page).join(u' '));
        return list.join(u' ');
    }();
    for (const QString &whole : {service, product, measure, longName})
        EXPECT_TRUE(all.contains(whole)) << whole.toStdString();
    EXPECT_FALSE(all.contains(u'…'));
    // Exactly once, for the consultation without a name; the other one prints its professional.
    EXPECT_EQ(all.count(u"Profissional não informado"_s), 1);

    // One plan item: the plan's empty rows give their room to the next section.
    const auto runOf = [](const FilledPage &page, const QString &text) {
        for (const TextRun &run : page.texts) {
            if (run.text.trimmed() == text)
                return run.box;
        }
        return QRectF();
    };
    const QRectF frequency = runOf(pages.first(), u"Frequência alimentar"_s);
    ASSERT_FALSE(frequency.isNull());
    // Looks for the lowest edge of the texts that end above the heading, whichever they are, so
    // the distance is measured from the last thing printed before it.
    double above = 0;
    for (const TextRun &run : pages.first().texts) {
        if (run.box.bottom() <= frequency.top())
            above = std::max(above, run.box.bottom());
    }
    EXPECT_LT(frequency.top() - above, 10) << "mm between the plan and what follows";

    // Each consultation's eating habits go on over a page: there they say whose section it is.
    int continued = 0;
    for (const FilledPage &page : pages) {
        const QRectF heading = runOf(page, u"Hábitos alimentares (continuação)"_s);
        if (heading.isNull())
            continue;
        ++continued;
        for (const TextRun &run : page.texts) {
            if (run.text.startsWith(u"palavra"_s)) {
                EXPECT_GT(run.box.top(), heading.bottom()) << "page " << page.number;
            }
        }
    }
    EXPECT_EQ(continued, 2);

    // The header is the top of the page; its date is the consultation the page belongs to.
    const double headerBottom = layout.page.contentRectMm().top() + 25;
    QStringList headerDates;
    for (const FilledPage &page : pages) {
        QString date;
        for (const TextRun &run : page.texts) {
            // A run counts as the date only if it ends within the top 25 mm and is a date as a
            // whole, so one with a time or other words around it isn't taken.
            if (run.box.bottom() < headerBottom
                && QDate::fromString(run.text, u"dd/MM/yyyy"_s).isValid())
                date = run.text;
        }
        headerDates.append(date);
    }
    // A page without a date added an empty string above, so this finds any page whose header lacks
    // it.
    EXPECT_FALSE(headerDates.contains(QString())) << headerDates.join(u',').toStdString();
    EXPECT_EQ(headerDates.first(), u"22/01/2026"_s);
    EXPECT_EQ(headerDates.last(), u"18/06/2025"_s);
    // The two counts add up to the number of pages only if no header shows a date other than these
    // two.
    EXPECT_EQ(headerDates.count(u"22/01/2026"_s) + headerDates.count(u"18/06/2025"_s),
              pages.size());
}
