/*
 * Turns a field's value into printed text according to the type the value holds, with one pattern
 * argument serving both numbers and dates; isNumberPattern tells the two apart. Values of other
 * types go through their text, which is read as a number or an ISO date-time as the pattern asks
 * and prints unchanged when that fails.
 */
#include "platform/report/fieldtext.h"

#include "platform/core/regional.h"
#include "platform/core/wireformat.h"

#include <QDateTime>

namespace ntr {

namespace {

bool isNumberPattern(const QString &format)
{
    return format.contains(u'#') || format.contains(u'0');
}

} // namespace

bool isBlankValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().trimmed().isEmpty();
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().isEmpty();
    // Numbers and dates are not blank, whatever they hold: 0 counts as a value, and so does the
    // zero date-time that fieldText prints as nothing.
    return false;
}

QString fieldText(const QVariant &value, const QString &format)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (isZeroDateTime(dt))
            return QString();
        return format.isEmpty() ? dateTimeToText(dt) : regionalLocale().toString(dt, format);
    }
    case QMetaType::QDate:
        return regionalLocale().toString(value.toDate(),
                                         format.isEmpty() ? QStringLiteral("dd/MM/yyyy") : format);
    case QMetaType::Double:
    case QMetaType::Float:
        return isNumberPattern(format) ? formatFloat(format, value.toDouble())
                                       : floatToText(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return isNumberPattern(format) ? formatFloat(format, value.toDouble()) : value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        break;
    }
    const QString text = value.toString();
    if (isNumberPattern(format)) {
        // The record keeps numbers as text; print them with the pattern when they read as one.
        bool ok = false;
        // Regional notation goes first: where the dot groups thousands, "1.234" is taken as 1234.
        // C notation is tried just for text the region cannot read.
        double number = regionalLocale().toDouble(text.trimmed(), &ok);
        if (!ok)
            number = text.trimmed().toDouble(&ok);
        if (ok)
            return formatFloat(format, number);
    } else if (!format.isEmpty()) {
        // SQLite hands date-times back as ISO text.
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (dt.isValid())
            return regionalLocale().toString(dt, format);
    }
    return text;
}

} // namespace ntr
