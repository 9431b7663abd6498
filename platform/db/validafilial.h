#pragma once

#include <QString>

#include "platform/ntrclient_export.h"

namespace ntr {

/**
 * Checks that a branch exists and that the operator may use it (OPERFILI) on the host's shared
 * database, and returns the branch's name (FILIAL.NMFILIAL). A refused branch raises UserError
 * "Filial não cadastrada." or "Operador sem permissão de acesso à filial." when raise is true;
 * with raise false the text is shown through the host and an empty name returned.
 * Database faults throw DatabaseError.
 */
NTRCLIENT_EXPORT QString ValidaFilial(const QString &filial, const QString &operador, bool raise);

} // namespace ntr
