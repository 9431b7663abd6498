#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace ntr {

enum class ChartKind { Line, Bar };

/** One curve (or one bar of each group): a numeric field of the report records. */
struct ChartSeries
{
    QString field;
    QString label; ///< legend text; empty: the field name
    QColor color = Qt::darkBlue;

    QString legendText() const { return label.isEmpty() ? field : label; }
    bool operator==(const ChartSeries &) const = default;
};

/**
 * A reference on the value axis, drawn behind the series: a band from `from` to `to` (an
 * IMC class), or a line at `from` when `to` equals it.
 */
struct ChartReference
{
    double from = 0;
    double to = 0;
    QString label;
    QColor color = QColor(0xE0, 0xE0, 0xE0);

    bool isLine() const { return from == to; }
    bool operator==(const ChartReference &) const = default;
};

/**
 * A chart over the records of the report, first to last: x is a date-time or text field
 * (dates are put in order and spaced by time, texts keep the records' order, one slot each),
 * y one or more numeric fields. A record whose y value is empty leaves a gap in its curve.
 * The value axis spans the data and at least [axisMin, axisMax] when they are set.
 */
struct ChartSpec
{
    ChartKind kind = ChartKind::Line;
    QString xField;
    QList<ChartSeries> series;
    QString xTitle;
    QString yTitle;
    bool legend = true;
    std::optional<double> axisMin;
    std::optional<double> axisMax;
    QList<ChartReference> references;

    bool operator==(const ChartSpec &) const = default;
};

} // namespace ntr
