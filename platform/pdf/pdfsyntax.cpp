/*
 * Turns numbers, text, dates and references into PDF syntax. A number is first rounded to whole
 * thousandths, then split into a whole part and a fraction; both are copied from tables built at
 * compile time, and only whole parts of 1000 or more are written digit by digit. Text goes out as
 * a literal or as hex, depending on its characters.
 */
#include "platform/pdf/pdfsyntax.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

namespace ntr {

namespace {

/** Up to four characters, copied four at a time whatever their length. */
struct ShortText
{
    char text[4] = {};
    quint8 length = 0;
};

/** "0" to "999". */
constexpr std::array<ShortText, 1000> kWholes = [] {
    std::array<ShortText, 1000> wholes;
    for (int n = 0; n < 1000; ++n) {
        ShortText &whole = wholes[size_t(n)];
        if (n >= 100)
            whole.text[whole.length++] = char('0' + n / 100);
        if (n >= 10)
            whole.text[whole.length++] = char('0' + n / 10 % 10);
        whole.text[whole.length++] = char('0' + n % 10);
    }
    return wholes;
}();

/** Thousandths 0 to 999 as decimals, trailing zeros left out: "", ".5", ".25", ".125". */
constexpr std::array<ShortText, 1000> kFractions = [] {
    std::array<ShortText, 1000> fractions;
    // Entry 0 stays empty, so a whole number gets no decimal point.
    for (int n = 1; n < 1000; ++n) {
        ShortText &fraction = fractions[size_t(n)];
        const char digits[3] = {char('0' + n / 100), char('0' + n / 10 % 10), char('0' + n % 10)};
        const int places = n % 100 == 0 ? 1 : n % 10 == 0 ? 2 : 3;
        fraction.text[fraction.length++] = '.';
        for (int i = 0; i < places; ++i)
            fraction.text[fraction.length++] = digits[i];
    }
    return fractions;
}();

/**
 * value in thousandths rounded half away from zero, as std::llround, which is a call of its
 * own on every number; saturated where 64 bits end, and 0 for what is not a number.
 */
long long roundedThousandths(double value)
{
    // Just under the largest 64-bit value, so the cast below cannot overflow. The negated
    // comparison is also true for NaN, which a plain >= would let through.
    constexpr double kLargest = 9.2e18;
    const double scaled = value * 1000;
    if (!(std::abs(scaled) < kLargest))
        return std::isnan(scaled) ? 0 : scaled > 0 ? LLONG_MAX : -LLONG_MAX;
    long long whole = static_cast<long long>(scaled); // toward zero
    const double rest = scaled - double(whole);       // exact: both are this close
    if (rest >= 0.5)
        ++whole;
    else if (rest <= -0.5)
        --whole;
    return whole;
}

char *writeShort(char *out, const ShortText &text)
{
    // All four bytes are written even when fewer count, so out needs room beyond the returned end;
    // the next write covers the surplus.
    std::memcpy(out, text.text, sizeof text.text);
    return out + text.length;
}

} // namespace

char *writePdfNumber(char *out, double value)
{
    const long long thousandths = roundedThousandths(value);
    // The sign is taken from the rounded value, so -0.0004 is written as "0" and not as "-0".
    if (thousandths < 0)
        *out++ = '-';
    const unsigned long long magnitude
        = thousandths < 0 ? 0ULL - (unsigned long long)thousandths : thousandths;
    unsigned long long whole = magnitude / 1000;
    const ShortText &fraction = kFractions[size_t(magnitude % 1000)];
    // For example, -12.5 becomes -12500 thousandths: the sign, then "12" from one table and ".5"
    // from the other.
    if (whole < kWholes.size())
        return writeShort(writeShort(out, kWholes[size_t(whole)]), fraction);
    // The digits come out last first, so they are counted to find the end and then written
    // backwards from it. The longest result is 21 bytes: a sign, 16 digits and three decimals with
    // their point.
    int wholeDigits = 1;
    for (unsigned long long rest = whole / 10; rest != 0; rest /= 10)
        ++wholeDigits;
    out += wholeDigits;
    for (char *p = out; whole != 0; whole /= 10)
        *--p = char('0' + whole % 10);
    return writeShort(out, fraction);
}

void appendPdfNumber(QByteArray &out, double value)
{
    char digits[kPdfNumberRoom];
    out.append(digits, writePdfNumber(digits, value) - digits);
}

void appendPdfHex4(QByteArray &out, uint value)
{
    static const char digits[] = "0123456789ABCDEF";
    const char hex[4] = {digits[(value >> 12) & 0xF], digits[(value >> 8) & 0xF],
                         digits[(value >> 4) & 0xF], digits[value & 0xF]};
    out.append(hex, 4);
}

QByteArray pdfTextString(const QString &text)
{
    // An empty text counts as plain and gives "()".
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F;
    });
    if (plain) {
        QByteArray literal = "(";
        for (const QChar c : text) {
            if (c == u'(' || c == u')' || c == u'\\')
                literal += '\\';
            literal += char(c.unicode());
        }
        return literal + ')';
    }
    // FEFF is the byte order mark that tells a reader the string is UTF-16BE: "é" becomes
    // <FEFF00E9>. A character outside the basic plane goes out as its two surrogates.
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        appendPdfHex4(hex, c.unicode());
    return hex + '>';
}

QByteArray pdfDate(const QDateTime &when)
{
    return "(D:" + when.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "+00'00')";
}

QByteArray pdfReference(int number)
{
    return QByteArray::number(number) + " 0 R";
}

} // namespace ntr
