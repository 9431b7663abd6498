#pragma once

#include "platform/core/databaseconfig.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace ntr::database {

enum class Dialect { SQLite, PostgreSQL };

Dialect dialectOf(const QSqlDatabase &db);

/** SQL that yields a date-time expression as wire date-time text in the dialect. */
QString dateTimeText(Dialect dialect, const QString &expression);

/** The bound form of a date-time: the wire date-time text. */
QString dateTimeToDb(const QDateTime &value);

/**
 * A date-time read back through dateTimeText(); null when the column was null. Like
 * wallDateTime, it is wall time held as Qt::UTC.
 */
QDateTime dateTimeFromDb(const QVariant &value);

/**
 * "yyyy-MM-ddTHH:mm:ss.zzz" as wall time held as Qt::UTC, so that neither parsing nor a later
 * use looks up a time-zone rule (glibc re-reads /etc/localtime for every local conversion);
 * invalid when the text is not exactly that or names no real date and time.
 */
QDateTime wallDateTime(QStringView text);

} // namespace ntr::database
