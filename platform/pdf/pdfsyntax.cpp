#include "platform/pdf/pdfsyntax.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ntr {

char *writePdfNumber(char *out, double value)
{
    // Saturated by hand: llround of what does not fit is undefined.
    constexpr double kLargest = 9.2e18;
    const double scaled = value * 1000;
    const long long thousandths = std::isnan(scaled)    ? 0
                                  : scaled >= kLargest  ? LLONG_MAX
                                  : scaled <= -kLargest ? -LLONG_MAX
                                                        : std::llround(scaled);
    if (thousandths < 0)
        *out++ = '-';
    const unsigned long long magnitude
        = thousandths < 0 ? 0ULL - (unsigned long long)thousandths : thousandths;
    unsigned long long whole = magnitude / 1000;
    unsigned fraction = unsigned(magnitude % 1000);
    int wholeDigits = 1;
    for (unsigned long long rest = whole / 10; rest != 0; rest /= 10)
        ++wholeDigits;
    char *p = out + wholeDigits;
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    out += wholeDigits;
    if (fraction != 0) {
        int places = 3;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        *out++ = '.';
        for (int i = places; i > 0; --i) {
            out[i - 1] = char('0' + fraction % 10);
            fraction /= 10;
        }
        out += places;
    }
    return out;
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
