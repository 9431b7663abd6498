#pragma once

#include "platform/data/fielddef.h"

#include <QStringView>

#include <vector>

namespace ntr::internal {

/**
 * Field positions by name, case-insensitive, built once for a list of fields: a lookup hashes
 * the name and compares it with one or two candidates instead of with every field.
 */
class FieldNameIndex
{
public:
    /** Indexes names; they must outlive the index unchanged (the data set's own definitions). */
    void rebuild(const FieldDefs &defs);
    /** The first field of that name, as a scan from the first field would find it; -1: none. */
    int indexOf(const FieldDefs &defs, QStringView name) const;

private:
    std::vector<int> m_slots; // field index + 1 in each slot, 0 for an empty one
    size_t m_mask = 0;
};

} // namespace ntr::internal
