#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/pageprimitives.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QString>

namespace ntr {

/** One line of shaped text, ready to draw on any device. */
struct ShapedLine
{
    QString text;            ///< the line's characters
    double width = 0;        ///< advance width, mm
    QList<QGlyphRun> glyphs; ///< as TextRun::glyphs
};

/**
 * Shapes text at kGlyphDpi, so that line breaks, widths and glyphs are the same whatever the
 * device the text is drawn on: a painter scaled to glyph dots draws the glyphs as they are.
 */
class NTRPLATFORM_EXPORT TextShaper
{
public:
    TextShaper();

    /** The font's metrics in glyph dots. */
    QFontMetricsF metrics(const QFont &font) const;
    /** text on one line, the spaces at its ends included. */
    ShapedLine line(const QFont &font, const QString &text) const;
    /**
     * text in lines of at most widthMm, broken at word boundaries (anywhere in a word that is
     * wider), each line without the spaces at its ends; "\n" starts a paragraph, an empty
     * paragraph is an empty line, and empty lines at the end are left out.
     */
    QList<ShapedLine> wrap(const QFont &font, const QString &text, double widthMm) const;

private:
    QImage m_device;
};

} // namespace ntr
