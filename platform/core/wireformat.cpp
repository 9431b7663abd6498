/*
 * Converts date-times to and from their wire text, with a fixed zero date standing in for none.
 */
#include "platform/core/wireformat.h"

namespace ntr {

namespace {
constexpr QLatin1StringView secondsFormat{"yyyy-MM-ddTHH:mm:ss"};
const QDate zeroDate(1899, 12, 30);
} // namespace

QDateTime zeroDateTime(Qt::TimeSpec spec)
{
    return QDateTime(zeroDate, QTime(0, 0), spec);
}

bool isZeroDateTime(const QDateTime &value)
{
    // Ignores the time spec, so the local and the UTC zero both match.
    return value.isValid() && value.date() == zeroDate && value.time() == QTime(0, 0);
}

namespace wire {

QString dateTimeText(const QDateTime &value)
{
    return (value.isValid() ? value : zeroDateTime()).toString(dateTimeFormat);
}

QDateTime dateTimeFromText(const QString &text)
{
    const QDateTime value = QDateTime::fromString(text, dateTimeFormat);
    // Text such as 2024-01-31T08:30:00 fails the first format for want of milliseconds.
    return value.isValid() ? value : QDateTime::fromString(text, secondsFormat);
}

} // namespace wire
} // namespace ntr
