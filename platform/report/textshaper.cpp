/*
 * Text is laid out with QTextLayout and returned as lines of positioned glyphs that can be drawn
 * later on any device. Layout runs against a tiny image that serves for its resolution, so
 * measurements come out in glyph dots whatever the screen or printer. line() shapes a text as a
 * single line and wrap() breaks it to a width in millimetres; both pass their result through
 * shapedRange().
 */
#include "platform/report/textshaper.h"

#include <QTextLayout>

#include <algorithm>

namespace ntr {

namespace {

/** The characters [from, from + length) of line, their glyphs from their baseline's left end. */
ShapedLine shapedRange(const QTextLine &line, const QString &text, int from, int length)
{
    ShapedLine shaped;
    if (length <= 0)
        return shaped;
    shaped.text = text.mid(from, length);
    // Positions count from the start of the layout's text, not of this line. The width is stored
    // in millimetres while glyph positions stay in dots.
    const double left = line.cursorToX(from);
    shaped.width = (line.cursorToX(from + length) - left) * kMmPerGlyphDot;
    // Glyph positions come relative to the layout. With left 12 and the baseline at 70, a glyph at
    // (20, 70) moves to (8, 0).
    const QPointF origin(left, line.y() + line.ascent());
    shaped.glyphs = line.glyphRuns(from, length);
    for (QGlyphRun &run : shaped.glyphs) {
        QList<QPointF> positions = run.positions();
        for (QPointF &position : positions)
            position -= origin;
        run.setPositions(positions);
    }
    return shaped;
}

bool isSpace(QChar c)
{
    return c.isSpace();
}

} // namespace

TextShaper::TextShaper()
    : m_device(1, 1, QImage::Format_Mono)
{
    const int dotsPerMeter = qRound(kGlyphDpi / 0.0254);
    m_device.setDotsPerMeterX(dotsPerMeter);
    m_device.setDotsPerMeterY(dotsPerMeter);
}

QFontMetricsF TextShaper::metrics(const QFont &font) const
{
    return QFontMetricsF(font, &m_device);
}

ShapedLine TextShaper::line(const QFont &font, const QString &text) const
{
    // QTextLayout takes a non-const device, hence the cast in these const methods.
    QTextLayout layout(text, font, const_cast<QImage *>(&m_device));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.lineCount() > 0 ? shapedRange(layout.lineAt(0), text, 0, int(text.size()))
                                  : ShapedLine();
}

QList<ShapedLine> TextShaper::wrap(const QFont &font, const QString &text, double widthMm) const
{
    QList<ShapedLine> lines;
    // A width of zero or less becomes one dot, and breaking anywhere then still places text on
    // each line.
    const double widthDots = std::max(1.0, widthMm / kMmPerGlyphDot);
    const QStringList paragraphs
        = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : paragraphs) {
        if (paragraph.isEmpty()) {
            lines.append(ShapedLine());
            continue;
        }
        QTextLayout layout(paragraph, font, const_cast<QImage *>(&m_device));
        layout.setTextOption(option);
        layout.beginLayout();
        // The width must be set before the next createLine(), because it decides how much text the
        // line takes.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(widthDots);
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // A wrapped line is aligned and drawn without the spaces at its ends.
            const auto begin = paragraph.cbegin() + line.textStart();
            const auto end = begin + line.textLength();
            const auto first = std::find_if_not(begin, end, isSpace);
            // The backward search stops at first, so a line of spaces gives length 0. For "  ab c
            // " first is 2 and last is 6, leaving "ab c".
            const auto last = std::find_if_not(std::make_reverse_iterator(end),
                                               std::make_reverse_iterator(first), isSpace)
                                  .base();
            lines.append(
                shapedRange(line, paragraph, int(first - paragraph.cbegin()), int(last - first)));
        }
    }
    // Blank lines at the end are dropped and those between text stay; an empty text gives an empty
    // list.
    while (!lines.isEmpty() && lines.last().text.isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace ntr
