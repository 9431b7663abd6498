// The NTR600 sheet and its peers, for bench/report_peer. Over N synthetic records, each round
// times, one after another: the real writeReportPdf ("sheet"); the same pages filled into
// memory ("fill"); those pages written by the engine's own page writer ("paint"); those pages'
// primitives drawn on a bare QPdfWriter, one QPainter::drawText a run ("floor"); and the same
// with the runs turned into glyphs before the clock starts, one drawGlyphRun a run ("glyphs");
// asked for by name, the records written as the batch writes its spreadsheets ("csv", "xlsx").
// Each measurement is one JSON line on stdout. With --despejo the filled pages' primitives go
// to a JSON-lines file (points, y down from the page's top-left corner) for ReportLab to draw.
// Usage: bench_report_peer [--registros N | --dados FILE] [--rodadas R] [--despejo FILE] [--saida
// DIR]
//                          [--layouts DIR] [--medicoes sheet,fill,paint,floor,glyphs,csv,xlsx]
#include "bench/ntr600records.h"
#include "platform/core/errors.h"
#include "platform/core/heapreuse.h"
#include "platform/data/clientdataset.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportoutputs.h"
#include "platform/report/xlsxexport.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRawFont>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace ntr;
using namespace Qt::StringLiterals;

namespace {

/** The engine's PDF resolution and version, so the floor writes what the sheet writes. */
constexpr int kPdfResolution = 1200;
constexpr double kPointsPerMm = 72 / 25.4;
const QStringList kMeasures{u"sheet"_s, u"fill"_s, u"paint"_s, u"floor"_s, u"glyphs"_s};
// The spreadsheets the batch writes from the same records; asked for by name only.
const QStringList kRecordMeasures{u"csv"_s, u"xlsx"_s};

QPageLayout pageLayout(const PageSetup &setup)
{
    return QPageLayout(setup.pageSize(),
                       setup.orientation == PageOrientation::Portrait ? QPageLayout::Portrait
                                                                      : QPageLayout::Landscape,
                       QMarginsF(), QPageLayout::Millimeter);
}

/** A text run as glyphs ready to draw, for the glyph floor. */
struct ShapedRun
{
    QPointF baseline; ///< mm
    QColor color;
    QGlyphRun glyphs;
};
using ShapedPage = QList<ShapedRun>;

/**
 * The pages' runs as glyphs at the PDF's resolution: each character by the font's character
 * map, placed by its unhinted advance (the sheet's fonts have kerning off). This is what a PDF
 * writer needs from a layout that keeps its glyphs; ReportLab places characters the same way.
 */
QList<ShapedPage> shapePages(const FilledPages &pages)
{
    QHash<QString, QRawFont> rawFonts;
    QList<ShapedPage> shaped;
    for (const FilledPage &page : pages) {
        ShapedPage runs;
        for (const TextRun &run : page.texts) {
            const QFont &font = page.fonts.at(run.fontIndex);
            auto raw = rawFonts.find(font.key());
            if (raw == rawFonts.end()) {
                raw = rawFonts.insert(font.key(), QRawFont::fromFont(font));
                raw->setPixelSize(font.pointSizeF() * kPdfResolution / 72);
            }
            const QList<quint32> indexes = raw->glyphIndexesForString(run.text);
            const QList<QPointF> advances
                = raw->advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
            QList<QPointF> positions;
            QPointF pen;
            for (const QPointF &advance : advances) {
                positions.append(pen);
                pen += advance;
            }
            QGlyphRun glyphs;
            glyphs.setRawFont(*raw);
            glyphs.setGlyphIndexes(indexes);
            glyphs.setPositions(positions);
            runs.append({run.baseline, run.color, glyphs});
        }
        shaped.append(runs);
    }
    return shaped;
}

/** How a floor draws the text of page number index on painter, s device units to the mm. */
using TextDrawer = std::function<void(QPainter &painter, qsizetype index, double s)>;

/**
 * A floor: the pages' rectangles and lines, then their text by drawTexts, on a bare QPdfWriter
 * set up as the engine sets its own, and nothing else. Kept apart from the engine's drawPage
 * on purpose: it is what that drawing is measured against.
 */
void drawFloor(const FilledPages &pages,
               const PageSetup &setup,
               const QString &path,
               const TextDrawer &drawTexts)
{
    QPdfWriter writer(path);
    writer.setResolution(kPdfResolution);
    writer.setPageLayout(pageLayout(setup));
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    QPainter painter;
    if (!painter.begin(&writer))
        throw Error(u"Não foi possível criar o arquivo '%1'."_s.arg(path));
    const double s = writer.logicalDpiX() / 25.4;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const FilledPage &page = pages.at(i);
        if (i > 0)
            writer.newPage();
        for (const RectPrimitive &rect : page.rects) {
            painter.setPen(rect.lineWidth > 0 ? QPen(rect.color, rect.lineWidth * s)
                                              : QPen(Qt::NoPen));
            painter.setBrush(rect.fill.isValid() ? QBrush(rect.fill) : QBrush(Qt::NoBrush));
            painter.drawRect(QRectF(rect.rect.topLeft() * s, rect.rect.size() * s));
        }
        painter.setBrush(Qt::NoBrush);
        for (const LinePrimitive &line : page.lines) {
            painter.setPen(QPen(line.color, line.width * s, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(QLineF(line.line.p1() * s, line.line.p2() * s));
        }
        drawTexts(painter, i, s);
    }
    if (!painter.end())
        throw Error(u"Não foi possível gravar o arquivo '%1'."_s.arg(path));
}

/** Qt's drawText floor: QPainter lays out each run's text again as it draws it. */
void drawTextRuns(QPainter &painter, const FilledPage &page, double s)
{
    int fontIndex = -1;
    QColor color;
    for (const TextRun &run : page.texts) {
        if (run.fontIndex != fontIndex) {
            fontIndex = run.fontIndex;
            painter.setFont(page.fonts.at(fontIndex));
        }
        if (run.color != color) {
            color = run.color;
            painter.setPen(color);
        }
        painter.drawText(run.baseline * s, run.text);
    }
}

/** The glyph floor: the glyphs of shapePages, so what is left is QPdfWriter's own work. */
void drawShapedRuns(QPainter &painter, const ShapedPage &page, double s)
{
    QColor color;
    for (const ShapedRun &run : page) {
        if (run.color != color) {
            color = run.color;
            painter.setPen(color);
        }
        painter.drawGlyphRun(run.baseline * s, run.glyphs);
    }
}

/** A fontconfig pattern matches names literally only with these characters escaped. */
QString fontconfigEscaped(const QString &name)
{
    QString escaped;
    for (const QChar c : name) {
        if (c == u'\\' || c == u'-' || c == u':' || c == u',')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

/**
 * The font file Qt draws font from: fontconfig's match for the family and style Qt resolved,
 * checked against the font Qt loaded (same 'head' and 'name' tables, so the same file).
 */
QString fontFile(const QFont &font)
{
    const QFontInfo info(font);
    const QString pattern
        = fontconfigEscaped(info.family()) + u":style="_s + fontconfigEscaped(info.styleName());
    QProcess fcMatch;
    fcMatch.start(u"fc-match"_s, {u"--format=%{file}"_s, pattern});
    if (!fcMatch.waitForFinished() || fcMatch.exitStatus() != QProcess::NormalExit
        || fcMatch.exitCode() != 0)
        throw Error(
            u"fc-match não encontrou a fonte '%1' (instale o pacote fontconfig)."_s.arg(pattern));
    const QString file = QString::fromLocal8Bit(fcMatch.readAllStandardOutput());
    const QRawFont used = QRawFont::fromFont(font);
    const QRawFont matched(file, font.pointSizeF());
    for (const char *table : {"head", "name"}) {
        if (!matched.isValid() || matched.fontTable(table) != used.fontTable(table))
            throw Error(u"O arquivo '%1' que o fontconfig indica não é a fonte '%2' que o Qt "
                        u"usa."_s.arg(file, pattern));
    }
    return file;
}

QJsonArray points(std::initializer_list<double> mm)
{
    QJsonArray array;
    for (const double value : mm)
        array.append(value * kPointsPerMm);
    return array;
}

/**
 * The pages' primitives as JSON lines: a first line {"fonts": [{"file", "family", "style"}],
 * "pages"}, then one line a page {"width", "height", "rects": [[x, y, w, h, lineWidth, stroke,
 * fill or null]], "lines": [[x1, y1, x2, y2, width, colour]], "texts": [[x, baseline y, font,
 * point size, text, colour]]}; lengths in points, colours "#rrggbb", font an index into fonts.
 */
void dumpPages(const FilledPages &pages, const QString &path)
{
    QJsonArray fonts;
    QHash<QString, int> fontOfFile;
    QHash<QString, int> fontOfKey; // fc-match once a font, not once a page
    auto fontIndex = [&](const QFont &font) {
        const auto known = fontOfKey.constFind(font.key());
        if (known != fontOfKey.cend())
            return *known;
        const QString file = fontFile(font);
        if (!fontOfFile.contains(file)) {
            const QFontInfo info(font);
            fontOfFile.insert(file, int(fonts.size()));
            fonts.append(QJsonObject{
                {u"file"_s, file}, {u"family"_s, info.family()}, {u"style"_s, info.styleName()}});
        }
        fontOfKey.insert(font.key(), fontOfFile.value(file));
        return fontOfFile.value(file);
    };
    QList<QByteArray> lines;
    for (const FilledPage &page : pages) {
        if (!page.images.isEmpty())
            throw Error(u"A página %1 tem imagens, que o despejo não leva."_s.arg(page.number));
        QList<int> pageFonts;
        for (const QFont &font : page.fonts)
            pageFonts.append(fontIndex(font));
        QJsonArray rects;
        for (const RectPrimitive &r : page.rects) {
            QJsonArray rect
                = points({r.rect.x(), r.rect.y(), r.rect.width(), r.rect.height(), r.lineWidth});
            rect.append(r.color.name());
            rect.append(r.fill.isValid() ? QJsonValue(r.fill.name()) : QJsonValue());
            rects.append(rect);
        }
        QJsonArray pageLines;
        for (const LinePrimitive &l : page.lines) {
            QJsonArray line = points({l.line.x1(), l.line.y1(), l.line.x2(), l.line.y2(), l.width});
            line.append(l.color.name());
            pageLines.append(line);
        }
        QJsonArray texts;
        for (const TextRun &t : page.texts) {
            QJsonArray text = points({t.baseline.x(), t.baseline.y()});
            text.append(pageFonts.at(t.fontIndex));
            text.append(page.fonts.at(t.fontIndex).pointSizeF());
            text.append(t.text);
            text.append(t.color.name());
            texts.append(text);
        }
        lines.append(QJsonDocument(QJsonObject{{u"width"_s, page.sizeMm.width() * kPointsPerMm},
                                               {u"height"_s, page.sizeMm.height() * kPointsPerMm},
                                               {u"rects"_s, rects},
                                               {u"lines"_s, pageLines},
                                               {u"texts"_s, texts}})
                         .toJson(QJsonDocument::Compact));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(u"Não foi possível criar o arquivo '%1': %2"_s.arg(path, file.errorString()));
    file.write(QJsonDocument(QJsonObject{{u"fonts"_s, fonts}, {u"pages"_s, pages.size()}})
                   .toJson(QJsonDocument::Compact)
               + '\n');
    for (const QByteArray &line : lines)
        file.write(line + '\n');
    if (!file.commit())
        throw Error(u"Não foi possível gravar o arquivo '%1': %2"_s.arg(path, file.errorString()));
}

/** Times work and prints it as one JSON line; file is the PDF it wrote, if any. */
void measure(const char *name, int round, const QString &file, const std::function<int()> &work)
{
    QElapsedTimer timer;
    timer.start();
    const int pages = work();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QJsonObject line{{u"measure"_s, QLatin1String(name)},
                     {u"round"_s, round},
                     {u"pages"_s, pages},
                     {u"seconds"_s, seconds}};
    if (!file.isEmpty()) {
        line.insert(u"file"_s, file);
        line.insert(u"bytes"_s, QFileInfo(file).size());
    }
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ntr::keepLargeBlocksInHeap(); // as ntr-host does
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"A ficha NTR600 em PDF pelo writeReportPdf, pelo drawText do Qt sem mais nada e em "
        u"primitivas para outro gerador de PDF (bench/report_peer)."_s);
    parser.addHelpOption();
    const QCommandLineOption records(u"registros"_s, u"Consultas sintéticas (1000)."_s, u"N"_s,
                                     u"1000"_s);
    const QCommandLineOption rounds(u"rodadas"_s, u"Rodadas de medições (1)."_s, u"N"_s, u"1"_s);
    const QCommandLineOption dump(u"despejo"_s, u"Arquivo JSON-lines das primitivas das páginas."_s,
                                  u"ARQUIVO"_s);
    const QCommandLineOption output(u"saida"_s, u"Pasta dos PDFs (a temporária)."_s, u"PASTA"_s,
                                    QDir::tempPath());
    const QCommandLineOption savedRecords(
        u"dados"_s,
        u"Os registros de um Salvar Como em JSON (bench_batch --registros), em vez dos "
        u"sintéticos."_s,
        u"ARQUIVO"_s);
    const QCommandLineOption layouts(u"layouts"_s, u"Pasta dos leiautes."_s, u"PASTA"_s,
                                     QStringLiteral(NTR_SOURCE_DIR "/reports"));
    const QCommandLineOption measures(
        u"medicoes"_s,
        u"Medições, separadas por vírgulas (sheet,fill,paint,floor,glyphs; fill vem com as "
        u"três últimas; csv e xlsx, só pedidas, gravam os registros como o lote)."_s,
        u"LISTA"_s, kMeasures.join(u','));
    parser.addOptions({records, savedRecords, rounds, dump, output, layouts, measures});
    parser.process(app);
    const QStringList chosen = parser.value(measures).split(u',');
    for (const QString &name : chosen) {
        if (!kMeasures.contains(name) && !kRecordMeasures.contains(name)) {
            std::fprintf(stderr, "medição desconhecida: %s\n", qPrintable(name));
            return 2;
        }
    }
    bool countOk = false;
    bool roundsOk = false;
    const int count = parser.value(records).toInt(&countOk);
    const int roundCount = parser.value(rounds).toInt(&roundsOk);
    if (!countOk || count < 1 || !roundsOk || roundCount < 1) {
        std::fprintf(stderr, "--registros e --rodadas pedem números inteiros positivos.\n");
        return 2;
    }
    try {
        ClientDataSet data(u"cdsRelat"_s);
        if (parser.isSet(savedRecords))
            data.loadFromFile(parser.value(savedRecords));
        else
            bench::fillNtr600Records(data, count);
        const ReportLayout layout = loadLayoutByCode(parser.value(layouts), u"NTR600"_s);
        const QDir dir(parser.value(output));
        const QString sheetPdf = dir.filePath(u"peer_sheet.pdf"_s);
        const QString paintPdf = dir.filePath(u"peer_paint.pdf"_s);
        const QString floorPdf = dir.filePath(u"peer_floor.pdf"_s);
        const QString glyphsPdf = dir.filePath(u"peer_glyphs.pdf"_s);
        const QString csv = dir.filePath(u"peer_records.csv"_s);
        const QString xlsx = dir.filePath(u"peer_records.xlsx"_s);
        PdfDocumentInfo info;
        info.title = layout.title; // what writeReportPdf puts in the sheet
        for (int round = 1; round <= roundCount; ++round) {
            if (chosen.contains(u"sheet"_s))
                measure("sheet", round, sheetPdf,
                        [&] { return writeReportPdf(layout, {&data}, sheetPdf).pageCount; });
            if (chosen.contains(u"csv"_s))
                measure("csv", round, csv, [&] {
                    writeRecordsCsv(data, csv);
                    return 0;
                });
            if (chosen.contains(u"xlsx"_s))
                measure("xlsx", round, xlsx, [&] {
                    writeRecordsXlsx(data, xlsx);
                    return 0;
                });
            const bool dumpNow = round == 1 && parser.isSet(dump);
            // Every measurement but these starts from the pages in memory.
            const bool needsPages = std::any_of(chosen.begin(), chosen.end(), [](const QString &m) {
                return m != u"sheet"_s && !kRecordMeasures.contains(m);
            });
            if (!dumpNow && !needsPages)
                continue;
            FilledPages pages;
            measure("fill", round, {}, [&] {
                pages = fillReport(layout, {&data});
                return int(pages.size());
            });
            if (chosen.contains(u"paint"_s))
                measure("paint", round, paintPdf, [&] {
                    writePagesPdf(pages, layout.page, info, paintPdf);
                    return int(pages.size());
                });
            if (chosen.contains(u"floor"_s))
                measure("floor", round, floorPdf, [&] {
                    drawFloor(pages, layout.page, floorPdf,
                              [&](QPainter &painter, qsizetype i, double s) {
                                  drawTextRuns(painter, pages.at(i), s);
                              });
                    return int(pages.size());
                });
            if (chosen.contains(u"glyphs"_s)) {
                const QList<ShapedPage> shaped = shapePages(pages);
                measure("glyphs", round, glyphsPdf, [&] {
                    drawFloor(pages, layout.page, glyphsPdf,
                              [&](QPainter &painter, qsizetype i, double s) {
                                  drawShapedRuns(painter, shaped.at(i), s);
                              });
                    return int(pages.size());
                });
            }
            if (dumpNow)
                dumpPages(pages, parser.value(dump));
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_report_peer: %s\n", error.what());
        return 1;
    }
    return 0;
}
