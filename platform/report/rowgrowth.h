#pragma once

#include "platform/ntrplatform_export.h"

#include <QList>
#include <QPair>

namespace ntr {

/**
 * How much each row of a band (the elements that share a top, within a hundredth of a mm)
 * grows for its wrapped cells: by its tallest cell's growth.
 */
class NTRPLATFORM_EXPORT RowGrowth
{
public:
    /** Growth of under a hundredth of a mm is no growth. */
    void grow(double top, double by);
    double at(double top) const;
    bool any() const { return !m_rows.isEmpty(); }

private:
    QList<QPair<double, double>> m_rows; // row top, growth
};

/**
 * The rows of a band that their print conditions leave out whole: each gives its room back,
 * so what is below moves up and the band shrinks (a table of twenty rows with eight filled).
 */
class CollapsedRows
{
public:
    void add(double top, double room);
    /** The room given back by the rows above top: how far an element at top moves up. */
    double roomAbove(double top) const;
    double total() const;

private:
    QList<QPair<double, double>> m_rows; // row top, room
};

} // namespace ntr
