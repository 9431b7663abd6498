#pragma once

#include <QList>
#include <QString>

namespace ntr::internal {

/** One ":NAME" placeholder in a statement: where it stands and the name without the colon. */
struct SqlPlaceholder
{
    qsizetype start = 0;  ///< index of the ':'
    qsizetype length = 0; ///< ':' included
    QString name;         ///< upper-cased
};

/**
 * Placeholders of sql in text order. Quoted literals ('...', "..."), line comments (--) and
 * block comments are skipped, and so are "::" casts and ":=".
 */
QList<SqlPlaceholder> scanPlaceholders(const QString &sql);

} // namespace ntr::internal
