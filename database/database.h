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

/** A date-time read back through dateTimeText(); null when the column was null. */
QDateTime dateTimeFromDb(const QVariant &value);

} // namespace ntr::database
