#include "platform/report/valuescope.h"

#include "platform/data/clientdataset.h"

namespace ntr {

std::optional<QVariant> ValueScope::value(const QString &field)
{
    if (m_rows) {
        const int column = m_rows->columnIndex(field);
        if (column >= 0)
            return m_rows->rows.at(m_row).at(column);
    }
    if (!m_records)
        return std::nullopt;
    auto it = m_indexCache.find(field);
    if (it == m_indexCache.end())
        it = m_indexCache.insert(field, m_records->fieldIndex(field));
    if (*it < 0)
        return std::nullopt;
    // Past the last record the cursor stays on it (eof), so pages of what follows the
    // records still show it.
    return !m_records->active() || m_records->isEmpty() ? QVariant() : m_records->value(*it);
}

} // namespace ntr
