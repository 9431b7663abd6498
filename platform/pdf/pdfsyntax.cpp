#include "platform/pdf/pdfsyntax.h"

#include <algorithm>
#include <cmath>

namespace ntr {

void appendPdfNumber(QByteArray &out, double value)
{
    long long thousandths = std::llround(value * 1000);
    char digits[32];
    char *end = digits + sizeof digits;
    char *p = end;
    const bool negative = thousandths < 0;
    if (negative)
        thousandths = -thousandths;
    long long whole = thousandths / 1000;
    int fraction = int(thousandths % 1000);
    if (fraction != 0) {
        int places = 3;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        for (int i = 0; i < places; ++i) {
            *--p = char('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative)
        *--p = '-';
    out.append(p, end - p);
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
