#pragma once

#include "platform/data/fielddef.h"

#include <QVariant>

#include <memory>

namespace ntr::internal {

/**
 * One posted row in a single allocation: an end offset per field (with a null flag and a
 * Latin-1 flag in its top bits), then the values back to back. Texts that fit Latin-1 take one
 * byte a character, others UTF-16; numbers and date-times take eight bytes. A table of
 * thousands of wide rows thus costs little more than its text, where a QVariant per cell
 * would cost several times as much.
 */
class PackedRow
{
public:
    /** values holds the stored form of each field (see toStoredValue), one per def. */
    PackedRow(const FieldDefs &defs, const QVariantList &values);

    bool isNull(int index) const;
    /** The stored value of a field; type must be the field's type. */
    QVariant value(int index, FieldType type) const;
    QVariantList values(const FieldDefs &defs) const;
    /** The text of a field as storedValueText gives it; type is the field's. Null for null. */
    QString text(int index, FieldType type) const;

private:
    const char *data(int index, qsizetype *length) const;

    int m_fieldCount;
    std::unique_ptr<quint32[]> m_words;
};

} // namespace ntr::internal
