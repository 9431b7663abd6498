/*
 * Checks how a report's chart picks its axis, reads its points from records, is drawn into a page
 * and survives being stored as JSON. The tests share a data set of consultations whose numbers are
 * regional text and a layout that holds nothing but one chart. Axis and points are tested on their
 * own first; then fillReport runs the whole path, and the finished page is searched for texts and
 * for lines and rectangles of known colours. The colours therefore have to stay distinct within a
 * chart specification.
 */
#include "platform/data/clientdataset.h"
#include "platform/host/errors.h"
#include "platform/report/chartlayout.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportfiller.h"
#include "tests/support/printers.h"

#include <QJsonDocument>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace ntr;

namespace {

/** Consultations as the report record keeps them: numbers as regional text, a date-time. */
struct Consultations
{
    ClientDataSet set{QStringLiteral("cdsRelat")};

    Consultations()
    {
        set.addFieldDef(FieldDef::dateTime(QStringLiteral("DTCONSPACI")));
        set.addFieldDef(FieldDef::text(QStringLiteral("IMC"), 7));
        set.addFieldDef(FieldDef::text(QStringLiteral("DSPESO"), 6));
        set.addFieldDef(FieldDef::text(QStringLiteral("NMNIASNUTR"), 40));
        set.createDataSet();
    }

    // Numbers go in as text exactly as given, so a test can store an empty value, a decimal point
    // or something that is no number. The time is fixed at 10:00; the labels show the day alone.
    void add(QDate day, const QString &imc, const QString &weight, const QString &evaluation = {})
    {
        set.append();
        set.fieldByName(u"DTCONSPACI").setValue(QDateTime(day, QTime(10, 0)));
        set.fieldByName(u"IMC").setAsString(imc);
        set.fieldByName(u"DSPESO").setAsString(weight);
        set.fieldByName(u"NMNIASNUTR").setAsString(evaluation);
        set.post();
    }
};

// The first reference runs from 18.5 to 25 and is drawn as a filled band; the second has equal
// ends, 30 and 30, and is drawn as a line.
ChartSpec imcChart()
{
    ChartSpec chart;
    chart.xField = QStringLiteral("DTCONSPACI");
    chart.series = {{QStringLiteral("IMC"), QStringLiteral("IMC"), QColor(0xC0, 0x39, 0x2B)},
                    {QStringLiteral("DSPESO"), QStringLiteral("Peso"), QColor(0x1F, 0x4E, 0x9A)}};
    chart.references = {{18.5, 25, QStringLiteral("Eutrofia"), QColor(0xE2, 0xF0, 0xD9)},
                        {30, 30, QStringLiteral("Obesidade"), QColor(0xF8, 0xD7, 0xD5)}};
    return chart;
}

// The summary band is 2 mm higher than the chart and is the only band, so whatever text, line or
// rectangle is found on the page comes from the chart.
ReportLayout chartLayout(const ChartSpec &chart)
{
    ReportElement e;
    e.kind = ElementKind::Chart;
    e.geometry = QRectF(0, 0, 120, 60);
    e.font.pointSize = 7;
    e.chart = chart;
    ReportBand summary;
    summary.kind = BandKind::Summary;
    summary.height = 62;
    summary.elements = {e};
    ReportLayout layout;
    layout.code = QStringLiteral("TSTG");
    layout.title = QStringLiteral("Gráfico");
    layout.bands = {summary};
    return layout;
}

} // namespace

TEST(ChartAxis, CoversTheRangeWithRoundSteps)
{
    struct Case
    {
        const char *name;
        double low, high;
        double min, max, step;
        int decimals;
    };
    // Limits are multiples of the step: with step 1, 22.99 goes down to 22 and 26.0 stays; with
    // step 5, 16 to 34 opens to 15 to 35. The decimals are those the step needs, so 0.25 takes
    // two. Equal ends would leave no range to divide, hence 5 and 5 become 4 to 6.
    const Case cases[] = {
        {"imc of a few consultations", 22.99, 26.0, 22, 26, 1, 0},
        {"imc classes", 16, 34, 15, 35, 5, 0},
        {"tenths", 0, 0.9, 0, 1, 0.2, 1},
        {"quarter steps need two decimals", 0, 1.2, 0, 1.25, 0.25, 2},
        {"two and a half", 0, 12, 0, 12.5, 2.5, 1},
        {"one value is widened", 5, 5, 4, 6, 0.5, 1},
        {"thousands", 1000, 9000, 0, 10000, 2000, 0},
        {"negative", -3, 2, -3, 2, 1, 0},
    };
    for (const Case &c : cases) {
        const ChartAxis axis = ChartAxis::covering(c.low, c.high);
        EXPECT_DOUBLE_EQ(axis.min, c.min) << c.name;
        EXPECT_DOUBLE_EQ(axis.max, c.max) << c.name;
        EXPECT_DOUBLE_EQ(axis.step, c.step) << c.name;
        EXPECT_EQ(axis.decimals, c.decimals) << c.name;
        // Checked against the input as well as the table, so a mistyped limit in a case cannot
        // hide a value that falls off the axis.
        EXPECT_LE(axis.min, c.low) << c.name;
        EXPECT_GE(axis.max, c.high) << c.name;
    }
}

TEST(ChartData, DatesInOrderRegionalNumbersAndGaps)
{
    Consultations records;
    // Assembled newest first, as the sheet's records are.
    records.add(QDate(2026, 1, 22), QStringLiteral("26,0"), QStringLiteral("75,2"));
    records.add(QDate(2025, 6, 18), QString(), QStringLiteral("72.5"));
    records.add(QDate(2024, 2, 10), QStringLiteral("24,1"), QStringLiteral("kg?"));

    ChartSpec chart = imcChart();
    // The data set has no such field. The series still keeps its place, so values[2] exists in a
    // point and is empty, and the name is reported once.
    chart.series.append({QStringLiteral("DSALTURA"), {}, Qt::black});
    QStringList missing;
    const ChartData data = readChartData(chart, records.set, &missing);

    EXPECT_EQ(missing, QStringList{QStringLiteral("DSALTURA")});
    ASSERT_TRUE(data.xIsDate);
    ASSERT_EQ(data.points.size(), 3);
    // Points are sorted by date, the reverse of the order of adding: point 0 is the 2024 record,
    // point 1 the one without an IMC, point 2 the 2026 record.
    EXPECT_EQ(data.points[0].xLabel, QStringLiteral("10/02/2024"));
    EXPECT_EQ(data.points[2].xLabel, QStringLiteral("22/01/2026"));
    EXPECT_LT(data.points[0].x, data.points[1].x);
    EXPECT_EQ(data.points[0].values[0], std::optional<double>(24.1));
    EXPECT_EQ(data.points[0].values[1], std::nullopt) << "text that is no number";
    EXPECT_EQ(data.points[1].values[0], std::nullopt) << "an empty value is a gap";
    EXPECT_EQ(data.points[1].values[1], std::optional<double>(72.5)) << "plain decimal point";
    EXPECT_EQ(data.points[2].values[2], std::nullopt) << "missing field";

    // A text field gives nothing to sort by, so the points must follow the records. The first
    // record is the 2026 one, which sorting by date had put last.
    chart.xField = QStringLiteral("NMNIASNUTR");
    records.set.first();
    records.set.edit();
    records.set.fieldByName(u"NMNIASNUTR").setAsString(QStringLiteral("Sobrepeso"));
    records.set.post();
    const ChartData byText = readChartData(chart, records.set, nullptr);
    EXPECT_FALSE(byText.xIsDate);
    ASSERT_EQ(byText.points.size(), 3);
    EXPECT_EQ(byText.points[0].xLabel, QStringLiteral("Sobrepeso")) << "records' order kept";
}

TEST(ChartFiller, DrawsCurvesReferencesAndRegionalLabelsIntoThePage)
{
    Consultations records;
    // Small values, so the axis needs decimals: ticks every 0,2 from 2,4 to 3,2.
    records.add(QDate(2026, 1, 22), QStringLiteral("2,60"), QStringLiteral("2,75"));
    records.add(QDate(2025, 6, 18), QStringLiteral("2,50"), QString());
    records.add(QDate(2024, 2, 10), QStringLiteral("2,41"), QStringLiteral("2,65"));
    ChartSpec chart = imcChart();
    // The band starts at 1.85, below the axis foot of 2.4, so it has to be cut at the plot's edge
    // to pass the containment check below.
    chart.references = {{1.85, 2.5, QStringLiteral("Eutrofia"), QColor(0xE2, 0xF0, 0xD9)},
                        {3, 3, QStringLiteral("Obesidade"), QColor(0xF8, 0xD7, 0xD5)}};
    // A limit that is no multiple of the step is widened: 3.1 with steps of 0.2 gives a last tick
    // at 3.2, which the expected labels include.
    chart.axisMax = 3.1;

    FillResult result;
    const FilledPages pages = fillReport(chartLayout(chart), {&records.set}, &result);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(result.warnings.isEmpty()) << result.warnings.join(u'\n').toStdString();
    const FilledPage &page = pages[0];

    QStringList texts;
    for (const TextRun &run : page.texts)
        texts.append(run.text);
    for (const char *expected : {"10/02/2024", "18/06/2025", "22/01/2026", "IMC", "Peso",
                                 "Eutrofia", "Obesidade", "2,4", "3,0", "3,2"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected)))
            << expected << " in " << texts.join(u'|').toStdString();

    // A colour belongs to one series or reference here, so counting lines by colour tells what was
    // drawn for it.
    const auto linesOf = [&](const QColor &color) {
        return std::count_if(page.lines.begin(), page.lines.end(),
                             [&](const LinePrimitive &l) { return l.color == color; });
    };
    // IMC: three points, two segments, plus its legend swatch; weight: the gap leaves only
    // the swatch, since its two values are not neighbours.
    EXPECT_EQ(linesOf(QColor(0xC0, 0x39, 0x2B)), 3);
    EXPECT_EQ(linesOf(QColor(0x1F, 0x4E, 0x9A)), 1);
    EXPECT_EQ(linesOf(QColor(0xF8, 0xD7, 0xD5)), 1) << "a reference line";

    const auto band
        = std::find_if(page.rects.begin(), page.rects.end(),
                       [](const RectPrimitive &r) { return r.fill == QColor(0xE2, 0xF0, 0xD9); });
    ASSERT_NE(band, page.rects.end());
    // Nothing precedes the chart and its own offset is 0, 0, so its box starts at the corner of
    // the page's content area.
    const QRectF chartBox(PageSetup().contentRectMm().topLeft(), QSizeF(120, 60));
    EXPECT_TRUE(chartBox.contains(band->rect)) << "a band stays inside the chart";
    for (const TextRun &run : page.texts)
        EXPECT_TRUE(chartBox.adjusted(-0.01, -0.01, 0.01, 0.01).contains(run.box))
            << run.text.toStdString() << " leaves the chart";
}

TEST(ChartFiller, WithoutValuesSaysSoAndNamesMissingFields)
{
    Consultations records;
    ChartSpec chart = imcChart();
    // The one series names a missing field and there are no records either: the chart prints its
    // sentence instead of an empty plot, and the field still gives exactly one warning.
    chart.series = {{QStringLiteral("DSGLICEMIA"), {}, Qt::black}};
    FillResult result;
    const FilledPages pages = fillReport(chartLayout(chart), {&records.set}, &result);
    ASSERT_EQ(pages.size(), 1);
    QStringList texts;
    for (const TextRun &run : pages[0].texts)
        texts.append(run.text);
    EXPECT_TRUE(texts.contains(QStringLiteral("Sem valores para o gráfico no período.")));
    ASSERT_EQ(result.warnings.size(), 1);
    EXPECT_THAT(result.warnings[0].toStdString(), ::testing::HasSubstr("DSGLICEMIA"));
}

TEST(ChartLayoutFile, RoundTripAndFaults)
{
    ReportLayout layout = chartLayout(imcChart());
    // Set so that the comparison also covers the kind, an axis limit and a title with a character
    // beyond ASCII.
    layout.bands[0].elements[0].chart.kind = ChartKind::Bar;
    layout.bands[0].elements[0].chart.axisMin = 15;
    layout.bands[0].elements[0].chart.yTitle = QStringLiteral("IMC (kg/m²)");
    const QJsonObject json = layoutToJson(layout);
    EXPECT_EQ(layoutFromJson(json, QStringLiteral("memória")), layout);

    QByteArray bytes = QJsonDocument(json).toJson();
    // Swapping the quoted word in the JSON text makes a file that parses but holds an unknown
    // kind; the error must then give the full path to the value.
    bytes.replace("\"bar\"", "\"pizza\"");
    try {
        layoutFromJson(QJsonDocument::fromJson(bytes).object(), QStringLiteral("g.json"));
        ADD_FAILURE() << "unknown chart kind loaded";
    } catch (const Error &error) {
        EXPECT_THAT(error.message().toStdString(),
                    ::testing::HasSubstr("bands[0].elements[0].chart.kind"));
    }
}
