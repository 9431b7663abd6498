/*
 * Converts values to and from the one stored form that each field type has. toStoredValue is the
 * way in: it chooses the target by the field's type, parses texts with the parse helpers and
 * reports a misfit through conversionFault. The storedValue functions are the way out; they go by
 * the field type alone and do not check the variant's own type, so they need values that
 * toStoredValue could have produced. Both directions share the parsers, so a text held in a string
 * field reads as a number or date by the rules used for storing one.
 */
#include "platform/data/fieldvalue_p.h"

#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"

#include <cmath>
#include <optional>

namespace ntr::internal {

namespace {

std::optional<double> parseFloat(const QString &text)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    double value = regionalLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    // QLocale accepts texts such as "inf" and "nan", which must not enter a float field as if
    // typed as numbers.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    // Takes plain decimal digits with an optional sign. A grouped, fractional or overflowing text
    // clears ok, so "2.5" is refused here, although toStoredValue rounds the number 2.5.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QDateTime> parseDateTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QLocale locale = regionalLocale();
    const QString dateFormat = shortDateFormat();
    // The long time format can end in a zone mark, which typed texts lack. Dropping it turns
    // "HH:mm:ss t" into "HH:mm:ss", and the trim removes the blank left behind.
    const QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove(u't').trimmed();
    for (const QString &format : {dateFormat + u' ' + timeFormat, QStringLiteral("yyyy-MM-dd HH:mm:ss")}) {
        const QDateTime value = QDateTime::fromString(trimmed, format);
        if (value.isValid())
            return value;
    }
    if (const QDateTime value = wire::dateTimeFromText(trimmed); value.isValid())
        return value;
    // A format must match the whole text, so a bare date fails every attempt above and is taken
    // here as midnight.
    for (const QString &format : {dateFormat, QStringLiteral("yyyy-MM-dd")}) {
        const QDate date = QDate::fromString(trimmed, format);
        if (date.isValid())
            return QDateTime(date, QTime(0, 0));
    }
    return std::nullopt;
}

[[noreturn]] void conversionFault(const QString &dataSet, const FieldDef &def, const QString &what)
{
    // The several-argument arg() replaces all the places in one pass, so a "%1" inside the
    // offending text or a name is not taken for another place.
    throw DataError(QStringLiteral("%1: %2 para o campo %3 (%4).")
                        .arg(dataSetLabel(dataSet), what, def.name, fieldTypeName(def.type)));
}

[[noreturn]] void unparsable(const QString &dataSet,
                             const FieldDef &def,
                             const QString &text,
                             const QString &expected)
{
    conversionFault(dataSet, def,
                    QStringLiteral("\"%1\" não é %2 válido").arg(text.left(40), expected));
}

bool isNumber(const QVariant &value)
{
    // Bool counts as a number, so true is stored as 1 in an integer field and 1.0 in a float
    // field.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isFloatingPoint(const QVariant &value)
{
    return value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float;
}

bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

QString anyValueText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return floatToText(value.toDouble());
    case QMetaType::QDateTime:
        return dateTimeToText(value.toDateTime());
    case QMetaType::QDate:
        return dateTimeToText(value.toDate().startOfDay());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

} // namespace

QString dataSetLabel(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("Conjunto de dados") : name;
}

QString cutToSize(const QString &text, int size)
{
    // Code points never outnumber UTF-16 units, so most texts need no walk at all.
    if (size <= 0 || text.size() <= size)
        return text;
    // Counts a surrogate pair as one character of two units, so the cut cannot split it. For size
    // 2, a pair followed by two letters has four units; the walk goes 0, 2, 3 and keeps three of
    // them.
    qsizetype units = 0;
    for (int points = 0; points < size && units < text.size(); ++points)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()
                  && text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
    return text.left(units);
}

QVariant toStoredValue(const QString &dataSet, const FieldDef &def, const QVariant &value)
{
    if (!value.isValid())
        return QVariant();
    const bool text = isText(value);
    // A blank text means null only where it could not be a value itself. String and blob fields
    // keep it, so an empty text there stays distinct from null.
    if (text && def.type != FieldType::String && def.type != FieldType::FixedString
        && def.type != FieldType::Blob && value.toString().trimmed().isEmpty())
        return QVariant();

    // Each case returns the converted value or throws for a bad text; a value of an unsuitable
    // kind breaks out to the fault after the switch.
    switch (def.type) {
    case FieldType::String:
    case FieldType::FixedString:
        return cutToSize(anyValueText(value), def.size);
    case FieldType::Integer:
        if (text) {
            if (const auto parsed = parseInteger(value.toString()))
                return *parsed;
            unparsable(dataSet, def, value.toString(), QStringLiteral("um número inteiro"));
        }
        if (isFloatingPoint(value)) {
            // Halves round away from zero: 2.5 is stored as 3 and -2.5 as -3. NaN and infinity
            // have no integer form and go on to the fault.
            if (std::isfinite(value.toDouble()))
                return qint64(std::llround(value.toDouble()));
        } else if (isNumber(value)) {
            return value.toLongLong();
        }
        break;
    case FieldType::Float:
        if (text) {
            if (const auto parsed = parseFloat(value.toString()))
                return *parsed;
            unparsable(dataSet, def, value.toString(), QStringLiteral("um número"));
        }
        if (isNumber(value))
            return value.toDouble();
        break;
    case FieldType::DateTime:
        if (text) {
            if (const auto parsed = parseDateTime(value.toString()))
                return *parsed;
            unparsable(dataSet, def, value.toString(), QStringLiteral("uma data"));
        }
        if (value.metaType().id() == QMetaType::QDateTime) {
            const QDateTime dateTime = value.toDateTime();
            // An invalid date-time is turned into an invalid variant, because the readers below
            // recognise null by isValid() on the variant alone.
            return dateTime.isValid() ? QVariant(dateTime) : QVariant();
        }
        if (value.metaType().id() == QMetaType::QDate)
            return value.toDate().isValid() ? QVariant(value.toDate().startOfDay()) : QVariant();
        break;
    case FieldType::Blob:
        if (value.metaType().id() == QMetaType::QByteArray)
            return value.toByteArray();
        // Non-binary values are stored as the UTF-8 bytes of their text, which storedValueText
        // decodes again.
        return anyValueText(value).toUtf8();
    }
    conversionFault(dataSet, def,
                    QStringLiteral("um valor do tipo %1 não serve")
                        .arg(QString::fromLatin1(value.metaType().name())));
}

QString storedValueText(FieldType type, const QVariant &stored)
{
    if (!stored.isValid())
        return QString();
    switch (type) {
    case FieldType::Float:
        return floatToText(stored.toDouble());
    case FieldType::DateTime:
        return dateTimeToText(stored.toDateTime());
    case FieldType::Blob:
        return QString::fromUtf8(stored.toByteArray());
    case FieldType::Integer:
        return QString::number(stored.toLongLong());
    case FieldType::String:
    case FieldType::FixedString:
        return stored.toString();
    }
    // Reached only by a type value outside the enumeration; the switch has no default and covers
    // the named ones.
    return QString();
}

double storedValueAsFloat(const QString &dataSet, const FieldDef &def, const QVariant &stored)
{
    // Null reads as zero, but an empty text in a string field is not null: it fails to parse and
    // throws.
    if (!stored.isValid())
        return 0.0;
    switch (def.type) {
    case FieldType::Integer:
    case FieldType::Float:
        return stored.toDouble();
    case FieldType::String:
    case FieldType::FixedString:
        if (const auto parsed = parseFloat(stored.toString()))
            return *parsed;
        unparsable(dataSet, def, stored.toString(), QStringLiteral("um número"));
    default:
        conversionFault(dataSet, def, QStringLiteral("não há leitura como número"));
    }
}

qint64 storedValueAsInteger(const QString &dataSet, const FieldDef &def, const QVariant &stored)
{
    if (!stored.isValid())
        return 0;
    switch (def.type) {
    case FieldType::Integer:
        return stored.toLongLong();
    case FieldType::Float:
        // Rounds as toStoredValue does, so a float 2.5 reads as 3, while a string field holding
        // "2.5" throws.
        return qint64(std::llround(stored.toDouble()));
    case FieldType::String:
    case FieldType::FixedString:
        if (const auto parsed = parseInteger(stored.toString()))
            return *parsed;
        unparsable(dataSet, def, stored.toString(), QStringLiteral("um número inteiro"));
    default:
        conversionFault(dataSet, def, QStringLiteral("não há leitura como número inteiro"));
    }
}

QDateTime storedValueAsDateTime(const QString &dataSet, const FieldDef &def, const QVariant &stored)
{
    if (!stored.isValid())
        return zeroDateTime();
    switch (def.type) {
    case FieldType::DateTime:
        return stored.toDateTime();
    case FieldType::String:
    case FieldType::FixedString:
        if (const auto parsed = parseDateTime(stored.toString()))
            return *parsed;
        unparsable(dataSet, def, stored.toString(), QStringLiteral("uma data"));
    default:
        conversionFault(dataSet, def, QStringLiteral("não há leitura como data"));
    }
}

} // namespace ntr::internal
