/*
 * Converts shaped text lines to a compact form and back. Packing copies each line's text, width
 * and glyph runs, and drops the whole list at the first run it cannot hold. Unpacking rebuilds the
 * runs from those same fields, so the two directions must change together.
 */
#include "platform/report/packedlines_p.h"

#include <algorithm>

namespace ntr::internal {

namespace {

// 0.5 passes; 0.1 fails, because its nearest float widens to a slightly different double. NaN
// fails too, as it never equals itself.
bool exactAsFloat(qreal value)
{
    return qreal(float(value)) == value;
}

} // namespace

std::optional<PackedLines> PackedLines::pack(const QList<ShapedLine> &lines)
{
    PackedLines packed;
    packed.m_lines.reserve(lines.size());
    for (const ShapedLine &line : lines) {
        Line &to = packed.m_lines.emplace_back();
        to.text = line.text;
        to.width = line.width;
        to.runs.reserve(line.glyphs.size());
        for (const QGlyphRun &run : line.glyphs) {
            Run &r = to.runs.emplace_back();
            r.font = run.rawFont();
            r.flags = run.flags();
            r.bounds = run.boundingRect();
            r.glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            if (positions.size() != r.glyphs.size())
                return std::nullopt;
            // One raised glyph makes the run keep y for all its glyphs, so r.y is either empty or
            // as long as r.x. unpack indexes both lists with the same i and relies on this.
            const bool onBaseline = std::all_of(positions.cbegin(), positions.cend(),
                                                [](const QPointF &p) { return p.y() == 0; });
            r.x.reserve(positions.size());
            if (!onBaseline)
                r.y.reserve(positions.size());
            for (const QPointF &p : positions) {
                if (!exactAsFloat(p.x()) || !exactAsFloat(p.y()))
                    return std::nullopt;
                r.x.append(float(p.x()));
                if (!onBaseline)
                    r.y.append(float(p.y()));
            }
        }
    }
    return packed;
}

QList<ShapedLine> PackedLines::unpack() const
{
    QList<ShapedLine> lines;
    lines.reserve(m_lines.size());
    for (const Line &line : m_lines) {
        ShapedLine &to = lines.emplace_back();
        to.text = line.text;
        to.width = line.width;
        to.glyphs.reserve(line.runs.size());
        for (const Run &r : line.runs) {
            QList<QPointF> positions;
            positions.reserve(r.x.size());
            for (qsizetype i = 0; i < r.x.size(); ++i)
                positions.append(QPointF(r.x[i], r.y.isEmpty() ? 0.0 : qreal(r.y[i])));
            QGlyphRun &run = to.glyphs.emplace_back();
            run.setRawFont(r.font);
            run.setGlyphIndexes(r.glyphs);
            run.setPositions(positions);
            run.setFlags(r.flags);
            // Restores the saved rectangle, so a non-empty one is not recomputed from the font.
            run.setBoundingRect(r.bounds);
        }
    }
    return lines;
}

qsizetype PackedLines::bytes() const
{
    // List headers and heap blocks of a line and of a run.
    constexpr qsizetype kLineOverhead = 64;
    constexpr qsizetype kRunOverhead = 112;
    qsizetype bytes = 0;
    for (const Line &line : m_lines) {
        bytes += sizeof(Line) + kLineOverhead + line.text.size() * qsizetype(sizeof(QChar));
        // Ten glyphs on the baseline add 40 bytes of indexes and 40 of x; off it, another 40 of y.
        // Font data is not counted.
        for (const Run &r : line.runs)
            bytes += sizeof(Run) + kRunOverhead + r.glyphs.size() * qsizetype(sizeof(quint32))
                     + (r.x.size() + r.y.size()) * qsizetype(sizeof(float));
    }
    return bytes;
}

} // namespace ntr::internal
