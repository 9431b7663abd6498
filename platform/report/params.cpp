/*
 * Looks parameters up by scanning the list in order, ignoring case, so of two entries with the
 * same name the first added is found.
 */
#include "platform/report/params.h"

#include "platform/core/errors.h"

namespace ntr {

// The pointer refers to the list's own storage, so adding a parameter afterwards can invalidate
// it.
TParam *TParams::findParam(const QString &name)
{
    for (TParam &param : m_params) {
        if (param.name().compare(name, Qt::CaseInsensitive) == 0)
            return &param;
    }
    return nullptr;
}

TParam &TParams::ParamByName(const QString &name)
{
    if (TParam *param = findParam(name))
        return *param;
    throw Error(QStringLiteral("A consulta do relatório não tem o parâmetro '%1'.").arg(name));
}

bool ExistParam(const TParams &params, const QString &name)
{
    for (int i = 0; i < params.count(); ++i) {
        if (params.at(i).name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace ntr
