/*
 * Finds the named parameters in SQL text and works out page measurements and query lookups for a
 * layout. One left-to-right scan collects the placeholders, and the name lists are reduced from
 * its result. The page measurements build on one another, from paper to turned size to the area
 * inside the margins.
 */
#include "platform/report/reportlayout.h"

#include "platform/report/sqlscan_p.h"

namespace ntr {

namespace internal {

static bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Offsets refer to the unchanged sql, and the length counts the colon: "WHERE A = :p_x" gives 10,
// 4 and "P_X".
QList<SqlPlaceholder> scanPlaceholders(const QString &sql)
{
    QList<SqlPlaceholder> found;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // A doubled quote inside a literal is an escaped quote; the loop sees it as the
            // end of one literal and the start of the next, which skips it the same way.
            const qsizetype close = sql.indexOf(c, i + 1);
            i = close < 0 ? n : close + 1;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype eol = sql.indexOf(u'\n', i);
            i = eol < 0 ? n : eol + 1;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype close = sql.indexOf(QLatin1String("*/"), i + 2);
            i = close < 0 ? n : close + 2;
        } else if (c == u':') {
            // Both characters are skipped together; otherwise the second colon of "::date" would
            // start a placeholder named DATE.
            if (i + 1 < n && (sql.at(i + 1) == u':' || sql.at(i + 1) == u'=')) {
                i += 2;
                continue;
            }
            qsizetype end = i + 1;
            while (end < n && isNameChar(sql.at(end)))
                ++end;
            // A lone colon or a name starting with a digit, as in ":30", is passed over without
            // being recorded.
            if (end > i + 1 && !sql.at(i + 1).isDigit())
                found.append({i, end - i, sql.mid(i + 1, end - i - 1).toUpper()});
            i = end;
        } else {
            ++i;
        }
    }
    return found;
}

} // namespace internal

QPageSize PageSetup::pageSize() const
{
    return QPageSize(paper == PaperSize::A4 ? QPageSize::A4 : QPageSize::Letter);
}

QSizeF PageSetup::pageSizeMm() const
{
    const QSizeF portrait = pageSize().size(QPageSize::Millimeter);
    return orientation == PageOrientation::Portrait ? portrait : portrait.transposed();
}

QRectF PageSetup::contentRectMm() const
{
    const QSizeF size = pageSizeMm();
    // A4 portrait with the default margins gives 180 by 273 mm, starting at (15, 12).
    return QRectF(marginLeft, marginTop, size.width() - marginLeft - marginRight,
                  size.height() - marginTop - marginBottom);
}

QStringList sqlParameterNames(const QString &sql)
{
    QStringList names;
    for (const internal::SqlPlaceholder &p : internal::scanPlaceholders(sql)) {
        // Names arrive upper-cased, so ":a" and ":A" count as one parameter.
        if (!names.contains(p.name))
            names.append(p.name);
    }
    return names;
}

QStringList ReportQuery::parameterNames() const
{
    return sqlParameterNames(sql);
}

// The first match wins. The pointer refers into queries, so changing that list can invalidate it.
const ReportQuery *ReportLayout::findQuery(const QString &name) const
{
    for (const ReportQuery &query : queries) {
        if (query.name.compare(name, Qt::CaseInsensitive) == 0)
            return &query;
    }
    return nullptr;
}

} // namespace ntr
