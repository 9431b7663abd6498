#pragma once

#include <QList>
#include <QString>

namespace ntr::internal {

/** One condition of a filter expression: the field's text must equal literal. */
struct FilterTerm
{
    QString fieldName;
    QString literal;
};

/**
 * Parses FIELD = literal [AND FIELD = literal ...]: AND in any case, literals bare or in single
 * quotes ('' for a quote inside), blanks anywhere between tokens. A blank expression has no
 * terms. A fault throws DataError naming the 1-based position.
 */
QList<FilterTerm> parseFilterExpression(const QString &expression);

} // namespace ntr::internal
