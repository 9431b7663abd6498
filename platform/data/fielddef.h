#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace ntr {

enum class FieldType { String, FixedString, Integer, Float, DateTime, Blob };

/** Wire and file name of a field type: "string", "integer", "float", "datetime", "blob". */
QString fieldTypeName(FieldType type);

/** One declared field of a data set: name, kind, size (characters, for strings) and display. */
struct FieldDef
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0;         ///< characters; strings only
    QString displayLabel; ///< column title in lists; the name when empty
    int displayWidth = 0; ///< column width in characters; 0 means the size
    bool visible = true;
    bool readOnly = false;
    bool required = false;

    /** A field of that name and kind: FieldDef::of(u"IMC"_s, FieldType::Float). */
    static FieldDef of(QString name, FieldType type, int size = 0)
    {
        FieldDef def;
        def.name = std::move(name);
        def.type = type;
        def.size = size;
        return def;
    }
    static FieldDef text(QString name, int size)
    {
        return of(std::move(name), FieldType::String, size);
    }
    static FieldDef dateTime(QString name) { return of(std::move(name), FieldType::DateTime); }
};

using FieldDefs = QList<FieldDef>;

} // namespace ntr
