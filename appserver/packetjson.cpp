/*
 * Builds a packet's compact JSON as bytes appended to the caller's array, without an intermediate
 * document for the rows. The PacketJson constructor prepares the text up to the rows once; each
 * answer starts from a copy of it, and appendValue then encodes one column at a time, choosing the
 * form by the declared field type rather than by the type the driver delivered. The two string
 * writers grow the array to a worst case, write through an unchecked cursor and trim the excess,
 * so their size formula and their escape lengths have to change together.
 */
#include "appserver/packetjson.h"

#include "database/database.h"
#include "platform/core/errors.h"
#include "platform/core/wireformat.h"
#include "platform/data/datapacket.h"

#include <QDateTime>
#include <QJsonDocument>

#include <charconv>
#include <cmath>

namespace ntr::appserver {

namespace json {

namespace {

// Takes 0 to 15 only and gives lowercase digits, so 10 becomes 'a'; callers mask or shift the
// value into that range first.
char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

char *escapedUnit(char *cursor, char16_t unit)
{
    *cursor++ = '\\';
    *cursor++ = 'u';
    *cursor++ = hexDigit(unit >> 12 & 0xf);
    *cursor++ = hexDigit(unit >> 8 & 0xf);
    *cursor++ = hexDigit(unit >> 4 & 0xf);
    *cursor++ = hexDigit(unit & 0xf);
    return cursor;
}

/** A character below 0x80 that JSON writes escaped: quote, backslash, control. */
char *escapedAscii(char *cursor, unsigned c)
{
    *cursor++ = '\\';
    switch (c) {
    case '"':
        *cursor++ = '"';
        break;
    case '\\':
        *cursor++ = '\\';
        break;
    case '\b':
        *cursor++ = 'b';
        break;
    case '\f':
        *cursor++ = 'f';
        break;
    case '\n':
        *cursor++ = 'n';
        break;
    case '\r':
        *cursor++ = 'r';
        break;
    case '\t':
        *cursor++ = 't';
        break;
    default:
        *cursor++ = 'u';
        *cursor++ = '0';
        *cursor++ = '0';
        *cursor++ = hexDigit(c >> 4);
        *cursor++ = hexDigit(c & 0xf);
    }
    return cursor;
}

} // namespace

void appendString(QByteArray &out, QStringView text)
{
    // Room for the worst case (six bytes per UTF-16 unit, \uXXXX), trimmed at the end.
    const qsizetype start = out.size();
    out.resize(start + 6 * text.size() + 2);
    // The pointer is taken after the resize, which may move the buffer. For a text of three units,
    // a quote mark between two letters, 20 bytes are added, 6 are written and the rest is trimmed.
    char *cursor = out.data() + start;
    *cursor++ = '"';
    const char16_t *src = text.utf16();
    const char16_t *const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                *cursor++ = char(u);
                continue;
            }
            cursor = escapedAscii(cursor, u);
        } else if (u < 0x800) {
            *cursor++ = char(0xc0 | u >> 6);
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *cursor++ = char(0xe0 | u >> 12);
            *cursor++ = char(0x80 | (u >> 6 & 0x3f));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            const char32_t c = QChar::surrogateToUcs4(u, *src++);
            *cursor++ = char(0xf0 | c >> 18);
            *cursor++ = char(0x80 | (c >> 12 & 0x3f));
            *cursor++ = char(0x80 | (c >> 6 & 0x3f));
            *cursor++ = char(0x80 | (c & 0x3f));
        } else {
            // A lone surrogate is no character: QJsonDocument writes it escaped.
            cursor = escapedUnit(cursor, u);
        }
    }
    *cursor++ = '"';
    out.truncate(cursor - out.constData());
}

bool appendUtf8String(QByteArray &out, const char *utf8, qsizetype size)
{
    const qsizetype start = out.size();
    // One input byte grows to six at most, when it is a control character; multi-byte sequences
    // are copied at their own length.
    out.resize(start + 6 * size + 2);
    char *cursor = out.data() + start;
    *cursor++ = '"';
    const auto *src = reinterpret_cast<const uchar *>(utf8);
    const uchar *const end = src + size;
    // Looks ahead from src without moving it. The remaining length is tested first, so a sequence
    // cut off by the end of the text is refused before anything past the end is read.
    const auto continuation = [&](qsizetype n, uchar low, uchar high) {
        // The first continuation byte within [low, high] (no overlong form, no surrogate,
        // nothing past U+10FFFF), the others within [0x80, 0xbf].
        if (end - src <= n || src[1] < low || src[1] > high)
            return false;
        for (qsizetype k = 2; k <= n; ++k)
            if ((src[k] & 0xc0) != 0x80)
                return false;
        return true;
    };
    while (src != end) {
        const uchar c = *src;
        if (c < 0x80) {
            ++src;
            if (c >= 0x20 && c != '"' && c != '\\') {
                *cursor++ = char(c);
                continue;
            }
            cursor = escapedAscii(cursor, c);
            continue;
        }
        qsizetype n = 0;
        // The lead byte fixes the length and, for e0, ed, f0 and f4, narrows the second byte. For
        // example ed a0 80 would decode to the surrogate U+D800; a0 is above the 9f limit, so n
        // stays 0. Leads c0 and c1 could only begin overlong forms and are left out.
        if (c >= 0xc2 && c <= 0xdf && continuation(1, 0x80, 0xbf))
            n = 1;
        else if (c >= 0xe0 && c <= 0xef
                 && continuation(2, c == 0xe0 ? 0xa0 : 0x80, c == 0xed ? 0x9f : 0xbf))
            n = 2;
        else if (c >= 0xf0 && c <= 0xf4
                 && continuation(3, c == 0xf0 ? 0x90 : 0x80, c == 0xf4 ? 0x8f : 0xbf))
            n = 3;
        // Cutting back to start also removes the opening quote and the characters already copied,
        // so the caller can append the value another way.
        if (n == 0) {
            out.truncate(start);
            return false;
        }
        for (qsizetype k = 0; k <= n; ++k)
            *cursor++ = char(*src++);
    }
    *cursor++ = '"';
    out.truncate(cursor - out.constData());
    return true;
}

void appendInteger(QByteArray &out, qint64 value)
{
    // The longest value, -9223372036854775808, has 20 characters, so the conversion cannot run out
    // of room. to_chars writes no terminator; the length comes from result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

void appendDouble(QByteArray &out, double value)
{
    constexpr double largestExactInteger = 9007199254740992.0; // 2^53
    // JSON has no NaN or infinity, so they are caught first. Then 3.0 is written as 3, and 0.1
    // takes the shortest text that reads back as the same double. The size limit also keeps the
    // cast to qint64 in range.
    if (!std::isfinite(value))
        out += "null";
    else if (value == std::trunc(value) && std::fabs(value) <= largestExactInteger)
        appendInteger(out, qint64(value));
    else
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace json

PacketJson::PacketJson(const FieldDefs &fields)
    : m_fields(fields)
{
    // The fields are written once, by the packet's own encoder: its text up to the rows.
    m_head = QJsonDocument(DataPacket{fields, {}}.toJson()).toJson(QJsonDocument::Compact);
    // A packet without rows ends in "rows":[]}, so dropping two bytes leaves the array open for
    // write() to fill and close.
    m_head.chop(2); // "]}"
}

// write() loops over the packet's own field count and does not look at the statement's width, so
// this check belongs before the rows are read.
void PacketJson::requireColumns(qsizetype columns) const
{
    if (columns != m_fields.size())
        throw DatabaseError(
            QStringLiteral("A consulta devolveu %1 colunas, mas o pacote declara %2.")
                .arg(columns)
                .arg(m_fields.size()));
}

void PacketJson::appendValue(QByteArray &out, qsizetype column, const QVariant &value) const
{
    // Has to come before the conversions, which would turn a null into 0 or an empty text.
    if (value.isNull()) {
        out += "null";
        return;
    }
    switch (m_fields.at(column).type) {
    case FieldType::String:
    case FieldType::FixedString:
        // A QString is read in place inside the variant, sparing a copy; the type test is what
        // makes the cast valid.
        if (value.typeId() == QMetaType::QString)
            json::appendString(out, *static_cast<const QString *>(value.constData()));
        else
            json::appendString(out, value.toString());
        return;
    case FieldType::Integer:
        json::appendInteger(out, value.toLongLong());
        return;
    case FieldType::Float:
        json::appendDouble(out, value.toDouble());
        return;
    case FieldType::DateTime:
        if (value.typeId() == QMetaType::QDateTime) {
            json::appendString(out, value.toDateTime().toString(wire::dateTimeFormat));
        } else {
            // Statements read date-times as text in the wire's own format (WorkerDatabase::dt):
            // a valid one is written as it came.
            const QString text = value.toString();
            // A text that is no valid date-time becomes "", not null; null is kept for values that
            // were null in the database.
            json::appendString(out, database::wallDateTime(text).isValid() ? QStringView(text)
                                                                           : QStringView());
        }
        return;
    case FieldType::Blob:
        // The base64 alphabet holds no character that JSON escapes, so the quotes are added
        // directly.
        out += '"';
        out += value.toByteArray().toBase64();
        out += '"';
        return;
    }
    // A type matching no case still writes a value, which keeps the row's commas and columns
    // aligned.
    out += "null";
}

} // namespace ntr::appserver
