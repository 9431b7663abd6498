#pragma once

#include <QByteArray>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>

namespace ntr {

class PdfFile;

/**
 * A TrueType font embedded in a PDF as a Type0 font (Identity-H, the glyph ids its CIDs):
 * the glyphs shown, their widths, a ToUnicode map so that text can be searched and copied,
 * and a subset of the font program that keeps the glyph ids (for PDF/A-1b, with its CIDSet).
 */
class PdfFont
{
public:
    /** Whether font has TrueType outlines: PDF/A-1 embeds no other kind in a Type0 font. */
    static bool embeddable(const QRawFont &font);
    /** font must be embeddable. */
    PdfFont(const QRawFont &font, int objectNumber, int index);

    int objectNumber() const { return m_objectNumber; }
    /** The resource name content streams select the font by, such as "/F1". */
    const QByteArray &resourceName() const { return m_resourceName; }
    /** The advance of glyph in thousandths of the font size, exactly as the font's W array. */
    double width(quint32 glyph) const
    {
        return glyph < quint32(m_widths.size()) ? m_widths[glyph] : 0;
    }
    /**
     * Notes the glyphs of run as shown, and what text they came from, until every glyph of the
     * run has its text: each glyph is matched to the characters of text its font maps to it,
     * in order; a glyph no character maps to (a ligature, say) stands for the characters up to
     * the next glyph's, the last glyph for all that are left.
     */
    void use(const QGlyphRun &run, const QString &text);
    /** Writes the font's objects, its program reduced to the glyphs shown. */
    void write(PdfFile &file) const;

private:
    void learn(const QList<quint32> &glyphs, const QString &text);
    QByteArray subsetProgram() const;
    QByteArray toUnicode() const;

    QRawFont m_font;
    int m_objectNumber = 0;
    QByteArray m_resourceName;
    QByteArray m_postscriptName;
    int m_unitsPerEm = 1000;
    QList<double> m_widths; ///< by glyph id, in thousandths of an em
    QList<bool> m_used;     ///< by glyph id
    QList<QString> m_texts; ///< by glyph id: what it shows
};

} // namespace ntr
