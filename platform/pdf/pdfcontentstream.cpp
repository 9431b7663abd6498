#include "platform/pdf/pdfcontentstream.h"

#include "platform/pdf/pdffont.h"
#include "platform/pdf/pdfsyntax.h"

#include <algorithm>
#include <cmath>

namespace ntr {

namespace {

/**
 * How far, in points, a glyph may sit from where the font's advances put it before the text is
 * shown with an adjustment: 1/4800 inch, far below any printer's dot.
 */
constexpr double kDriftPt = 72.0 / 4800;

// The most bytes each part of a show takes.
constexpr qsizetype kCodeRoom = 4;                                // an escaped code
constexpr qsizetype kAdjustRoom = kPdfNumberRoom + 4;             // ") n ("
constexpr qsizetype kCloseRoom = 6;                               // "[" and ")] TJ"
constexpr qsizetype kMoveRoom = 1 + 2 * (kPdfNumberRoom + 1) + 3; // " x y Td "
constexpr qsizetype kGlyphRoom = kCodeRoom + kAdjustRoom + kCloseRoom + kMoveRoom + 1;

} // namespace

PdfContentStream::PdfContentStream(double heightPt)
    : m_height(heightPt)
{
    // Qt's pens join with bevels; lines end flat, as the lines are drawn.
    put("2 j\n");
}

QByteArray PdfContentStream::take()
{
    m_buffer.resize(used());
    m_at = m_end = nullptr;
    return std::move(m_buffer);
}

void PdfContentStream::grow(qsizetype bytes)
{
    constexpr qsizetype kFirstRoom = 16 * 1024; // about a page of a report
    const qsizetype written = used();
    m_buffer.resize(std::max({m_buffer.size() * 2, written + bytes, kFirstRoom}));
    m_at = m_buffer.data() + written;
    m_end = m_buffer.data() + m_buffer.size();
}

char *PdfContentStream::writeNumber(char *out, double value)
{
    out = writePdfNumber(out, value);
    *out++ = ' ';
    return out;
}

void PdfContentStream::number(double value)
{
    m_at = writeNumber(room(kPdfNumberRoom + 1), value);
}

void PdfContentStream::lineWidth(double pt)
{
    if (pt == m_lineWidth)
        return;
    m_lineWidth = pt;
    m_at = copy(writeNumber(room(kPdfNumberRoom + 3), pt), "w\n");
}

void PdfContentStream::setColor(const QColor &color, QRgb &current, const char (&op)[5])
{
    const QRgb rgb = color.rgb();
    if (rgb == current)
        return;
    current = rgb;
    char *out = room(3 * kPdfNumberRoom + 2 + 4);
    out = writeNumber(out, qRed(rgb) / 255.0);
    out = writeNumber(out, qGreen(rgb) / 255.0);
    out = writePdfNumber(out, qBlue(rgb) / 255.0);
    m_at = copy(out, op);
}

char *PdfContentStream::font(char *out, const PdfFont &font, double sizePt)
{
    if (&font == m_font && sizePt == m_fontSize)
        return out;
    m_font = &font;
    m_fontSize = sizePt;
    out = copy(out, font.resourceName());
    *out++ = ' ';
    return copy(writeNumber(out, sizePt), "Tf ");
}

void PdfContentStream::show(PdfFont &font,
                            std::span<const quint32> glyphs,
                            std::span<const QPointF> positions,
                            double sizeUnits,
                            const QPointF &origin,
                            double ptPerUnit)
{
    const size_t count = std::min(glyphs.size(), positions.size());
    if (count == 0)
        return;
    const double unitsPerThousandth = sizeUnits / 1000;
    char *out = room(3 + font.resourceName().size() + 1 + kPdfNumberRoom + 4 + kMoveRoom + 1
                     + kCloseRoom + 4 + qsizetype(count) * kGlyphRoom);
    out = copy(out, "BT ");
    out = this->font(out, font, sizeUnits * ptPerUnit);
    QPointF line = positions[0];
    out = writeNumber(out, origin.x() + line.x() * ptPerUnit);
    out = writeNumber(out, m_height - (origin.y() + line.y() * ptPerUnit));
    out = copy(out, "Td ");
    // A show becomes an array where it needs an adjustment: then its bytes move up one for the
    // bracket, which is rarer and cheaper than building each show apart.
    char *showStart = out;
    *out++ = '(';
    bool adjusted = false;
    double pen = line.x();
    auto endShow = [&] {
        if (adjusted) {
            std::memmove(showStart + 1, showStart, size_t(out - showStart));
            *showStart = '[';
            out = copy(out + 1, ")] TJ");
        } else {
            out = copy(out, ") Tj");
        }
    };
    for (size_t i = 0; i < count; ++i) {
        const QPointF &at = positions[i];
        if (at.y() != line.y()) {
            endShow();
            *out++ = ' ';
            out = writeNumber(out, (at.x() - line.x()) * ptPerUnit);
            out = writeNumber(out, (line.y() - at.y()) * ptPerUnit);
            out = copy(out, "Td ");
            showStart = out;
            *out++ = '(';
            adjusted = false;
            line = at;
            pen = at.x();
        }
        const double drift = at.x() - pen;
        if (std::abs(drift) * ptPerUnit > kDriftPt) {
            const double thousandths = std::round(-drift / unitsPerThousandth * 1000) / 1000;
            out = copy(out, ") ");
            out = writePdfNumber(out, thousandths);
            out = copy(out, " (");
            adjusted = true;
            pen -= thousandths * unitsPerThousandth;
        }
        const quint32 id = glyphs[i];
        out = font.writeCode(out, id);
        pen += font.width(id) * unitsPerThousandth;
    }
    endShow();
    m_at = copy(out, " ET\n");
}

} // namespace ntr
