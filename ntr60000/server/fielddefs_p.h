/*
 * Builds field definitions by nesting calls: an inner builder fixes name, kind and size, and
 * wrappers around it set display or access attributes on their own copy and return it.
 */
#pragma once

#include "platform/data/fielddef.h"

// Short builders for the field declarations of the screen's data sets and queries.
namespace ntr60000::internal {

// Size stays 0 for kinds that declare no length, such as dates, numbers and blobs.
inline ntr::FieldDef declare(const QString &name, ntr::FieldType type, int size = 0)
{
    return ntr::FieldDef::of(name, type, size);
}

inline ntr::FieldDef text(const QString &name, int size)
{
    return declare(name, ntr::FieldType::String, size);
}
inline ntr::FieldDef fixedText(const QString &name, int size)
{
    return declare(name, ntr::FieldType::FixedString, size);
}
inline ntr::FieldDef dateTime(const QString &name)
{
    return declare(name, ntr::FieldType::DateTime);
}
inline ntr::FieldDef floatNumber(const QString &name)
{
    return declare(name, ntr::FieldType::Float);
}
inline ntr::FieldDef blob(const QString &name)
{
    return declare(name, ntr::FieldType::Blob);
}

// Sets label and width together: without a width argument, it resets a width given earlier to 0.
inline ntr::FieldDef labelled(ntr::FieldDef def, const QString &label, int width = 0)
{
    def.displayLabel = label;
    def.displayWidth = width;
    return def;
}
inline ntr::FieldDef hidden(ntr::FieldDef def)
{
    def.visible = false;
    return def;
}
inline ntr::FieldDef readOnly(ntr::FieldDef def)
{
    def.readOnly = true;
    return def;
}
inline ntr::FieldDef required(ntr::FieldDef def)
{
    def.required = true;
    return def;
}

} // namespace ntr60000::internal
