#pragma once

#include <QString>
#include <QStringList>

#include "platform/ntrclient_export.h"

namespace ntr {

class ClientDataSet;

/**
 * The search service's rows for the statement (sqlLines joined by "\n") and paramText, loaded
 * into dataSet through CheckResultServ(result, true, 0), over a connection to
 * WebURL():WebPort(). Server failures throw ServerError.
 */
NTRCLIENT_EXPORT void
loadServerSearch(ClientDataSet &dataSet, const QStringList &sqlLines, const QString &paramText);

} // namespace ntr
