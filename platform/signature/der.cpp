/*
 * Builds DER values from the inside out: each function returns a finished encoding that can be the
 * content of the next. All of them end in tlv(), which puts the tag and the shortest length before
 * the content.
 */
#include "platform/signature/der.h"

#include <QByteArrayList>

#include <algorithm>

namespace ntr::der {

namespace {

// Sizes below 128 take one byte; larger ones take a count byte and then the size, big-endian. 300
// becomes 82 01 2C.
QByteArray length(qsizetype size)
{
    if (size < 0x80)
        return QByteArray(1, char(size));
    QByteArray bytes;
    for (qsizetype rest = size; rest > 0; rest >>= 8)
        bytes.prepend(char(rest & 0xFF));
    return char(0x80 | bytes.size()) + bytes;
}

// Seven bits per byte, with the high bit set on all but the last: 113549 becomes 86 F7 0D.
void base128(QByteArray &out, quint64 value)
{
    QByteArray bytes(1, char(value & 0x7F));
    for (value >>= 7; value > 0; value >>= 7)
        bytes.prepend(char(0x80 | (value & 0x7F)));
    out += bytes;
}

} // namespace

QByteArray tlv(quint8 tag, const QByteArray &content)
{
    return char(tag) + length(content.size()) + content;
}

QByteArray sequence(const QList<QByteArray> &members)
{
    return tlv(0x30, members.join());
}

QByteArray setOf(QList<QByteArray> members)
{
    // Shorter encodings sort as if padded with zeros at their ends.
    std::sort(members.begin(), members.end(), [](const QByteArray &a, const QByteArray &b) {
        const qsizetype size = std::max(a.size(), b.size());
        return a.leftJustified(size, '\0') < b.leftJustified(size, '\0');
    });
    return tlv(0x31, members.join());
}

// The first two arcs share one number, so 1.2 gives 42; dotted must have at least two arcs.
QByteArray oid(const char *dotted)
{
    const QList<QByteArray> arcs = QByteArray(dotted).split('.');
    QByteArray content;
    base128(content, arcs.at(0).toULongLong() * 40 + arcs.at(1).toULongLong());
    for (qsizetype i = 2; i < arcs.size(); ++i)
        base128(content, arcs.at(i).toULongLong());
    return tlv(0x06, content);
}

// 128 yields 80, which would read as negative, so 00 is put before it; -129 yields 7F and gets FF.
QByteArray integer(qint64 value)
{
    QByteArray content;
    do {
        content.prepend(char(value & 0xFF));
        value >>= 8;
    } while (value != 0 && value != -1);
    // A leading bit that does not match the sign needs one more byte.
    if ((value == 0) != ((quint8(content.at(0)) & 0x80) == 0))
        content.prepend(char(value & 0xFF));
    return tlv(0x02, content);
}

QByteArray integerContent(const QByteArray &content)
{
    return tlv(0x02, content);
}

QByteArray octetString(const QByteArray &bytes)
{
    return tlv(0x04, bytes);
}

QByteArray ia5String(const QByteArray &ascii)
{
    return tlv(0x16, ascii);
}

QByteArray null()
{
    return tlv(0x05, {});
}

// number must stay below 31 to fit the tag's low five bits; 1 gives A1.
QByteArray contextConstructed(int number, const QByteArray &content)
{
    return tlv(quint8(0xA0 | number), content);
}

QByteArray algorithm(const char *dotted, bool nullParameters)
{
    return nullParameters ? sequence({oid(dotted), null()}) : sequence({oid(dotted)});
}

} // namespace ntr::der
