#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/chartspec.h"
#include "platform/report/pageprimitives.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ntr {

class ClientDataSet;

/** What a chart plots, read once from the report records. */
struct ChartData
{
    struct Point
    {
        double x = 0; ///< wall-clock msecs for dates (by Julian day), else the slot number
        QString xLabel;
        QList<std::optional<double>> values; ///< one per series; nullopt: no value
    };

    bool xIsDate = false;
    QList<Point> points; ///< in x order
};

/**
 * Reads the chart's fields from every record, first to last (the records' cursor ends after
 * the last one). Numbers may be stored as numbers or as text in the regional or the plain
 * format; the x field is a date when every value that is not empty reads as one. Fields the
 * records lack are added to missing and read as empty.
 */
NTRPLATFORM_EXPORT ChartData readChartData(const ChartSpec &spec,
                                           ClientDataSet &records,
                                           QStringList *missing);

/** The value axis: round ticks every step from min to max. */
struct NTRPLATFORM_EXPORT ChartAxis
{
    double min = 0;
    double max = 1;
    double step = 1;
    int decimals = 0;

    /** A range of about five steps of 1, 2, 2.5 or 5 times a power of ten covering [low, high]. */
    static ChartAxis covering(double low, double high);
    QList<double> ticks() const;
};

/** Widths of the chart's font, in mm. */
struct ChartTextMetrics
{
    std::function<double(const QString &)> width;
    double lineHeight = 4;
};

/** A line of text of the chart's font, by its top-left corner. */
struct ChartText
{
    QString text;
    QPointF topLeft;
    QColor color = Qt::black;
};

/** A chart as vector primitives in page coordinates; rectangles come first in drawing order. */
struct ChartDrawing
{
    QList<RectPrimitive> rects;
    QList<LinePrimitive> lines;
    QList<ChartText> texts;
};

/** Lays the chart out in box (mm): titles, legend, value axis, references and series. */
ChartDrawing layoutChart(const ChartSpec &spec,
                         const ChartData &data,
                         const QRectF &box,
                         const ChartTextMetrics &metrics);

} // namespace ntr
