/*
 * Converts date-times to and from the fixed wire text. Writing turns an invalid value into the
 * zero date-time; on reading, that text yields an ordinary date-time, which isZeroDateTime
 * recognises by its wall date and time, whatever its time spec.
 */
#include "platform/core/wireformat.h"

namespace ntr {

namespace {
const QDate zeroDate(1899, 12, 30);
} // namespace

QDateTime zeroDateTime(Qt::TimeSpec spec)
{
    return QDateTime(zeroDate, QTime(0, 0), spec);
}

bool isZeroDateTime(const QDateTime &value)
{
    return value.isValid() && value.date() == zeroDate && value.time() == QTime(0, 0);
}

namespace wire {

QString dateTimeText(const QDateTime &value)
{
    return (value.isValid() ? value : zeroDateTime()).toString(dateTimeFormat);
}

QDateTime dateTimeFromText(QStringView text, Qt::TimeSpec spec)
{
    // The shape of yyyy-MM-ddTHH:mm:ss.zzz; the milliseconds may be left out.
    static constexpr char shape[] = "0000-00-00T00:00:00.000";
    static constexpr qsizetype withMilliseconds = sizeof(shape) - 1;
    // 23 characters in full, 19 without the four of ".000".
    static constexpr qsizetype withSeconds = withMilliseconds - 4;
    if (text.size() != withMilliseconds && text.size() != withSeconds)
        return {};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A '0' in the shape takes a digit and any other character must match itself; number()
        // below subtracts u'0' relying on this.
        if (shape[i] == '0' ? c < u'0' || c > u'9' : c != char16_t(shape[i]))
            return {};
    }
    const auto number = [text](qsizetype from, qsizetype size) {
        int value = 0;
        for (qsizetype i = from; i < from + size; ++i)
            value = value * 10 + (text[i].unicode() - u'0');
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2),
                     text.size() == withMilliseconds ? number(20, 3) : 0);
    // Digits alone are not enough: 2023-02-30 has the right shape but is no day.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, spec);
}

} // namespace wire
} // namespace ntr
