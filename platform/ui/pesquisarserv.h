#pragma once

#include <QString>
#include <QStringList>

#include "platform/ntrplatform_export.h"

namespace ntr {

class DataSource;

/**
 * Server search. Calls the search service (POST /rpc/Pesquisa, method "Pesquisar") with the
 * statement (sqlLines joined by "\n") and paramText (made by SQLParams), over a connection to
 * WebURL():WebPort(); the result passes through CheckResultServ(result, true, 0) and becomes
 * the data of source's data set. No rows raises UserError(emptyMessage).
 * Otherwise the rows are shown in a SearchDialog (PickOne) titled title, through
 * hostServices().execDialog. Returns true with the picked row current, false on Cancel.
 * Server failures throw ServerError. unused has no effect.
 */
NTRPLATFORM_EXPORT bool Pesquisar_Serv(DataSource *source,
                                       const QString &title,
                                       const QStringList &sqlLines,
                                       const QString &paramText,
                                       bool unused,
                                       const QString &emptyMessage
                                       = QStringLiteral("Nenhum registro encontrado."));

} // namespace ntr
