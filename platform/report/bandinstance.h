#pragma once

#include "platform/report/pageprimitives.h"

#include <QList>

namespace ntr {

/** Positions closer than this (mm) are the same. */
constexpr double kLayoutEpsilon = 0.01;

/** One unit of a band that a page break never splits: a memo line, or a whole element. */
struct Atom
{
    double top = 0;
    double bottom = 0;
    QList<TextRun> texts;
    QList<LinePrimitive> lines;
    QList<RectPrimitive> rects;
    QList<ImagePrimitive> images;
    bool memoLine = false;
};

/** A band laid out for one record, in band coordinates (y from the band's top, x on page). */
struct BandInstance
{
    double height = 0;
    QList<Atom> atoms;
};

} // namespace ntr
