/*
 * Sets up Qt SQL connections for SQLite or PostgreSQL and carries date-times through the database
 * as fixed 23-character text. Values are bound as that text, selected through an expression that
 * yields it again, and parsed back without any time-zone conversion. The format string, the SQL
 * template and the parser's shape must therefore agree.
 */
#include "database/database.h"

#include "platform/host/errors.h"

#include <QSqlError>

namespace ntr::database {

namespace {
const QString dateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
}

QSqlDatabase addDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(config.driver, connectionName);
    // Qt returns an invalid handle when the driver plugin cannot be loaded.
    if (!db.isValid())
        throw DatabaseError(
            QStringLiteral("Driver de banco de dados indisponível: %1.").arg(config.driver));
    db.setDatabaseName(config.name);
    if (config.driver == QLatin1String("QSQLITE")) {
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    } else {
        // Empty or zero settings are not passed on, which leaves libpq to apply its own defaults.
        if (!config.host.isEmpty())
            db.setHostName(config.host);
        if (config.port > 0)
            db.setPort(config.port);
        if (!config.user.isEmpty())
            db.setUserName(config.user);
        // A database host that does not answer fails the call instead of holding it forever.
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    return db;
}

QSqlDatabase
openDatabase(const DatabaseConfig &config, const QString &connectionName, bool readOnly)
{
    QSqlDatabase db = addDatabase(config, connectionName, readOnly);
    if (!db.open()) {
        // The error text is copied before the handle is released. The handle must go before
        // removeDatabase(), since Qt warns about a connection still in use.
        const QString text = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DatabaseError(QStringLiteral("Não foi possível abrir o banco de dados %1: %2")
                                .arg(config.name, text));
    }
    return db;
}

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
    // Writes the clock reading as it stands, whatever time zone the value carries.
    return value.toString(dateTimeFormat);
}

QDateTime dateTimeFromDb(const QVariant &value)
{
    if (value.isNull())
        return {};
    return wallDateTime(value.toString());
}

QDateTime wallDateTime(QStringView text)
{
    static constexpr qsizetype length = 23; // yyyy-MM-ddTHH:mm:ss.zzz
    static constexpr char shape[] = "0000-00-00T00:00:00.000";
    if (text.size() != length)
        return {};
    // Accepts ASCII digits only: isDigit() is also true for other scripts' digits, which would
    // break the subtraction of '0' below.
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text[i];
        if (shape[i] == '0' ? !c.isDigit() || c.unicode() > '9' : c != QLatin1Char(shape[i]))
            return {};
    }
    const auto number = [text](qsizetype from, qsizetype size) {
        int value = 0;
        for (qsizetype i = from; i < from + size; ++i)
            value = value * 10 + (text[i].unicode() - '0');
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
    // The shape check lets through 30 February or hour 25; they are rejected here.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace ntr::database
