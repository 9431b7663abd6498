/*
 * Maps each field type to its name in packets; String and FixedString share one, so the name alone
 * cannot tell them apart.
 */
#include "platform/data/fielddef.h"

namespace ntr {

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString:
        return QStringLiteral("string");
    case FieldType::Integer:
        return QStringLiteral("integer");
    case FieldType::Float:
        return QStringLiteral("float");
    case FieldType::DateTime:
        return QStringLiteral("datetime");
    case FieldType::Blob:
        return QStringLiteral("blob");
    }
    return QString();
}

} // namespace ntr
