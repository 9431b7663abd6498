#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace ntr {

// What a filled page is made of: positioned drawing primitives in page coordinates
// (millimetres from the paper's top-left corner). Text is already laid out: each run is one
// line drawn at its baseline origin, so an output never lays text out again.

struct TextRun
{
    QPointF baseline;  ///< left end of the baseline, mm
    QRectF box;        ///< the run's ink box (line height by advance width), mm; for search
    int fontIndex = 0; ///< into FilledPage::fonts
    QString text;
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
