#pragma once

#include "platform/pdf/pdfsyntax.h"

#include <QByteArray>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>

namespace ntr {

class PdfFile;

/**
 * A TrueType font embedded in a PDF as a Type0 font whose CIDs are the glyph ids: the glyphs
 * shown, their widths, a ToUnicode map so that text can be searched and copied, and a subset
 * of the font program that keeps the glyph ids (for PDF/A-1b, with its CIDSet). Content
 * streams show glyphs by codes of the font's own embedded CMap, given out in the order the
 * glyphs are first shown: one byte for the first 240 glyphs, which is all a report's text
 * needs, two bytes for the 4,096 after them. One-byte codes make page streams a tenth smaller
 * deflated than two bytes a glyph, and quicker to deflate.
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
    /**
     * Writes the code of glyph into a literal string at out and returns the end (at most
     * four bytes); throws Error naming the font when it has no code left.
     */
    char *writeCode(char *out, quint32 glyph)
    {
        // Read without detaching: this runs for every glyph of every page.
        const quint16 code = glyph < quint32(m_codeOfGlyph.size()) ? m_codeOfGlyph.at(glyph) : 0;
        return writeCodeValue(out, code != kNoCode ? code : newCode(glyph));
    }
    /** Writes the font's objects, its program reduced to the glyphs shown. */
    void write(PdfFile &file) const;

private:
    static constexpr quint16 kNoCode = 0xFFFF;
    static constexpr quint16 kOneByteCodes = 0xF0; ///< 00 to EF; then F000 to FFFF
    static char *writeCodeValue(char *out, quint16 code)
    {
        if (code < kOneByteCodes)
            return writePdfLiteralByte(out, char(code));
        return writePdfLiteralByte(writePdfLiteralByte(out, char(code >> 8)), char(code & 0xFF));
    }
    quint16 newCode(quint32 glyph);
    QByteArray codeHex(quint16 code) const;
    QByteArray encodingCMap(const QByteArray &name) const;
    void learn(const QList<quint32> &glyphs, const QString &text);
    QByteArray subsetProgram() const;
    QByteArray toUnicode() const;

    QRawFont m_font;
    int m_objectNumber = 0;
    QByteArray m_resourceName;
    QByteArray m_postscriptName;
    int m_unitsPerEm = 1000;
    QList<double> m_widths;       ///< by glyph id, in thousandths of an em
    QList<bool> m_used;           ///< by glyph id
    QList<QString> m_texts;       ///< by glyph id: what it shows
    QList<quint16> m_codeOfGlyph; ///< by glyph id; kNoCode until shown
    QList<quint32> m_glyphOfCode; ///< by code, in the order they were given out
};

} // namespace ntr
