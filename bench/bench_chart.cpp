// A consultation summary over N records to PDF on one core, with and without its two charts
// (weight, and IMC with its class bands) over every record. Prints the best of five runs of
// each, and what the charts add.
// Usage: bench_chart [records=1000] [output.pdf]
#include "platform/core/heapreuse.h"
#include "platform/data/clientdataset.h"
#include "platform/report/reportoutputs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

using namespace ntr;

namespace {

// Fills the data set with count made-up consultations that depend only on the record number, so
// every execution measures the same data. The fields have to be defined before createDataSet, and
// each append is closed by a post.
void fillRecords(ClientDataSet &records, int count)
{
    records.addFieldDef(FieldDef::dateTime(QStringLiteral("DTCONSPACI")));
    records.addFieldDef(FieldDef::text(QStringLiteral("NMNIASNUTR"), 50));
    records.addFieldDef(FieldDef::text(QStringLiteral("DSPESO"), 6));
    records.addFieldDef(FieldDef::text(QStringLiteral("DSALTURA"), 5));
    records.addFieldDef(FieldDef::text(QStringLiteral("IMC"), 7));
    records.addFieldDef(FieldDef::text(QStringLiteral("NMOPERADOR"), 40));
    records.createDataSet();
    for (int r = 0; r < count; ++r) {
        // A slow fall with a seven-record ripple, so that the curves are not straight lines.
        // Record 0 weighs 82.0, record 6 weighs 82 - 0.06 + 1.8 = 83.74, and record 7 drops back
        // to 81.93.
        const double weight = 82 - 0.01 * r + (r % 7) * 0.3;
        records.append();
        // One consultation every three days keeps the dates distinct and rising; record 999 falls
        // in March 2028.
        records.fieldByName(u"DTCONSPACI")
            .setAsDateTime(QDateTime(QDate(2020, 1, 6).addDays(r * 3), QTime(9, 30)));
        records.fieldByName(u"NMNIASNUTR").setAsString(QStringLiteral("Sobrepeso"));
        // The Brazilian locale writes a decimal comma, as in the fixed height "1,70": 83.74 is
        // stored as "83,7".
        records.fieldByName(u"DSPESO").setAsString(
            QLocale(QLocale::Portuguese, QLocale::Brazil).toString(weight, 'f', 1));
        records.fieldByName(u"DSALTURA").setAsString(QStringLiteral("1,70"));
        // Computed from the unrounded weight and the same 1.70 m. Record 0 gives 82 / 2.89 =
        // "28,37", and record 994 gives 72.06 / 2.89 = "24,93".
        records.fieldByName(u"IMC").setAsString(
            QLocale(QLocale::Portuguese, QLocale::Brazil).toString(weight / (1.7 * 1.7), 'f', 2));
        records.fieldByName(u"NMOPERADOR").setAsString(QStringLiteral("Dra. Helena Prado"));
        records.post();
    }
}

// The last argument is the fixed text of a Label; for any other kind it is the name of the field
// to show.
ReportElement text(ElementKind kind, QRectF geometry, const QString &textOrField)
{
    ReportElement e;
    e.kind = kind;
    e.geometry = geometry;
    (kind == ElementKind::Label ? e.text : e.field) = textOrField;
    e.font.pointSize = 8;
    return e;
}

ReportElement chart(double x, const QString &field, QList<ChartReference> references)
{
    ReportElement e;
    e.kind = ElementKind::Chart;
    // Starts at 8, just below the title label, which ends at 7, and ends at 70, inside the 74 of
    // the title band.
    e.geometry = QRectF(x, 8, 88, 62);
    e.font.pointSize = 7;
    e.chart.xField = QStringLiteral("DTCONSPACI");
    e.chart.series = {{field, field, QColor(0x1F, 0x4E, 0x9A)}};
    e.chart.yTitle = field;
    e.chart.references = std::move(references);
    return e;
}

// The detail band is the same in both variants. They differ only in the two charts and the taller
// title band that holds them, so the difference in time is the cost of the charts.
ReportLayout summaryLayout(bool withCharts)
{
    ReportBand title;
    title.kind = BandKind::Title;
    title.height = withCharts ? 74 : 8;
    title.elements = {text(ElementKind::Label, QRectF(0, 1, 180, 6), QStringLiteral("Evolução"))};
    if (withCharts) {
        title.elements.append(chart(0, QStringLiteral("DSPESO"), {}));
        // The first chart spans 0 to 88 and this one 92 to 180, which is the right edge of the
        // title label. Each class band begins where the one before ends, so there are no gaps from
        // 0 to 60.
        title.elements.append(
            chart(92, QStringLiteral("IMC"),
                  {{0, 18.5, QStringLiteral("Baixo peso"), QColor(0xDD, 0xE8, 0xF5)},
                   {18.5, 25, QStringLiteral("Eutrofia"), QColor(0xE2, 0xF0, 0xD9)},
                   {25, 30, QStringLiteral("Sobrepeso"), QColor(0xFF, 0xF2, 0xCC)},
                   {30, 60, QStringLiteral("Obesidade"), QColor(0xF8, 0xD7, 0xD5)}}));
    }
    ReportBand detail;
    detail.kind = BandKind::Detail;
    detail.height = 5;
    double x = 0;
    // The widths add up to 180, and x puts the columns at 0, 30, 80, 100, 118 and 134. Only the
    // first entry names std::pair; the element type is deduced from it and the others convert to
    // it.
    for (const auto &[field, width] : {std::pair{"DTCONSPACI", 30},
                                       {"NMNIASNUTR", 50},
                                       {"DSPESO", 20},
                                       {"DSALTURA", 18},
                                       {"IMC", 16},
                                       {"NMOPERADOR", 46}}) {
        detail.elements.append(
            text(ElementKind::DataField, QRectF(x, 0, width, 5), QString::fromLatin1(field)));
        x += width;
    }
    ReportLayout layout;
    layout.code = QStringLiteral("BENCH");
    layout.title = QStringLiteral("Resumo");
    layout.bands = {title, detail};
    return layout;
}

double
bestSeconds(const ReportLayout &layout, ClientDataSet &records, const QString &output, int *pages)
{
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        *pages = writeReportPdf(layout, {&records}, output).pageCount;
        // The minimum is the run least disturbed by other work on the machine, and it leaves out
        // first-run costs such as loading fonts. The 1e9 start value gives way to the first real
        // time.
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QGuiApplication is constructed, which is when Qt picks its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ntr::keepLargeBlocksInHeap(); // as ntr-host does
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const QString output = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                    : QDir::temp().filePath(QStringLiteral("bench_chart.pdf"));
    ClientDataSet records(QStringLiteral("cdsRelat"));
    fillRecords(records, count);

    int plainPages = 0;
    int chartPages = 0;
    // Both variants write to the same path, so the file left at the end is the one with charts.
    const double plain = bestSeconds(summaryLayout(false), records, output, &plainPages);
    const double charted = bestSeconds(summaryLayout(true), records, output, &chartPages);
    std::printf("records %d\n", count);
    std::printf("without charts: %d pages, %.1f ms\n", plainPages, plain * 1000);
    std::printf("with two charts: %d pages, %.1f ms\n", chartPages, charted * 1000);
    // With 200 ms plain and 250 ms charted this prints 50.0 ms and 25.0 %.
    std::printf("added by the charts: %.1f ms (%.1f %%)\n", (charted - plain) * 1000,
                (charted / plain - 1) * 100);
    return 0;
}
