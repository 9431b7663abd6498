#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace ntr {

// What a filled page is made of: positioned drawing primitives in page coordinates
// (millimetres from the paper's top-left corner). Text is already shaped: each run is one
// line of glyphs drawn at its baseline origin, so an output never lays text out or shapes it.

/** Glyphs are positioned in dots of this resolution, and their fonts sized in them. */
constexpr double kGlyphDpi = 1200;
constexpr double kMmPerGlyphDot = 25.4 / kGlyphDpi;

struct TextRun
{
    QPointF baseline;  ///< left end of the baseline, mm
    QRectF box;        ///< the run's ink box (line height by advance width), mm; for search
    int fontIndex = 0; ///< into FilledPage::fonts, the font the glyphs were shaped in
    QString text;      ///< what the glyphs show; for search
    /** text shaped: glyphs from the baseline's left end in glyph dots, a run per font used. */
    QList<QGlyphRun> glyphs;
    QColor color = Qt::black;
};

struct LinePrimitive
{
    QLineF line;
    double width = 0.2; ///< mm
    QColor color = Qt::black;
};

struct RectPrimitive
{
    QRectF rect;
    double lineWidth = 0; ///< mm; 0: no outline
    QColor color = Qt::black;
    QColor fill; ///< invalid: none
};

struct ImagePrimitive
{
    QRectF rect;
    QImage image;
};

/**
 * One page. Fonts are shared by index so a run stays small; their point sizes are real
 * points whatever the device. Rectangles are drawn first, then images, lines and text.
 */
struct FilledPage
{
    int number = 1; ///< 1-based
    QSizeF sizeMm;
    QList<QFont> fonts;
    QList<RectPrimitive> rects;
    QList<ImagePrimitive> images;
    QList<LinePrimitive> lines;
    QList<TextRun> texts;
};

using FilledPages = QList<FilledPage>;

} // namespace ntr
