#pragma once

#include "platform/ntrpdf_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ntr {

/** The most bytes writePdfNumber writes, whatever the value. */
constexpr qsizetype kPdfNumberRoom = 24;
/**
 * Writes value at out in PDF's short form: at most three decimals, no exponent, no trailing
 * zeros; returns the end. Beyond what thousandths in 64 bits hold it writes the nearest that
 * fits, and a value that is not a number as 0.
 */
NTRPDF_EXPORT char *writePdfNumber(char *out, double value);
/** Appends value as writePdfNumber writes it. */
NTRPDF_EXPORT void appendPdfNumber(QByteArray &out, double value);
/** Appends the low 16 bits of value as four upper-case hex digits: a UTF-16 unit or a glyph code.
 */
void appendPdfHex4(QByteArray &out, uint value);
/**
 * Writes byte at out as it goes inside a literal string, and returns the end: parentheses,
 * backslash and carriage return escaped, since a reader would otherwise take them as the
 * string's end, an escape or a line end to normalise. At most two bytes.
 */
inline char *writePdfLiteralByte(char *out, char byte)
{
    if (byte == '(' || byte == ')' || byte == '\\') {
        *out++ = '\\';
        *out++ = byte;
    } else if (byte == '\r') {
        *out++ = '\\';
        *out++ = 'r';
    } else {
        *out++ = byte;
    }
    return out;
}
/** A PDF text string: literal when printable ASCII, else UTF-16BE in hex. */
QByteArray pdfTextString(const QString &text);
/** A PDF date string of when, in UTC and to the second: (D:YYYYMMDDHHmmSS+00'00'). */
QByteArray pdfDate(const QDateTime &when);
/** "n 0 R" */
QByteArray pdfReference(int number);

} // namespace ntr
