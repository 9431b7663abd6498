#pragma once

#include "platform/data/fielddef.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace ntr::internal {

/**
 * The stored form of value for def: QString (cut to the size), qint64, double, QDateTime or
 * QByteArray; an invalid QVariant for null. Texts are parsed for numeric and date-time fields,
 * an empty text giving null. A value that cannot be converted throws DataError naming dataSet
 * and the field.
 */
QVariant toStoredValue(const QString &dataSet, const FieldDef &def, const QVariant &value);

/** Text of a stored value: floats as general float text, date-times regional, blobs UTF-8. */
QString storedValueText(FieldType type, const QVariant &stored);

/** Keeps the first size code points of text; size 0 or less keeps everything. */
QString cutToSize(const QString &text, int size);

/** Reads of a stored value as another kind; a text that does not parse throws DataError. */
double storedValueAsFloat(const QString &dataSet, const FieldDef &def, const QVariant &stored);
qint64 storedValueAsInteger(const QString &dataSet, const FieldDef &def, const QVariant &stored);
QDateTime
storedValueAsDateTime(const QString &dataSet, const FieldDef &def, const QVariant &stored);

/** The data set's name for messages. */
QString dataSetLabel(const QString &name);

} // namespace ntr::internal
