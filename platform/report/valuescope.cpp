/*
 * Finds a field's value by name in the band's rows, then in the other rows, then in the current
 * record. Column positions are cached along the way, so repeated lookups through one FieldRef skip
 * the search by name. The cut-off lookup follows the same order and has to stay in step with it.
 */
#include "platform/report/valuescope.h"

#include "platform/data/clientdataset.h"

#include <utility>

namespace ntr {

int FieldRef::columnIn(const QueryRows &rows, Column &cached) const
{
    // Shared columns cannot change under the copy held: the same data is the same names.
    if (rows.columns.constData() != cached.columns.constData()
        || rows.columns.size() != cached.columns.size()) {
        // Holding the copy keeps its data alive, so another list cannot turn up at the same
        // address and pass for this one.
        cached.columns = rows.columns;
        cached.index = rows.columnIndex(m_name);
    }
    return cached.index;
}

std::optional<QVariant> ValueScope::value(const QString &field)
{
    FieldRef ref(field);
    return value(ref);
}

std::optional<QVariant> ValueScope::value(FieldRef &field)
{
    const std::pair<const QueryRows *, int> sources[]{{m_bandRows, m_bandRow}, {m_rows, m_row}};
    // One cache for each source, or the two would overwrite each other at every lookup.
    FieldRef::Column *const cached[]{&field.m_bandColumn, &field.m_rowColumn};
    for (int i = 0; i < 2; ++i) {
        const auto &[rows, row] = sources[i];
        if (!rows)
            continue;
        const int column = field.columnIn(*rows, *cached[i]);
        if (column >= 0)
            return rows->rows.at(row).at(column);
    }
    if (field.m_recordIndex == FieldRef::kUnresolved)
        field.m_recordIndex = recordIndex(field.name());
    const int index = field.m_recordIndex;
    // No value at all means an unknown field; a known field without a current record gives an
    // empty QVariant instead.
    if (index < 0)
        return std::nullopt;
    // Past the last record the cursor stays on it (eof), so pages of what follows the
    // records still show it.
    return !m_records->active() || m_records->isEmpty() ? QVariant() : m_records->value(index);
}

QString ValueScope::cutOff(const QString &field)
{
    // A field found in rows hides the record's field of that name, whose cut must not be reported
    // for it.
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
