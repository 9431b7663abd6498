#include "platform/report/valuescope.h"

#include "platform/data/clientdataset.h"

#include <utility>

namespace ntr {

std::optional<QVariant> ValueScope::value(const QString &field)
{
    for (const auto &[rows, row] : {std::pair(m_bandRows, m_bandRow), std::pair(m_rows, m_row)}) {
        if (!rows)
            continue;
        const int column = rows->columnIndex(field);
        if (column >= 0)
            return rows->rows.at(row).at(column);
    }
    const int index = recordIndex(field);
    if (index < 0)
        return std::nullopt;
    // Past the last record the cursor stays on it (eof), so pages of what follows the
    // records still show it.
    return !m_records->active() || m_records->isEmpty() ? QVariant() : m_records->value(index);
}

QString ValueScope::cutOff(const QString &field)
{
    for (const QueryRows *rows : {m_bandRows, m_rows}) {
        if (rows && rows->columnIndex(field) >= 0)
            return QString();
    }
    const int index = recordIndex(field);
    if (index < 0 || !m_records->active() || m_records->isEmpty())
        return QString();
    return m_records->field(index).cutOff();
}

int ValueScope::recordIndex(const QString &field)
{
    if (!m_records)
        return -1;
    auto it = m_indexCache.find(field);
    if (it == m_indexCache.end())
        it = m_indexCache.insert(field, m_records->fieldIndex(field));
    return *it;
}

} // namespace ntr
