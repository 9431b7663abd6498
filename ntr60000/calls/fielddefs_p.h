#pragma once

#include "platform/data/fielddef.h"

// How the screen shows a declared field: its column title and width, and whether the user may
// see, change or leave it empty.
namespace ntr60000::internal {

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
