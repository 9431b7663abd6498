#pragma once

#include "platform/report/textshaper.h"

#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <optional>

namespace ntr::internal {

/**
 * Shaped lines in about half the memory, for texts held from the pass that counts pages to the
 * pass that builds them: glyph positions as floats, and no vertical ones when the glyphs sit on
 * the baseline. Only what comes back exactly is packed.
 */
class PackedLines
{
public:
    /** nullopt when some glyph position would not come back exactly. */
    static std::optional<PackedLines> pack(const QList<ShapedLine> &lines);

    QList<ShapedLine> unpack() const;
    /** About what it takes in memory. */
    qsizetype bytes() const;

private:
    struct Run
    {
        QRawFont font;
        QGlyphRun::GlyphRunFlags flags;
        QRectF bounds;
        QList<quint32> glyphs;
        QList<float> x;
        QList<float> y; ///< empty: every glyph on the baseline
    };
    struct Line
    {
        QString text;
        double width = 0;
        QList<Run> runs;
    };

    QList<Line> m_lines;
};

} // namespace ntr::internal
