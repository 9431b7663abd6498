#include "platform/pdf/pdfcontentstream.h"

#include "platform/pdf/pdffont.h"
#include "platform/pdf/pdfsyntax.h"

#include <cmath>

namespace ntr {

namespace {

/**
 * How far, in points, a glyph may sit from where the font's advances put it before the text is
 * shown with an adjustment: 1/4800 inch, far below any printer's dot.
 */
constexpr double kDriftPt = 72.0 / 4800;

} // namespace

PdfContentStream::PdfContentStream(double heightPt)
    : m_height(heightPt)
{
    // Qt's pens join with bevels; lines end flat, as the lines are drawn.
    m_out = "2 j\n";
}

void PdfContentStream::number(double value)
{
    appendPdfNumber(m_out, value);
    m_out += ' ';
}

void PdfContentStream::lineWidth(double pt)
{
    if (pt == m_lineWidth)
        return;
    m_lineWidth = pt;
    number(pt);
    m_out += "w\n";
}

void PdfContentStream::setColor(const QColor &color, QRgb &current, const char *op)
{
    const QRgb rgb = color.rgb();
    if (rgb == current)
        return;
    current = rgb;
    appendPdfNumber(m_out, qRed(rgb) / 255.0);
    m_out += ' ';
    appendPdfNumber(m_out, qGreen(rgb) / 255.0);
    m_out += ' ';
    appendPdfNumber(m_out, qBlue(rgb) / 255.0);
    m_out += op;
}

void PdfContentStream::font(const PdfFont &font, double sizePt)
{
    if (&font == m_font && sizePt == m_fontSize)
        return;
    m_font = &font;
    m_fontSize = sizePt;
    m_out += font.resourceName();
    m_out += ' ';
    number(sizePt);
    m_out += "Tf ";
}

void PdfContentStream::show(PdfFont &font,
                            const QGlyphRun &glyphs,
                            const QPointF &origin,
                            double ptPerUnit)
{
    const QList<quint32> ids = glyphs.glyphIndexes();
    if (ids.isEmpty())
        return;
    const QList<QPointF> positions = glyphs.positions();
    const double size = glyphs.rawFont().pixelSize(); // in units
    const double unitsPerThousandth = size / 1000;
    m_out += "BT ";
    this->font(font, size * ptPerUnit);
    QPointF line = positions[0];
    number(origin.x() + line.x() * ptPerUnit);
    y(origin.y() + line.y() * ptPerUnit);
    m_out += "Td ";
    // The show is written through a pointer into room for every code left, each escaped at
    // worst: appending byte by byte was a fifth of the writer's time.
    constexpr qsizetype kCodeRoom = 4;
    char *code = nullptr;
    auto makeRoom = [&](qsizetype codes) {
        const qsizetype used = m_show.size();
        m_show.resize(used + codes * kCodeRoom);
        code = m_show.data() + used;
    };
    auto closeRoom = [&] {
        m_show.truncate(code - m_show.constData());
    };
    m_show.truncate(0);
    m_show += '(';
    makeRoom(ids.size());
    bool adjusted = false;
    double pen = line.x();
    auto endShow = [&](qsizetype codesLeft) {
        closeRoom();
        m_show += ')';
        if (adjusted) {
            m_out += '[';
            m_out += m_show;
            m_out += "] TJ";
        } else {
            m_out += m_show;
            m_out += " Tj";
        }
        m_show.truncate(0);
        m_show += '(';
        makeRoom(codesLeft);
        adjusted = false;
    };
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QPointF &at = positions[i];
        if (at.y() != line.y()) {
            endShow(ids.size() - i);
            m_out += ' ';
            number((at.x() - line.x()) * ptPerUnit);
            number((line.y() - at.y()) * ptPerUnit);
            m_out += "Td ";
            line = at;
            pen = at.x();
        }
        const double drift = at.x() - pen;
        if (std::abs(drift) * ptPerUnit > kDriftPt) {
            const double thousandths = std::round(-drift / unitsPerThousandth * 1000) / 1000;
            closeRoom();
            m_show += ") ";
            appendPdfNumber(m_show, thousandths);
            m_show += " (";
            makeRoom(ids.size() - i);
            adjusted = true;
            pen -= thousandths * unitsPerThousandth;
        }
        const quint32 id = ids[i];
        code = font.writeCode(code, id);
        pen += font.width(id) * unitsPerThousandth;
    }
    endShow(0);
    m_out += " ET\n";
}

} // namespace ntr
