#pragma once

#include <QByteArray>
#include <QColor>
#include <QPointF>

#include <cstring>
#include <span>

namespace ntr {

class PdfFont;

/**
 * A page's content stream, with the graphics state it has set so far so that nothing is set
 * twice. Coordinates come in points from the page's top-left corner, y down.
 *
 * It is written through a pointer into a buffer sized ahead: each operator first makes room
 * for the most it can write, so that no byte or number grows the buffer on its own.
 */
class PdfContentStream
{
public:
    explicit PdfContentStream(double heightPt);

    /** The stream written, handed over; the stream is left empty. */
    QByteArray take();

    /** Appends bytes as they are. */
    void put(const QByteArray &bytes) { m_at = copy(room(bytes.size()), bytes); }
    template<qsizetype N>
    void put(const char (&literal)[N])
    {
        m_at = copy(room(N - 1), literal);
    }
    /** Appends value and a space. */
    void number(double value);
    void x(double pt) { number(pt); }
    void y(double pt) { number(m_height - pt); }

    void fill(const QColor &color) { setColor(color, m_fill, " rg\n"); }
    void stroke(const QColor &color) { setColor(color, m_stroke, " RG\n"); }
    void lineWidth(double pt);
    /**
     * glyphs at positions (as many as glyphs) in font sized sizeUnits, from origin in units of
     * ptPerUnit points: one show where the font's advances place them as laid out, an
     * adjustment where they do not, a new line where the baseline moves.
     */
    void show(PdfFont &font,
              std::span<const quint32> glyphs,
              std::span<const QPointF> positions,
              double sizeUnits,
              const QPointF &origin,
              double ptPerUnit);

private:
    /** Makes room for bytes more and returns where they go. */
    char *room(qsizetype bytes)
    {
        if (m_end - m_at < bytes)
            grow(bytes);
        return m_at;
    }
    void grow(qsizetype bytes);
    qsizetype used() const { return m_at ? m_at - m_buffer.constData() : 0; }
    static char *copy(char *out, const QByteArray &bytes)
    {
        std::memcpy(out, bytes.constData(), size_t(bytes.size()));
        return out + bytes.size();
    }
    template<qsizetype N>
    static char *copy(char *out, const char (&literal)[N])
    {
        std::memcpy(out, literal, N - 1);
        return out + N - 1;
    }
    static char *writeNumber(char *out, double value);
    void setColor(const QColor &color, QRgb &current, const char (&op)[5]);
    char *font(char *out, const PdfFont &font, double sizePt);

    QByteArray m_buffer; ///< sized ahead; the stream is what lies before m_at
    char *m_at = nullptr;
    char *m_end = nullptr;
    double m_height;
    // None of them is PDF's initial state, so the first use always sets it.
    QRgb m_fill = 0x01000000;
    QRgb m_stroke = 0x01000000;
    double m_lineWidth = -1;
    const PdfFont *m_font = nullptr;
    double m_fontSize = 0;
};

} // namespace ntr
