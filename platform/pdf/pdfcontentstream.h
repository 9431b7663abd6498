#pragma once

#include <QByteArray>
#include <QColor>
#include <QGlyphRun>

namespace ntr {

class PdfFont;

/**
 * A page's content stream, with the graphics state it has set so far so that nothing is set
 * twice. Coordinates come in points from the page's top-left corner, y down.
 */
class PdfContentStream
{
public:
    explicit PdfContentStream(double heightPt);

    QByteArray &out() { return m_out; }

    void number(double value);
    void x(double pt) { number(pt); }
    void y(double pt) { number(m_height - pt); }

    void fill(const QColor &color) { setColor(color, m_fill, " rg\n"); }
    void stroke(const QColor &color) { setColor(color, m_stroke, " RG\n"); }
    void lineWidth(double pt);
    /**
     * glyphs in font, from origin in units of ptPerUnit points: one show where the font's
     * advances place them as laid out, an adjustment where they do not, a new line where the
     * baseline moves. Glyph ids go as two-byte binary codes, which deflate far better than hex.
     */
    void show(PdfFont &font, const QGlyphRun &glyphs, const QPointF &origin, double ptPerUnit);

private:
    void setColor(const QColor &color, QRgb &current, const char *op);
    void font(const PdfFont &font, double sizePt);

    QByteArray m_out;
    QByteArray m_show; ///< the show being built, kept to reuse its memory
    double m_height;
    // None of them is PDF's initial state, so the first use always sets it.
    QRgb m_fill = 0x01000000;
    QRgb m_stroke = 0x01000000;
    double m_lineWidth = -1;
    const PdfFont *m_font = nullptr;
    double m_fontSize = 0;
};

} // namespace ntr
