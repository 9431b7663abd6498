/*
 * Keeps two lists keyed by a row's top: growth, where the largest value of a row wins, and room
 * given back, where the values add up. Tops are matched within kLayoutEpsilon, since computed
 * positions may differ slightly.
 */
#include "platform/report/rowgrowth.h"

#include "platform/report/bandinstance.h"

#include <algorithm>
#include <cmath>

namespace ntr {

void RowGrowth::grow(double top, double by)
{
    if (by <= kLayoutEpsilon)
        return;
    for (auto &[rowTop, grown] : m_rows) {
        if (std::abs(rowTop - top) <= kLayoutEpsilon) {
            // Growths of 2 and then 5 at one top leave 5, not 7.
            grown = std::max(grown, by);
            return;
        }
    }
    m_rows.append({top, by});
}

double RowGrowth::at(double top) const
{
    for (const auto &[rowTop, grown] : m_rows) {
        if (std::abs(rowTop - top) <= kLayoutEpsilon)
            return grown;
    }
    return 0;
}

void CollapsedRows::add(double top, double room)
{
    if (room > kLayoutEpsilon)
        m_rows.append({top, room});
}

double CollapsedRows::roomAbove(double top) const
{
    double room = 0;
    for (const auto &[rowTop, rowRoom] : m_rows) {
        // Strictly above, so a collapsed row does not move elements at its own top.
        if (rowTop < top - kLayoutEpsilon)
            room += rowRoom;
    }
    return room;
}

double CollapsedRows::total() const
{
    double room = 0;
    for (const auto &[rowTop, rowRoom] : m_rows)
        room += rowRoom;
    return room;
}

} // namespace ntr
