/*
 * Turns dataset records into chart points and lays them out as texts, lines and rectangles in
 * millimetres, with y growing downwards. readChartData makes the points and decides whether x is a
 * date; layoutChart then hands them to a short-lived ChartPainter. The painter first derives the
 * value axis, reserves room around the plot for titles and labels, and stores the resulting scale.
 * The grid, reference, label, curve and bar steps read that shared scale, so it must be set before
 * they run. A missing number travels through as an empty optional and shows up as a gap, not as
 * zero.
 */
#include "platform/report/chartlayout.h"

#include "platform/data/clientdataset.h"
#include "platform/host/regional.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace ntr {

namespace {

constexpr double kPadding = 1.0;     ///< mm around the chart's contents
constexpr double kGap = 1.5;         ///< mm between a label and what it names
constexpr double kPointInset = 3.0;  ///< mm kept free at both ends of a time axis
constexpr double kMarker = 1.4;      ///< mm, the side of a point's square
constexpr double kSeriesWidth = 0.5; ///< mm
const QColor kGridColor(0xCC, 0xCC, 0xCC);
const QColor kAxisColor(Qt::black);
const QString kNoData = QStringLiteral("Sem valores para o gráfico no período.");

// Text is tried in the regional format first and then in the plain C format, so a text that both
// can read takes the regional value. Blank text, unreadable text and text that parses to infinity
// or NaN give nullopt, which the layout skips.
std::optional<double> numberOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    double number = regionalLocale().toDouble(text, &ok);
    if (!ok)
        number = text.toDouble(&ok);
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

/** A date-time value, or one stored as regional or ISO text; invalid when it is none. */
QDateTime dateTimeOf(const QVariant &value)
{
    // A zero date-time counts as having no date, so it is turned into an invalid value that
    // callers detect with isValid().
    if (value.typeId() == QMetaType::QDateTime)
        return isZeroDateTime(value.toDateTime()) ? QDateTime() : value.toDateTime();
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().startOfDay();
    const QString text = value.toString().trimmed();
    // QDateTime::fromString needs the format to match the whole text, so "05/03/2024" fails the
    // two formats with a time and is read by the third.
    for (const QString &format :
         {QStringLiteral("dd/MM/yyyy HH:mm:ss"), QStringLiteral("dd/MM/yyyy HH:mm"),
          QStringLiteral("dd/MM/yyyy")}) {
        const QDateTime dt = QDateTime::fromString(text, format);
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Whitespace counts as empty too, so a record with a blank x does not stop the other records from
// forming a date axis.
bool isEmptyValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    return value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty();
}

/** Maps values of the axis to y in mm, top of the plot being the axis maximum. */
struct ValueScale
{
    ChartAxis axis;
    QRectF plot;

    double y(double value) const
    {
        // Values outside the axis are pinned to its edge, which is also what clips reference
        // bands. With an axis of 0 to 50 and a plot 60 mm high whose bottom is at 80, the value 20
        // gives 80 - 0.4 * 60 = 56. The division relies on max being above min, which
        // ChartAxis::covering provides by widening equal bounds.
        const double clamped = std::clamp(value, axis.min, axis.max);
        return plot.bottom() - (clamped - axis.min) / (axis.max - axis.min) * plot.height();
    }
};

class ChartPainter
{
public:
    // The spec, data and metrics are kept by reference, so they must outlive the painter. The box
    // is copied and shrunk by the padding here, so later steps work inside it without thinking of
    // the margin.
    ChartPainter(const ChartSpec &spec,
                 const ChartData &data,
                 const QRectF &box,
                 const ChartTextMetrics &metrics)
        : m_spec(spec)
        , m_data(data)
        , m_box(box.adjusted(kPadding, kPadding, -kPadding, -kPadding))
        , m_metrics(metrics)
    {}

    // Call this once per painter: the finished drawing is moved out of the member on return.
    ChartDrawing draw()
    {
        const std::optional<ChartAxis> axis = valueAxis();
        const double top = drawTopRow();
        // Without a single value there is no scale to draw against. The title and legend already
        // added stay, and the message is centred in the space below them.
        if (!axis) {
            centred(kNoData, QRectF(m_box.left(), top, m_box.width(), m_box.bottom() - top));
            return std::move(m_drawing);
        }
        double bottom = m_box.bottom();
        if (!m_spec.xTitle.isEmpty()) {
            bottom -= m_metrics.lineHeight;
            centred(m_spec.xTitle,
                    QRectF(m_box.left(), bottom, m_box.width(), m_metrics.lineHeight));
        }
        // Space is taken from the bottom upwards: the x title first, if there is one, then this
        // row for the labels. The bottom of the plot is what remains.
        bottom -= m_metrics.lineHeight + kGap / 2; // the x labels
        double labelWidth = 0;
        const QList<double> ticks = axis->ticks();
        // The widest tick label fixes the left edge of the plot, so the axis must be known before
        // the plot's width can be.
        for (double tick : ticks)
            labelWidth = std::max(labelWidth, m_metrics.width(tickText(*axis, tick)));
        const QRectF plot(m_box.left() + labelWidth + kGap, top, 0, 0);
        m_scale = {*axis, QRectF(plot.topLeft(), QPointF(m_box.right(), bottom))};
        // The top row and the x title were added before this test, so a box that is too small
        // still returns those.
        if (m_scale.plot.width() < 10 || m_scale.plot.height() < 8)
            return std::move(m_drawing); // no room to draw anything readable

        // Reference bands are appended ahead of the bars and point markers, which share the same
        // list of rectangles, and reference lines ahead of the grid and curves.
        drawReferences();
        drawGrid(ticks);
        drawXLabels();
        if (m_spec.kind == ChartKind::Bar)
            drawBars();
        else
            drawCurves();
        return std::move(m_drawing);
    }

private:
    std::optional<ChartAxis> valueAxis() const
    {
        // The configured limits are a starting range that the data can widen but not narrow. With
        // limits 0 and 10 and a value of 12, the range becomes 0 to 12 before it is rounded to
        // whole steps.
        std::optional<double> low = m_spec.axisMin;
        std::optional<double> high = m_spec.axisMax;
        bool any = false;
        for (const ChartData::Point &point : m_data.points) {
            for (const std::optional<double> &value : point.values) {
                if (!value)
                    continue;
                any = true;
                low = low ? std::min(*low, *value) : *value;
                high = high ? std::max(*high, *value) : *value;
            }
        }
        // Configured limits alone do not make an axis; at least one value is needed, otherwise
        // draw() shows the no-data message.
        if (!any)
            return std::nullopt;
        // Bars grow from zero, so zero has to lie within the axis even when the values are, say,
        // 40 to 45.
        if (m_spec.kind == ChartKind::Bar) {
            low = std::min(*low, 0.0);
            high = std::max(*high, 0.0);
        }
        return ChartAxis::covering(*low, *high);
    }

    static QString tickText(const ChartAxis &axis, double tick)
    {
        return regionalLocale().toString(tick, 'f', axis.decimals);
    }

    void text(const QString &text, QPointF topLeft, const QColor &color = Qt::black)
    {
        m_drawing.texts.append({text, topLeft, color});
    }

    void centred(const QString &line, const QRectF &area)
    {
        text(line, QPointF(area.center().x() - m_metrics.width(line) / 2,
                           area.center().y() - m_metrics.lineHeight / 2));
    }

    /** The y axis title on the left and the legend on the right; returns the plot's top. */
    double drawTopRow()
    {
        const bool legend = m_spec.legend && !m_spec.series.isEmpty();
        if (m_spec.yTitle.isEmpty() && !legend)
            return m_box.top() + m_metrics.lineHeight / 2; // room for the top tick's label
        const double rowTop = m_box.top();
        if (!m_spec.yTitle.isEmpty())
            text(m_spec.yTitle, QPointF(m_box.left(), rowTop));
        if (legend) {
            constexpr double swatch = 4;
            double x = m_box.right();
            // The legend is built from the right edge leftwards, so going through the series
            // backwards leaves them in reading order. With labels 10 mm wide and a right edge at
            // 100, the last label starts at 90, its swatch at 84.5, and the label before it ends
            // at 81.5.
            for (qsizetype i = m_spec.series.size() - 1; i >= 0; --i) {
                const ChartSeries &series = m_spec.series.at(i);
                const QString label = series.legendText();
                x -= m_metrics.width(label);
                text(label, QPointF(x, rowTop));
                x -= kGap + swatch;
                const double middle = rowTop + m_metrics.lineHeight / 2;
                if (m_spec.kind == ChartKind::Bar)
                    m_drawing.rects.append({QRectF(x, middle - swatch / 4, swatch, swatch / 2), 0,
                                            series.color, series.color});
                else
                    m_drawing.lines.append(
                        {QLineF(x, middle, x + swatch, middle), kSeriesWidth, series.color});
                x -= 2 * kGap;
            }
        }
        // The extra half line leaves room for the top tick's label, which is centred on the plot's
        // top edge and so rises above it.
        return rowTop + m_metrics.lineHeight * 1.5;
    }

    void drawReferences()
    {
        const QRectF &plot = m_scale.plot;
        for (const ChartReference &reference : m_spec.references) {
            const double low = std::min(reference.from, reference.to);
            const double high = std::max(reference.from, reference.to);
            // References do not widen the axis, so one may lie wholly outside it. Without this
            // test the clamping in y() would draw it flat against an edge. One that is partly
            // inside is cut: a band of 40 to 70 on an axis of 0 to 50 shows 40 to 50.
            if (high < m_scale.axis.min || low > m_scale.axis.max)
                continue;
            const double yLow = m_scale.y(low);
            const double yHigh = m_scale.y(high);
            if (reference.isLine())
                m_drawing.lines.append(
                    {QLineF(plot.left(), yLow, plot.right(), yLow), 0.3, reference.color});
            else
                m_drawing.rects.append({QRectF(plot.left(), yHigh, plot.width(), yLow - yHigh), 0,
                                        reference.color, reference.color});
            if (reference.label.isEmpty())
                continue;
            // A line's name sits just above the line; a band's name is centred on the part of the
            // band that is visible.
            const double labelTop = reference.isLine() ? yLow - m_metrics.lineHeight
                                                       : (yLow + yHigh - m_metrics.lineHeight) / 2;
            if (!reference.isLine() && yLow - yHigh < m_metrics.lineHeight)
                continue; // the band shows too little of itself to carry its name
            text(reference.label,
                 QPointF(plot.right() - kGap - m_metrics.width(reference.label), labelTop),
                 QColor(0x55, 0x55, 0x55));
        }
    }

    void drawGrid(const QList<double> &ticks)
    {
        const QRectF &plot = m_scale.plot;
        for (double tick : ticks) {
            const double y = m_scale.y(tick);
            // The lowest tick gets no grid line because the horizontal axis is drawn there. The
            // exact comparison works because ticks() computes its first entry as min plus zero
            // steps.
            if (tick != m_scale.axis.min)
                m_drawing.lines.append({QLineF(plot.left(), y, plot.right(), y), 0.1, kGridColor});
            const QString label = tickText(m_scale.axis, tick);
            text(label, QPointF(plot.left() - kGap - m_metrics.width(label),
                                y - m_metrics.lineHeight / 2));
        }
        m_drawing.lines.append({QLineF(plot.bottomLeft(), plot.topLeft()), 0.2, kAxisColor});
        m_drawing.lines.append({QLineF(plot.bottomLeft(), plot.bottomRight()), 0.2, kAxisColor});
    }

    bool spacedByTime() const
    {
        // Time spacing needs two different dates: the last condition keeps the span in xOf() from
        // being zero. Comparing just the first and last points is enough because readChartData
        // sorts dated points.
        return m_spec.kind == ChartKind::Line && m_data.xIsDate && m_data.points.size() > 1
               && m_data.points.first().x < m_data.points.last().x;
    }

    double slotWidth() const
    {
        return m_scale.plot.width() / std::max<qsizetype>(1, m_data.points.size());
    }

    double xOf(qsizetype index) const
    {
        const QRectF &plot = m_scale.plot;
        // Without time spacing a point sits in the middle of an equal slot: four points on 80 mm
        // have slots of 20 mm, the first centred at 10 mm.
        if (!spacedByTime())
            return plot.left() + slotWidth() * (double(index) + 0.5);
        // Positions are proportional to elapsed time between the two insets. On a plot 86 mm wide,
        // points at days 0, 1 and 4 fall at 3, 23 and 83 mm from its left edge.
        const double first = m_data.points.first().x;
        const double span = m_data.points.last().x - first;
        return plot.left() + kPointInset
               + (m_data.points.at(index).x - first) / span * (plot.width() - 2 * kPointInset);
    }

    /**
     * Labels under the axis, left to right, leaving out those that would overlap. Date labels
     * all have one width, so one is measured.
     */
    void drawXLabels()
    {
        const QRectF &plot = m_scale.plot;
        // Starts far to the left so that the first label passes the overlap tests. After that, a
        // label is kept when it clears the last one kept.
        double lastRight = -1e9;
        const double dateWidth = m_data.xIsDate && !m_data.points.isEmpty()
                                     ? m_metrics.width(m_data.points.first().xLabel)
                                     : 0;
        for (qsizetype i = 0; i < m_data.points.size(); ++i) {
            const QString &label = m_data.points.at(i).xLabel;
            if (m_data.xIsDate && xOf(i) - dateWidth / 2 < lastRight + kGap)
                continue;
            const double width = m_data.xIsDate ? dateWidth : m_metrics.width(label);
            // Never under the value labels, never past the chart's right edge.
            const double left
                = std::max(plot.left(), std::min(xOf(i) - width / 2, m_box.right() - width));
            // Tested again on the final position, since holding a label inside the right edge can
            // push it left into its neighbour. In that case the later label is the one dropped.
            if (left < lastRight + kGap)
                continue;
            text(label, QPointF(left, plot.bottom() + kGap / 2));
            lastRight = left + width;
        }
    }

    /** Points too close to tell apart get no marker: the curve shows them. */
    bool pointsMarked() const
    {
        // Markers need 3.5 mm per point, so a 100 mm plot marks up to 28 points. A lone point is
        // marked whatever the width, because no line segment would show it.
        return m_data.points.size() < 2
               || m_scale.plot.width() / double(m_data.points.size()) >= 2.5 * kMarker;
    }

    void drawCurves()
    {
        const bool marked = pointsMarked();
        for (qsizetype s = 0; s < m_spec.series.size(); ++s) {
            const QColor color = m_spec.series.at(s).color;
            std::optional<QPointF> previous;
            for (qsizetype i = 0; i < m_data.points.size(); ++i) {
                // QList::value() gives an empty optional when the list is shorter than the series
                // list, so such a point counts as a gap.
                const std::optional<double> value = m_data.points.at(i).values.value(s);
                if (!value) {
                    // Forgetting the previous point breaks the curve at a missing value instead of
                    // joining its neighbours across the gap.
                    previous.reset();
                    continue;
                }
                const QPointF point(xOf(i), m_scale.y(*value));
                if (previous)
                    m_drawing.lines.append({QLineF(*previous, point), kSeriesWidth, color});
                if (marked)
                    m_drawing.rects.append(
                        {QRectF(point.x() - kMarker / 2, point.y() - kMarker / 2, kMarker, kMarker),
                         0, color, color});
                previous = point;
            }
        }
    }

    void drawBars()
    {
        const qsizetype seriesCount = m_spec.series.size();
        if (seriesCount == 0)
            return;
        // The bars of one point share 70% of its slot. With a slot of 20 mm and two series, each
        // bar is 7 mm wide and 3 mm stay free on either side of the group.
        const double barWidth = slotWidth() * 0.7 / double(seriesCount);
        const double base = m_scale.y(std::clamp(0.0, m_scale.axis.min, m_scale.axis.max));
        for (qsizetype i = 0; i < m_data.points.size(); ++i) {
            const double groupLeft = xOf(i) - barWidth * double(seriesCount) / 2;
            for (qsizetype s = 0; s < seriesCount; ++s) {
                const std::optional<double> value = m_data.points.at(i).values.value(s);
                if (!value)
                    continue;
                const double y = m_scale.y(*value);
                const QColor color = m_spec.series.at(s).color;
                // Taking the smaller y as the top and the absolute difference as the height lets
                // negative values hang below the zero line without a negative size.
                m_drawing.rects.append(
                    {QRectF(QPointF(groupLeft + barWidth * double(s), std::min(y, base)),
                            QSizeF(barWidth, std::abs(base - y))),
                     0, color, color});
            }
        }
    }

    const ChartSpec &m_spec;
    const ChartData &m_data;
    QRectF m_box;
    const ChartTextMetrics &m_metrics;
    ValueScale m_scale;
    ChartDrawing m_drawing;
};

} // namespace

ChartData readChartData(const ChartSpec &spec, ClientDataSet &records, QStringList *missing)
{
    // Returns -1 for a field that is unnamed or not found. Just the named ones are reported, once
    // each, and missing may be null when the caller does not want the list.
    auto indexOf = [&](const QString &field) {
        const int index = field.isEmpty() ? -1 : records.fieldIndex(field);
        if (index < 0 && !field.isEmpty() && missing && !missing->contains(field))
            missing->append(field);
        return index;
    };
    const int xIndex = indexOf(spec.xField);
    // Holds one entry per series, including -1 for unknown fields, so that position s in a point's
    // values matches series s in the spec.
    QList<int> seriesIndex;
    for (const ChartSeries &series : spec.series)
        seriesIndex.append(indexOf(series.field));

    struct Row
    {
        QVariant x;
        QList<std::optional<double>> values;
    };
    // Rows are collected before points are made because one x that is not a date, even in the last
    // record, turns the whole axis into plain labels.
    QList<Row> rows;
    bool allDates = true;
    bool anyX = false;
    if (records.active()) {
        // The walk uses the dataset's own cursor and leaves it at the end.
        for (records.first(); !records.eof(); records.next()) {
            Row row;
            row.x = xIndex >= 0 ? records.value(xIndex) : QVariant();
            for (int index : seriesIndex)
                row.values.append(index >= 0 ? numberOf(records.value(index)) : std::nullopt);
            if (!isEmptyValue(row.x)) {
                anyX = true;
                allDates = allDates && dateTimeOf(row.x).isValid();
            }
            rows.append(std::move(row));
        }
    }

    ChartData data;
    data.xIsDate = anyX && allDates;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        ChartData::Point point;
        point.values = rows.at(i).values;
        if (data.xIsDate) {
            const QDateTime dt = dateTimeOf(rows.at(i).x);
            if (!dt.isValid())
                continue; // a record without a date has no place on a time axis
            // Wall-clock spacing; asking the time zone for each value costs more than the
            // chart's drawing.
            point.x
                = double(dt.date().toJulianDay()) * 86400000.0 + dt.time().msecsSinceStartOfDay();
            point.xLabel = regionalLocale().toString(dt.date(), QStringLiteral("dd/MM/yyyy"));
        } else {
            // Without dates the x is the record's position, so points keep the dataset's order,
            // and a blank x still takes a place.
            point.x = double(i);
            point.xLabel = rows.at(i).x.toString().trimmed();
        }
        data.points.append(std::move(point));
    }
    // The time axis takes its ends from the first and last points, so they must be in order. The
    // stable sort keeps records with equal times in dataset order.
    if (data.xIsDate)
        std::stable_sort(
            data.points.begin(), data.points.end(),
            [](const ChartData::Point &a, const ChartData::Point &b) { return a.x < b.x; });
    return data;
}

ChartAxis ChartAxis::covering(double low, double high)
{
    if (low > high)
        std::swap(low, high);
    // Equal bounds would give a step of zero, so they are spread by 10% or at least 1: a flat 40
    // becomes 36 to 44, and a flat 5 becomes 4 to 6.
    if (high - low < 1e-9) {
        const double pad = std::max(1.0, std::abs(low) * 0.1);
        low -= pad;
        high += pad;
    }
    // Aims at about five steps and rounds the step up to 1, 2, 2.5, 5 or 10 times a power of ten.
    // For 3 to 47 the rough step is 8.8, no factor up to 5 reaches it, so the step is 10 and the
    // axis runs from 0 to 50.
    const double rough = (high - low) / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * magnitude;
    for (double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * magnitude >= rough) {
            step = factor * magnitude;
            break;
        }
    }
    ChartAxis axis;
    axis.step = step;
    // The small tolerance keeps a bound that is a whole number of steps, apart from rounding
    // error, from gaining an extra step.
    axis.min = std::floor(low / step + 1e-9) * step;
    axis.max = std::ceil(high / step - 1e-9) * step;
    // 2.5 steps need one decimal more than their power of ten.
    const int stepDecimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    // A step of 0.25 has one decimal from its power of ten and gains one here, so its ticks read
    // with two; 2.5 gets one, and 25 needs none.
    axis.decimals = stepDecimals + (std::abs(step / magnitude - 2.5) < 1e-9 && step < 10 ? 1 : 0);
    return axis;
}

QList<double> ChartAxis::ticks() const
{
    QList<double> ticks;
    // Rounding the count and multiplying by the index avoids the drift of repeated addition, which
    // could lose the last tick. An axis from 0 to 1.25 with step 0.25 gives a count of 5 and so
    // six ticks, both ends included.
    const int count = int(std::lround((max - min) / step));
    for (int i = 0; i <= count; ++i)
        ticks.append(min + step * i);
    return ticks;
}

ChartDrawing layoutChart(const ChartSpec &spec,
                         const ChartData &data,
                         const QRectF &box,
                         const ChartTextMetrics &metrics)
{
    // The painter lives for this one expression, so the references it holds stay valid throughout.
    return ChartPainter(spec, data, box, metrics).draw();
}

} // namespace ntr
