#pragma once

#include <QList>
#include <QPair>

namespace ntr {

/**
 * How much each row of a band (the elements that share a top, within a hundredth of a mm)
 * grows for its wrapped cells: by its tallest cell's growth.
 */
class RowGrowth
{
public:
    /** Growth of under a hundredth of a mm is no growth. */
    void grow(double top, double by);
    double at(double top) const;
    bool any() const { return !m_rows.isEmpty(); }

private:
    QList<QPair<double, double>> m_rows; // row top, growth
};

} // namespace ntr
