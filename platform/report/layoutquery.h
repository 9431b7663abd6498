#pragma once

#include "platform/ntrclient_export.h"
#include "platform/report/params.h"
#include "platform/report/reportlayout.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace ntr {

/** Raised before a layout query runs, with its parameter list; handled is passed through. */
using BeforeGetQueryParams = std::function<void(TParams &params, bool &handled)>;

/**
 * A layout statement ready to run: every ":NAME" placeholder turned into a positional "?"
 * with its value in values, in the same order. A code list ("001,003") that stands alone
 * inside "IN ( )" becomes one placeholder per code; an empty one becomes a single null, so
 * "IN (NULL)" selects nothing. Anywhere else a value binds as one value ("T" included), and
 * a name used twice binds at both places. Values never enter the text.
 */
struct BoundStatement
{
    QString sql;
    QVariantList values;
    /** Parameters that had no value and were bound as null, in statement order. */
    QStringList unbound;
};

/** The parameter list of a statement, in the order it first names them, without values. */
NTRCLIENT_EXPORT TParams statementParams(const QString &sql);

NTRCLIENT_EXPORT BoundStatement bindStatement(const QString &sql, const TParams &params);

/** The rows of a layout query; column names upper-cased for case-insensitive lookup. */
struct NTRCLIENT_EXPORT QueryRows
{
    QStringList columns;
    QList<QVariantList> rows;

    /** -1 when the query has no such column. */
    int columnIndex(const QString &name) const;
};

/**
 * Runs a layout query on database: statementParams, then beforeGetQueryParams (when set),
 * then bindStatement. Parameters left without a value run as null and each adds a line to
 * warnings. Throws DatabaseError naming the query when the statement fails.
 */
NTRCLIENT_EXPORT QueryRows runLayoutQuery(const QSqlDatabase &database,
                                          const ReportQuery &query,
                                          const BeforeGetQueryParams &beforeGetQueryParams,
                                          QStringList &warnings);

} // namespace ntr
