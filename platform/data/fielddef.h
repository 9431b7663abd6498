#pragma once

#include <QList>
#include <QString>

namespace ntr {

enum class FieldType { String, FixedString, Integer, Float, DateTime, Blob };

/** Wire and file name of a field type: "string", "integer", "float", "datetime", "blob". */
QString fieldTypeName(FieldType type);

/** One declared field of a data set: name, kind, size (characters, for strings) and display. */
struct FieldDef
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0;              ///< characters; strings only
    QString displayLabel;      ///< column title in lists; the name when empty
    int displayWidth = 0;      ///< column width in characters; 0 means the size
    bool visible = true;
    bool readOnly = false;
    bool required = false;
};

using FieldDefs = QList<FieldDef>;

} // namespace ntr
