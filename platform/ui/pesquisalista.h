#pragma once

#include <QString>

#include "platform/ntrplatform_export.h"

namespace ntr {

class DataSource;

/**
 * Multi-select list search. Shows the rows of source's data set with check boxes in a
 * SearchDialog (CheckMany) titled with the part of titles before "|", through
 * hostServices().execDialog; the rows whose keyField value is in codeList start checked. On
 * OK, codeList becomes the key values of the checked rows joined by "," with no blanks and no
 * quotes, in the order of the source rows ("" when none is checked). On Cancel codeList is
 * unchanged. A source without rows raises UserError with the part of titles after "|". unused
 * is kept for the callers' signature and has no effect. A missing key field throws DataError.
 */
NTRPLATFORM_EXPORT void PesquisaLista(DataSource *source,
                                      const QString &keyField,
                                      const QString &titles,
                                      bool unused,
                                      QString &codeList);

} // namespace ntr
