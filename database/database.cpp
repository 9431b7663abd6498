#include "database/database.h"

#include "platform/core/wireformat.h"

namespace ntr::database {

Dialect dialectOf(const QSqlDatabase &db)
{
    // Any driver other than QPSQL counts as SQLite.
    return db.driverName() == QLatin1String("QPSQL") ? Dialect::PostgreSQL : Dialect::SQLite;
}

QString dateTimeText(Dialect dialect, const QString &expression)
{
    // SQLite keeps the text as bound; PostgreSQL is asked for the same text, so no driver
    // time-zone conversion ever touches the wall time.
    if (dialect == Dialect::SQLite)
        return expression;
    // The inner quotes make T a literal character, and MS yields three millisecond digits.
    return QStringLiteral("TO_CHAR(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')").arg(expression);
}

QString dateTimeToDb(const QDateTime &value)
{
    return value.toString(wire::dateTimeFormat);
}

QDateTime dateTimeFromDb(const QVariant &value)
{
    if (value.isNull())
        return {};
    return wallDateTime(value.toString());
}

QDateTime wallDateTime(QStringView text)
{
    // Only the full form with milliseconds: the one the database and the client write.
    if (text.size() != wire::dateTimeFormat.size())
        return {};
    return wire::dateTimeFromText(text, Qt::UTC);
}

} // namespace ntr::database
