// The answer's JSON as the server writes it from database values, against the same packet
// encoded by DataPacket::toJson and QJsonDocument (what the clients read and write): the same
// bytes for every kind of value, every awkward character and every awkward number.
#include "appserver/packetjson.h"

#include "platform/data/datapacket.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ntr::DataPacket;
using ntr::FieldDef;
using ntr::FieldType;
using ntr::appserver::PacketJson;
namespace json = ntr::appserver::json;

namespace {

// QJsonDocument takes an array or an object at its top, so a lone value is wrapped in a
// one-element array and the brackets are cut off again: 7.5 gives [7.5], five bytes, of which
// three are kept from index 1. The fixed cut relies on Compact, which puts no spaces or line
// breaks inside the brackets.
QByteArray qtText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.sliced(1, array.size() - 2);
}

// Builds the text from raw UTF-16 units, appended one by one without a check for pairs, so a lone
// surrogate stays as given. Zero is a unit like the others, since the list carries its own length.
QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (const char16_t unit : list)
        text.append(QChar(unit));
    return text;
}

TEST(PacketJson, StringsAreEscapedAsQJsonDocumentEscapesThem)
{
    // The null QString must still be written as a string, two quotes with nothing between them,
    // and not as null.
    const QString cases[] = {
        QString(),
        QStringLiteral("Anamnese alimentar"),
        QStringLiteral("aspas \" e barra \\ e / barra"),
        QStringLiteral("Conceição Araújo ÇÃÕ ß ø"),
        QStringLiteral("€ ☕ 中文"),
        units({0, 1, 8, 9, 10, 11, 12, 13, 0x1b, 0x1f, 0x20, 0x7f, 0x80, 0x9f, 0xa0}),
        units({0x2028, 0x2029, 0xfeff, 0xfffd, 0xffff}),
        units({0xd83d, 0xde00, u'x', 0xd834, 0xdd1e}), // two surrogate pairs
        units({0xd800}),                               // a high surrogate at the end
        units({0xd800, u'x'}),                         // one followed by no low surrogate
        units({0xd800, 0xd800, 0xdc00}),               // a lone one, then a pair
        units({0xdc00, u'y'}),                         // a lone low surrogate
        QString(300, QLatin1Char('\n')),               // long runs of escapes
        QString(70, QChar(0x1)), // six bytes for each character: the worst case
    };
    for (const QString &text : cases) {
        // Text is already in the buffer, so the comparison also catches a writer that overwrites
        // it instead of appending.
        QByteArray written = "prefix";
        json::appendString(written, text);
        EXPECT_EQ(written, "prefix" + qtText(text)) << qPrintable(text.toHtmlEscaped());
    }
}

TEST(PacketJson, WellFormedUtf8IsWrittenAsItsDecodedTextAndAnyOtherIsLeftAlone)
{
    // The explicit 12 keeps the whole item with the NUL: four bytes before it, the NUL itself and
    // seven after. Built from the pointer alone, the array would end before the NUL.
    const QByteArray wellFormed[] = {
        "",
        "Anamnese alimentar",
        "aspas \" barra \\ tab \t nova linha \n",
        QByteArray("nul \0 dentro", 12),
        "\x01\x1f\x7f",
        "Concei\xc3\xa7\xc3\xa3o \xc2\x80 \xdf\xbf",                        // two-byte forms
        "\xe0\xa0\x80 \xe2\x82\xac \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf", // three-byte
        "\xf0\x90\x80\x80 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",               // four-byte
        "\xe2\x80\xa8\xef\xbb\xbf",
    };
    for (const QByteArray &utf8 : wellFormed) {
        QByteArray written = "x";
        // The size goes along with the pointer, so an embedded NUL counts as a character to escape
        // and does not end the text.
        ASSERT_TRUE(json::appendUtf8String(written, utf8.constData(), utf8.size()))
            << utf8.toHex().constData();
        // The expected text goes through UTF-16 and back while the function is given the bytes,
        // and both must end in the same escapes and the same UTF-8.
        EXPECT_EQ(written, "x" + qtText(QString::fromUtf8(utf8))) << utf8.toHex().constData();
    }
    // Each entry breaks a rule of UTF-8, and the refusal has to come back as false. The last code
    // point is tested from both sides: \xf4\x8f\xbf\xbf above is accepted, \xf4\x90\x80\x80 here
    // is not.
    const QByteArray malformed[] = {
        "\x80",     // a continuation byte first
        "ab\xc3",   // cut short
        "\xc3\x28", // a bad continuation
        "\xc0\xaf", // overlong forms
        "\xc1\xbf",
        "\xe0\x9f\xbf",
        "\xf0\x8f\xbf\xbf",
        "\xed\xa0\x80", // a surrogate
        "\xed\xbf\xbf",
        "\xf4\x90\x80\x80", // past U+10FFFF
        "\xf5\x80\x80\x80",
        "\xff",
        "\xe2\x82", // cut short
        "\xf0\x9f\x98",
    };
    for (const QByteArray &bytes : malformed) {
        QByteArray written = "x";
        EXPECT_FALSE(json::appendUtf8String(written, bytes.constData(), bytes.size()))
            << bytes.toHex().constData();
        // A refusal leaves the buffer as it was, without an opening quote or the sound start of
        // the text. In ab\xc3 two good letters come before the cut sequence, and neither may
        // remain.
        EXPECT_EQ(written, "x");
    }
}

TEST(PacketJson, NumbersAreWrittenAsQJsonDocumentWritesThem)
{
    // Up to 2 to the 53rd a double holds each whole number. One more, 9007199254740993, has no
    // double of its own, so the next value tested is two further on.
    const double twoTo53 = 9007199254740992.0;
    // The ends of qint64 are the delicate ones here. 9223372036854775807.0 rounds up to
    // 9223372036854775808, one more than a qint64 holds, so a plain cast would overflow, whereas
    // the negative end is exact and fits. NaN and the infinities have no JSON number, and
    // QJsonDocument writes null for them.
    const double doubles[] = {0.0,
                              -0.0,
                              3.0,
                              -2.5,
                              0.1,
                              7.5,
                              1.0 / 3.0,
                              100.0,
                              1e5,
                              1e15,
                              1e16,
                              1e17,
                              123456789012.0,
                              twoTo53,
                              -twoTo53,
                              twoTo53 + 2,
                              -(twoTo53 + 2),
                              9223372036854775807.0,
                              -9223372036854775808.0,
                              1e300,
                              -1e-300,
                              5e-324,
                              0.0001,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (const double value : doubles) {
        QByteArray written;
        json::appendDouble(written, value);
        EXPECT_EQ(written, qtText(value)) << value;
    }
    // 9007199254740993 is 2 to the 53rd plus one: passed through a double it would come out as
    // 9007199254740992. The smallest qint64 has no positive counterpart, which matters to a writer
    // that negates before it takes the digits.
    const qint64 integers[] = {0,
                               1,
                               -1,
                               42,
                               9007199254740993LL,
                               std::numeric_limits<qint64>::max(),
                               std::numeric_limits<qint64>::min()};
    for (const qint64 value : integers) {
        QByteArray written;
        json::appendInteger(written, value);
        EXPECT_EQ(written, qtText(QJsonValue(value))) << value;
    }
}

/** A value as the database driver gives it, and the value the packet holds for it. */
struct ValueCase
{
    FieldType type;
    QVariant fromDriver;
    // A default QVariant is how the cases spell the packet's null. Unreadable date text is
    // expected as an invalid QDateTime instead, and an empty text or blob stays empty.
    QVariant inPacket;
};

// UTC has no daylight saving gaps and does not depend on the machine's zone, so the clock fields
// come back unchanged wherever the test runs.
QDateTime wall(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

TEST(PacketJson, APacketWrittenFromDriverValuesIsTheDataPacketsOwnText)
{
    const QVariant null;
    // The driver's type need not be the field's: the text 17 in an Integer field is expected as
    // the number 17, the number 42 in a String field as the text 42, and the integer 3 in a Float
    // field as 3.0. A QVariant made from a meta type alone is a typed null, expected to be written
    // like the untyped one.
    const ValueCase cases[] = {
        {FieldType::String, QStringLiteral("001"), QStringLiteral("001")},
        {FieldType::String, QString(), QString()},
        {FieldType::String, QStringLiteral("tab\there \"quoted\" ção"),
         QStringLiteral("tab\there \"quoted\" ção")},
        {FieldType::String, units({0xd800, u'a'}), units({0xd800, u'a'})},
        {FieldType::String, QVariant(qint64(42)), QStringLiteral("42")},
        {FieldType::String, QVariant(7.25), QStringLiteral("7.25")},
        {FieldType::String, QVariant(QMetaType::fromType<QString>()), null},
        {FieldType::String, null, null},
        {FieldType::FixedString, QStringLiteral("S"), QStringLiteral("S")},
        {FieldType::Integer, QVariant(qint64(-12)), QVariant(qint64(-12))},
        {FieldType::Integer, QStringLiteral("17"), QVariant(qint64(17))},
        {FieldType::Integer, QVariant(std::numeric_limits<qint64>::max()),
         QVariant(std::numeric_limits<qint64>::max())},
        {FieldType::Float, QVariant(7.5), QVariant(7.5)},
        {FieldType::Float, QVariant(26.0), QVariant(26.0)},
        {FieldType::Float, QVariant(qint64(3)), QVariant(3.0)},
        {FieldType::Float, QStringLiteral("1.75"), QVariant(1.75)},
        {FieldType::Float, QVariant(1e17), QVariant(1e17)},
        {FieldType::Float, QVariant(QMetaType::fromType<double>()), null},
        {FieldType::DateTime, QStringLiteral("2024-02-10T09:30:00.000"),
         wall(2024, 2, 10, 9, 30, 0, 0)},
        {FieldType::DateTime, QStringLiteral("2024-02-29T23:59:59.999"),
         wall(2024, 2, 29, 23, 59, 59, 999)},
        {FieldType::DateTime, QStringLiteral("0099-01-01T00:00:00.000"),
         wall(99, 1, 1, 0, 0, 0, 0)},
        {FieldType::DateTime, QStringLiteral("1899-12-30T00:00:00.000"),
         wall(1899, 12, 30, 0, 0, 0, 0)},
        // Text that is no wall date-time of the wire's format: the packet holds an invalid one.
        {FieldType::DateTime, QStringLiteral("2023-02-29T00:00:00.000"), QDateTime()},
        {FieldType::DateTime, QStringLiteral("2024-02-10T24:00:00.000"), QDateTime()},
        {FieldType::DateTime, QStringLiteral("0000-01-01T00:00:00.000"), QDateTime()},
        {FieldType::DateTime, QStringLiteral("2024-02-10T09:30:00"), QDateTime()},
        {FieldType::DateTime, QStringLiteral("2024-02-10 09:30:00.000"), QDateTime()},
        {FieldType::DateTime, QStringLiteral("2024-02-10T09:30:00.000Z"), QDateTime()},
        {FieldType::DateTime, QStringLiteral("２０２４-02-10T09:30:00.000"), QDateTime()},
        {FieldType::DateTime, QVariant(wall(2025, 6, 18, 14, 0, 0, 5)),
         wall(2025, 6, 18, 14, 0, 0, 5)},
        {FieldType::DateTime, null, null},
        {FieldType::Blob, QByteArray("Laudo\0\xff\x01", 8), QByteArray("Laudo\0\xff\x01", 8)},
        {FieldType::Blob, QStringLiteral("Hábitos"), QStringLiteral("Hábitos").toUtf8()},
        {FieldType::Blob, QByteArray(""), QByteArray("")},
        {FieldType::Blob, QVariant(QMetaType::fromType<QByteArray>()), null},
    };
    // Every case as a one-column packet, then all of them as the columns of one packet.
    DataPacket all;
    QVariantList fromDriver;
    QVariantList inPacket;
    for (const ValueCase &c : cases) {
        // The number of fields so far gives the name, C0, C1 and so on, which keeps the names
        // distinct in the joint packet. Text fields get size 12 although one of the texts has 21
        // characters, so both writers must treat the size alike.
        const FieldDef field = FieldDef::of(
            QStringLiteral("C%1").arg(all.fields.size()), c.type,
            c.type == FieldType::String || c.type == FieldType::FixedString ? 12 : 0);
        all.fields.append(field);
        fromDriver.append(c.fromDriver);
        inPacket.append(c.inPacket);

        // head() ends inside the list of rows. The row is therefore opened here, appendValue adds
        // the bare value, and ]]} closes the row, the list and the object.
        const PacketJson packet({field});
        QByteArray written = packet.head() + '[';
        packet.appendValue(written, 0, c.fromDriver);
        written += "]]}";
        const DataPacket expected{{field}, {{c.inPacket}}};
        EXPECT_EQ(written, QJsonDocument(expected.toJson()).toJson(QJsonDocument::Compact))
            << qPrintable(c.fromDriver.toString().toHtmlEscaped());
    }
    // The same row twice covers the comma between rows, and shows that writing a row leaves
    // nothing behind that changes the next.
    all.rows = {inPacket, inPacket};
    const PacketJson packet(all.fields);
    QByteArray written = packet.head();
    for (int row = 0; row < 2; ++row) {
        written += row == 0 ? "[" : ",[";
        // appendValue writes no separators, so the commas between columns are the caller's work,
        // with none before the first.
        for (qsizetype i = 0; i < fromDriver.size(); ++i) {
            if (i > 0)
                written += ',';
            packet.appendValue(written, i, fromDriver.at(i));
        }
        written += ']';
    }
    written += "]}";
    EXPECT_EQ(written, QJsonDocument(all.toJson()).toJson(QJsonDocument::Compact));

    // Without rows the head needs just the end of the list and of the object, which pins down
    // where head() stops.
    const DataPacket empty{all.fields, {}};
    EXPECT_EQ(packet.head() + "]}", QJsonDocument(empty.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace
