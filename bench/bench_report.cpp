// The full NTR600 patient sheet for synthetic consultations to PDF on one core.
// Prints pages per second of filling plus writing, peak RSS and bytes per page; then fills the
// same pages into memory, as the preview holds them, and prints what they take a page.
// Usage: bench_report [records=1000] [layouts-dir] [output.pdf]
#include "bench/ntr600records.h"
#include "platform/core/heapreuse.h"
#include "platform/data/clientdataset.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportfiller.h"
#include "platform/report/reportoutputs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>

using namespace ntr;

namespace {

// This is the highest value so far, in KiB on Linux, and it does not fall when memory is freed.
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/** What the process holds now, after giving freed memory back. */
long residentKb()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // /proc files report no size, so read them whole rather than testing for their end.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ntr::keepLargeBlocksInHeap(); // as ntr-host does
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const QString layouts
        = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(NTR_SOURCE_DIR "/reports");
    const QString output = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                    : QDir::temp().filePath(QStringLiteral("bench_report.pdf"));

    ClientDataSet records(QStringLiteral("cdsRelat"));
    bench::fillNtr600Records(records, count);
    const ReportLayout layout = loadLayoutByCode(layouts, QStringLiteral("NTR600"));
    const long rssBefore = peakRssKb();

    QElapsedTimer timer;
    timer.start();
    const FillResult result = writeReportPdf(layout, {&records}, output);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 bytes = QFileInfo(output).size();

    std::printf("records            %d\n", count);
    std::printf("pages              %d\n", result.pageCount);
    std::printf("seconds            %.2f\n", seconds);
    std::printf("pages per second   %.1f\n", result.pageCount / seconds);
    std::printf("bytes per page     %.0f\n", double(bytes) / std::max(1, result.pageCount));
    std::printf("peak RSS (MB)      %.1f (%.1f before filling)\n", peakRssKb() / 1024.0,
                rssBefore / 1024.0);
    for (const QString &warning : result.warnings)
        std::printf("warning: %s\n", qPrintable(warning));
    std::printf("written to         %s\n", qPrintable(output));

    const long beforeKb = residentKb();
    const FilledPages pages = fillReport(layout, {&records});
    const long heldKb = residentKb() - beforeKb;
    std::printf("preview KiB a page %.1f (%ld KiB for %lld pages)\n",
                double(heldKb) / std::max<qsizetype>(1, pages.size()), heldKb,
                static_cast<long long>(pages.size()));
    return 0;
}
