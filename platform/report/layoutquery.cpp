/*
 * Rewrites a layout's SQL from named placeholders to positional ones, runs it and copies the whole
 * result into memory. runLayoutQuery drives the path: it derives the parameter list from the text,
 * lets the caller's hook fill it, has bindStatement produce new text and values, and hands these
 * two to the driver separately. The statement text and its value list grow in step, one "?" per
 * value, and binding by position depends on that. No state is kept between calls; warnings collect
 * in the caller's list.
 */
#include "platform/report/layoutquery.h"

#include "platform/core/errors.h"
#include "platform/report/sqlscan_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ntr {

namespace {

/** True when the placeholder is the only thing between "IN (" and ")". */
bool standsAloneInIn(const QString &sql, const internal::SqlPlaceholder &p)
{
    // Walks outward from the placeholder over the raw text, skipping only whitespace. In "IN (:A,
    // :B)" neither name qualifies, because a comma is met where a parenthesis is needed.
    qsizetype before = p.start - 1;
    while (before >= 0 && sql.at(before).isSpace())
        --before;
    if (before < 0 || sql.at(before) != u'(')
        return false;
    qsizetype keywordEnd = before - 1;
    while (keywordEnd >= 0 && sql.at(keywordEnd).isSpace())
        --keywordEnd;
    if (keywordEnd < 1
        || sql.mid(keywordEnd - 1, 2).compare(QLatin1String("IN"), Qt::CaseInsensitive) != 0)
        return false;
    // A longer word that merely ends in these letters is refused: in "MIN(:X)" the M before "IN"
    // makes the test fail.
    if (keywordEnd >= 2
        && (sql.at(keywordEnd - 2).isLetterOrNumber() || sql.at(keywordEnd - 2) == u'_'))
        return false;
    qsizetype after = p.start + p.length;
    while (after < sql.size() && sql.at(after).isSpace())
        ++after;
    return after < sql.size() && sql.at(after) == u')';
}

} // namespace

TParams statementParams(const QString &sql)
{
    TParams params;
    for (const QString &name : sqlParameterNames(sql))
        params.add(name);
    return params;
}

BoundStatement bindStatement(const QString &sql, const TParams &params)
{
    BoundStatement bound;
    // End of the source text already passed on. Text between placeholders is copied unchanged,
    // which relies on the scan giving them in ascending order.
    qsizetype copied = 0;
    for (const internal::SqlPlaceholder &p : internal::scanPlaceholders(sql)) {
        bound.sql += QStringView(sql).mid(copied, p.start - copied);
        copied = p.start + p.length;

        const TParam *param = nullptr;
        for (int i = 0; i < params.count() && !param; ++i) {
            if (params.at(i).name().compare(p.name, Qt::CaseInsensitive) == 0)
                param = &params.at(i);
        }
        // A null still takes its own "?", so the values after it keep their positions. The name is
        // listed once even if it is bound at several places.
        if (!param || !param->hasValue()) {
            if (!bound.unbound.contains(p.name))
                bound.unbound.append(p.name);
            bound.sql += u'?';
            bound.values.append(QVariant());
            continue;
        }
        const QVariant &value = param->value();
        // Only text is split, and only inside a lone IN list: "001,003" becomes "?, ?" with the
        // values "001" and "003", while after "=" it stays one value. Pieces are not trimmed.
        if (value.typeId() == QMetaType::QString && standsAloneInIn(sql, p)) {
            const QString text = value.toString();
            // Splitting an empty string would give one empty piece, and so bind empty text instead
            // of null. This case does not count as unbound and causes no warning.
            if (text.isEmpty()) {
                bound.sql += u'?';
                bound.values.append(QVariant());
                continue;
            }
            const QStringList codes = text.split(u',');
            for (qsizetype i = 0; i < codes.size(); ++i) {
                bound.sql += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
                bound.values.append(codes.at(i));
            }
            continue;
        }
        bound.sql += u'?';
        bound.values.append(value);
    }
    bound.sql += QStringView(sql).mid(copied);
    return bound;
}

int QueryRows::columnIndex(const QString &name) const
{
    // If two columns share a name, the first one wins.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QueryRows runLayoutQuery(const QSqlDatabase &database,
                         const ReportQuery &query,
                         const BeforeGetQueryParams &beforeGetQueryParams,
                         QStringList &warnings)
{
    TParams params = statementParams(query.sql);
    if (beforeGetQueryParams) {
        // The hook's signature needs this flag, but its value is not read afterwards: the query
        // runs whatever the hook sets.
        bool handled = false;
        beforeGetQueryParams(params, handled);
    }
    const BoundStatement bound = bindStatement(query.sql, params);
    for (const QString &name : bound.unbound) {
        const QString warning = QStringLiteral("A consulta '%1' rodou sem valor para o parâmetro "
                                               "'%2' (usado como nulo).")
                                    .arg(query.name, name);
        // The list can outlive this call, so running the same query again does not repeat its
        // line.
        if (!warnings.contains(warning))
            warnings.append(warning);
    }

    QSqlQuery sqlQuery(database);
    // Must be set before the statement is prepared. One forward pass is enough because the rows
    // are copied out below.
    sqlQuery.setForwardOnly(true);
    auto failure = [&](const QSqlError &error) {
        return DatabaseError(QStringLiteral("A consulta '%1' do relatório falhou: %2")
                                 .arg(query.name, error.text()));
    };
    if (!sqlQuery.prepare(bound.sql))
        throw failure(sqlQuery.lastError());
    for (const QVariant &value : bound.values)
        sqlQuery.addBindValue(value);
    if (!sqlQuery.exec())
        throw failure(sqlQuery.lastError());

    QueryRows result;
    // Column names are taken before the first fetch, so a result without rows still has its
    // columns. Each row follows the same order, so an index from columnIndex fits it.
    const QSqlRecord record = sqlQuery.record();
    for (int i = 0; i < record.count(); ++i)
        result.columns.append(record.fieldName(i).toUpper());
    while (sqlQuery.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(sqlQuery.value(i));
        result.rows.append(row);
    }
    return result;
}

} // namespace ntr
