#pragma once

#include "platform/pdf/pdfsyntax.h"

#include <QByteArray>
#include <QList>
#include <QRawFont>
#include <QString>

#include <cstring>
#include <span>
#include <vector>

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
        return glyph < m_glyphs.size() ? m_glyphs[glyph].width : 0;
    }
    /**
     * Notes the glyphs of run as shown, and what text they came from, until every glyph of the
     * run has its text: each glyph is matched to the characters of text its font maps to it,
     * in order; a glyph no character maps to (a ligature, say) stands for the characters up to
     * the next glyph's, the last glyph for all that are left.
     */
    void use(std::span<const quint32> glyphs, const QString &text);
    /**
     * Writes the code of glyph into a literal string at out and returns the end (at most
     * four bytes); throws Error naming the font when it has no code left.
     */
    char *writeCode(char *out, quint32 glyph)
    {
        if (glyph >= m_glyphs.size())
            glyph = 0; // a glyph the font does not have shows as .notdef
        const Glyph *written = &m_glyphs[glyph];
        if (written->codeLength == 0)
            written = &giveCode(glyph);
        // Always four bytes, the most a code takes: one fixed copy, however long the code.
        std::memcpy(out, written->code, sizeof written->code);
        return out + written->codeLength;
    }
    /** Writes the font's objects, its program reduced to the glyphs shown. */
    void write(PdfFile &file) const;

private:
    static constexpr quint16 kNoCode = 0xFFFF;
    static constexpr quint16 kOneByteCodes = 0xF0; ///< 00 to EF; then F000 to FFFF
    /** What a page needs of a glyph, together, as it is read for every glyph shown. */
    struct Glyph
    {
        double width = 0;      ///< in thousandths of an em, as the W array
        char code[4] = {};     ///< the code as it goes in a literal string, escaped
        quint8 codeLength = 0; ///< 0 until the glyph is first shown
        bool hasText = false;  ///< whether what it shows is known
    };
    const Glyph &giveCode(quint32 glyph);
    QByteArray codeHex(quint16 code) const;
    QByteArray encodingCMap(const QByteArray &name) const;
    void learn(std::span<const quint32> glyphs, const QString &text);
    QByteArray subsetProgram() const;
    QByteArray toUnicode() const;

    QRawFont m_font;
    int m_objectNumber = 0;
    QByteArray m_resourceName;
    QByteArray m_postscriptName;
    int m_unitsPerEm = 1000;
    std::vector<Glyph> m_glyphs;  ///< by glyph id
    QList<bool> m_used;           ///< by glyph id
    QList<QString> m_texts;       ///< by glyph id: what it shows
    QList<quint16> m_codeOfGlyph; ///< by glyph id; kNoCode until shown
    QList<quint32> m_glyphOfCode; ///< by code, in the order they were given out
};

} // namespace ntr
