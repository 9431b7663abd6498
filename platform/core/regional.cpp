/*
 * Writes numbers and dates as text in the conventions of one process-wide locale, Brazilian
 * Portuguese until setRegionalLocale replaces it. Both number formatters break the double into
 * decimal digits and a point position, split those at the point and join the parts with the
 * locale's separators. Rounding happens on the decimal digits, not in binary arithmetic. The
 * locale is read afresh on each call, so a change shows from the next call on.
 */
#include "platform/core/regional.h"

#include <QRegularExpression>

#include <cmath>

namespace ntr {

namespace {

QLocale &currentLocale()
{
    static QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

/**
 * A finite number as its decimal digits: value = 0.digits x 10^pointPos, so pointPos counts
 * the digits before the decimal point (negative or zero for magnitudes below 0.1).
 */
struct DecimalDigits
{
    bool negative = false;
    QString digits;
    // 1234.5 is "12345" with pointPos 4, and 0.05 is "5" with pointPos -1. Zero has no digits at
    // all, which the formatters test for.
    int pointPos = 0;
};

/** The digits of value rounded to significant digits, or to its shortest exact form (-1). */
DecimalDigits decimalDigits(double value, int significant)
{
    DecimalDigits result;
    result.negative = std::signbit(value);
    // The 'e' format counts the digits after the point, hence significant - 1. QString::number
    // ignores the locale, so the point is a plain '.' that can be stripped.
    const QString text = QString::number(
        std::fabs(value), 'e', significant < 0 ? QLocale::FloatingPointShortest : significant - 1);
    const qsizetype e = text.indexOf(u'e');
    result.digits = text.left(e).remove(u'.');
    // The mantissa has one digit before its point and DecimalDigits has none, hence the 1 added:
    // 1.2345e+03 gives pointPos 4.
    result.pointPos = text.mid(e + 1).toInt() + 1;
    // The last digit stays even when it is 0, so that zero arrives at the next test as exactly
    // "0".
    while (result.digits.size() > 1 && result.digits.endsWith(u'0'))
        result.digits.chop(1);
    if (result.digits == u"0")
        result.digits.clear();
    return result;
}

/** Rounds to decimals places, halves away from zero, on the decimal digits themselves. */
void roundToDecimals(DecimalDigits &number, int decimals)
{
    // The number of leading digits that survive. 1.005 to 2 decimals has digits "1005" and
    // pointPos 1, so keep is 3, the dropped digit is 5 and the result is 1.01, although the stored
    // double lies just below 1.005.
    const qsizetype keep = number.pointPos + decimals;
    if (keep >= number.digits.size())
        return;
    // The first dropped place is then a zero ahead of the digits: 0.004 to 1 decimal gives keep -1
    // and becomes zero.
    if (keep < 0) {
        number.digits.clear();
        return;
    }
    const bool up = number.digits.at(keep) >= u'5';
    number.digits.truncate(keep);
    if (!up)
        return;
    qsizetype i = keep - 1;
    while (i >= 0 && number.digits.at(i) == u'9') {
        number.digits[i] = u'0';
        --i;
    }
    if (i >= 0) {
        number.digits[i] = QChar(number.digits.at(i).unicode() + 1);
    } else {
        // The carry ran past the first digit: 9.99 to 1 decimal goes from "99" to "00" to "100"
        // with pointPos 2, which is 10.0. With keep 0 nothing was left to raise, so 0.06 becomes
        // "1" with pointPos 0, which is 0.1.
        number.digits.prepend(u'1');
        ++number.pointPos;
    }
}

QString groupThousands(const QString &integerDigits, const QString &separator)
{
    QString grouped;
    const qsizetype count = integerDigits.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Counts from the right: "1234567" gets separators before indexes 1 and 4.
        if (i > 0 && (count - i) % 3 == 0)
            grouped += separator;
        grouped += integerDigits.at(i);
    }
    return grouped;
}

QString nonFiniteText(double value)
{
    // NaN goes first, since its comparison with 0 is false and would yield "INF".
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

/** Integer and fraction digits of number at its decimal point, padded with zeros as needed. */
std::pair<QString, QString> splitAtPoint(const DecimalDigits &number)
{
    // "5" with pointPos -1 splits into an empty integer part and "05"; "12" with pointPos 4 into
    // "1200" and no fraction.
    if (number.pointPos <= 0)
        return {QString(), QString(-number.pointPos, u'0') + number.digits};
    if (number.pointPos >= number.digits.size())
        return {number.digits + QString(number.pointPos - number.digits.size(), u'0'), QString()};
    return {number.digits.left(number.pointPos), number.digits.mid(number.pointPos)};
}

} // namespace

QLocale regionalLocale()
{
    return currentLocale();
}

void setRegionalLocale(const QLocale &locale)
{
    currentLocale() = locale;
}

// A missing value is written as zero. In the pattern '.' and ',' have these fixed roles whatever
// the locale: 1234.5 with "#,##0.00" gives "1.234,50" in Brazilian Portuguese.
QString formatFloat(const QString &pattern, std::optional<double> value)
{
    const double number = value.value_or(0.0);
    if (!std::isfinite(number))
        return nonFiniteText(number);

    const qsizetype point = pattern.indexOf(u'.');
    const QString integerPattern = point < 0 ? pattern : pattern.left(point);
    const QString fractionPattern = point < 0 ? QString() : pattern.mid(point + 1);
    const bool grouping = integerPattern.contains(u',');
    const int minIntegerDigits = int(integerPattern.count(u'0'));
    const int minDecimals = int(fractionPattern.count(u'0'));
    const int maxDecimals = minDecimals + int(fractionPattern.count(u'#'));

    DecimalDigits digits = decimalDigits(number, -1);
    roundToDecimals(digits, maxDecimals);
    auto [integerPart, fractionPart] = splitAtPoint(digits);
    fractionPart = fractionPart.leftJustified(maxDecimals, u'0');
    // Places marked '#' show only when needed: 2.5 with "0.0##" is padded to "500" and cut back to
    // "5".
    while (fractionPart.size() > minDecimals && fractionPart.endsWith(u'0'))
        fractionPart.chop(1);
    // Padding comes before grouping, so the added zeros are grouped too: 12 with "0,000" gives
    // "0.012".
    if (integerPart.size() < minIntegerDigits)
        integerPart = integerPart.rightJustified(minIntegerDigits, u'0');

    const QLocale locale = regionalLocale();
    QString text = grouping ? groupThousands(integerPart, locale.groupSeparator()) : integerPart;
    if (!fractionPart.isEmpty())
        text += locale.decimalPoint() + fractionPart;
    // Reached with a pattern that demands no digit, such as 0.004 with "#.#".
    if (text.isEmpty())
        text = QStringLiteral("0");
    // A value that rounds to zero shows no sign.
    if (digits.negative && !digits.digits.isEmpty())
        text.prepend(locale.negativeSign());
    return text;
}

QString floatToText(double value)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    // Fifteen significant digits hide binary noise, so 0.1 + 0.2 reads as 0.3.
    const DecimalDigits digits = decimalDigits(value, 15);
    if (digits.digits.isEmpty())
        return QStringLiteral("0");

    const QLocale locale = regionalLocale();
    const int exponent = digits.pointPos - 1;
    QString text;
    // Fixed notation covers 0.00001 up to fifteen integer digits; beyond that 0.000001 becomes
    // "1E-6" and 1e15 becomes "1E15".
    if (exponent < -5 || exponent >= 15) {
        text = digits.digits.left(1);
        if (digits.digits.size() > 1)
            text += locale.decimalPoint() + digits.digits.mid(1);
        text += QStringLiteral("E%1").arg(exponent);
    } else {
        const auto [integerPart, fractionPart] = splitAtPoint(digits);
        text = integerPart.isEmpty() ? QStringLiteral("0") : integerPart;
        if (!fractionPart.isEmpty())
            text += locale.decimalPoint() + fractionPart;
    }
    if (digits.negative)
        text.prepend(locale.negativeSign());
    return text;
}

QString shortDateFormat()
{
    QString format = regionalLocale().dateFormat(QLocale::ShortFormat);
    // The lookarounds accept only a run of one or two y, so "dd/MM/yy" gains a four-digit year and
    // "yyyy" is not doubled.
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)y{1,2}(?!y)"));
    return format.replace(twoDigitYear, QStringLiteral("yyyy"));
}

QString dateTimeToText(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    const QLocale locale = regionalLocale();
    QString text = value.date().toString(shortDateFormat());
    // Midnight counts as no time, so such a value shows its date alone.
    if (value.time() != QTime(0, 0)) {
        // The long time format without its time zone: the zone is no part of a wall time.
        const QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove(u't').trimmed();
        text += u' ' + value.time().toString(timeFormat);
    }
    return text;
}

QString invalidDateText(const QString &shown)
{
    // The format hint is fixed text and does not follow setRegionalLocale.
    return QStringLiteral("Data inválida: %1. Informe uma data existente no formato dd/mm/aaaa.")
        .arg(shown);
}

} // namespace ntr
