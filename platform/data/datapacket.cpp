/*
 * Converts a row set to and from JSON. Decoding runs from fromJson through decodePacket, which
 * reads the field definitions first and then uses them to check and convert each row, value by
 * value. The helpers throw DataError with a bare description of the fault, and fromJson wraps it
 * into a full sentence that names the context. Encoding in toJson raises no fault of its own and
 * fills gaps with JSON null. Field and row numbers in messages count from 1.
 */
#include "platform/data/datapacket.h"

#include "platform/core/errors.h"
#include "platform/core/wireformat.h"
#include "platform/data/datapacket_p.h"

#include <QJsonArray>

#include <cmath>
#include <optional>

namespace ntr {

namespace {

// Inverts fieldTypeName by trying the candidates, so the spelling of the names stays in one place.
// FixedString is not a candidate because it shares the name "string": a FixedString field that is
// written and read back becomes String. The comparison is case-sensitive.
std::optional<FieldType> fieldTypeFromName(const QString &name)
{
    for (FieldType type : {FieldType::String, FieldType::Integer, FieldType::Float,
                           FieldType::DateTime, FieldType::Blob}) {
        if (fieldTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

[[noreturn]] void fault(const QString &what)
{
    throw DataError(what);
}

FieldDef decodeField(const QJsonValue &json, int number)
{
    if (!json.isObject())
        fault(QStringLiteral("o campo %1 não é um objeto").arg(number));
    const QJsonObject object = json.toObject();
    FieldDef def;
    def.name = object.value(u"name").toString();
    if (def.name.trimmed().isEmpty())
        fault(QStringLiteral("o campo %1 não tem nome").arg(number));
    const QString typeName = object.value(u"type").toString();
    const std::optional<FieldType> type = fieldTypeFromName(typeName);
    if (!type)
        fault(QStringLiteral("o campo %1 (%2) tem o tipo desconhecido \"%3\"")
                  .arg(number)
                  .arg(def.name, typeName));
    def.type = *type;
    // A string field without a size keeps 0, which cutToSize takes as no limit. A size given for
    // another type is ignored, not rejected.
    if (def.type == FieldType::String && object.contains(u"size")) {
        const QJsonValue size = object.value(u"size");
        // A size that is not a number becomes -1 here and fails the test below. The whole-number
        // and range tests must come before the cast to int: 12 passes, while 12.5, -3 and 2e9 are
        // faults.
        const double value = size.toDouble(-1);
        if (!size.isDouble() || value < 0 || value != std::trunc(value) || value > 1e9)
            fault(QStringLiteral("o campo %1 (%2) tem tamanho inválido").arg(number).arg(def.name));
        def.size = int(value);
    }
    return def;
}

QString valueFault(int row, const FieldDef &def, const QString &expected)
{
    return QStringLiteral("a linha %1, campo %2, deveria trazer %3")
        .arg(row)
        .arg(def.name, expected);
}

// Turns one JSON value into the QVariant type that DataPacket promises for the field. JSON null is
// accepted for each field type and gives an invalid QVariant; otherwise the JSON type must match,
// so the text "5" is a fault in an integer field. Texts are not cut to the declared size here.
QVariant decodeValue(const QJsonValue &json, const FieldDef &def, int row)
{
    if (json.isNull())
        return QVariant();
    switch (def.type) {
    case FieldType::String:
    case FieldType::FixedString:
        if (!json.isString())
            fault(valueFault(row, def, QStringLiteral("um texto")));
        return json.toString();
    case FieldType::Integer: {
        const double value = json.toDouble();
        // The limit is 2^53, up to which a double holds each whole number exactly. Checking it
        // also keeps the cast to qint64 in range.
        if (!json.isDouble() || value != std::trunc(value) || std::fabs(value) > 9007199254740992.0)
            fault(valueFault(row, def, QStringLiteral("um número inteiro")));
        return qint64(value);
    }
    case FieldType::Float:
        if (!json.isDouble())
            fault(valueFault(row, def, QStringLiteral("um número")));
        return json.toDouble();
    case FieldType::DateTime: {
        if (!json.isString())
            fault(valueFault(row, def, QStringLiteral("uma data e hora")));
        const QString text = json.toString();
        const QDateTime value = wire::dateTimeFromText(text);
        if (!value.isValid())
            fault(QStringLiteral("a linha %1, campo %2, traz a data e hora inválida \"%3\"")
                      .arg(row)
                      .arg(def.name, text.left(40)));
        return value;
    }
    case FieldType::Blob: {
        if (!json.isString())
            fault(valueFault(row, def, QStringLiteral("um texto em base64")));
        // The abort option makes a stray character a fault; by default Qt would skip it and return
        // altered bytes. An empty text decodes to an empty blob, which is not the same as null.
        const auto decoded = QByteArray::fromBase64Encoding(
            json.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fault(QStringLiteral("a linha %1, campo %2, traz base64 inválido")
                      .arg(row)
                      .arg(def.name));
        return decoded.decoded;
    }
    }
    return QVariant();
}

// Mirrors decodeValue, with an invalid QVariant becoming JSON null. The value is converted by the
// declared type, not by the type it happens to hold.
QJsonValue encodeValue(const QVariant &value, FieldType type)
{
    if (!value.isValid())
        return QJsonValue(QJsonValue::Null);
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString:
        return value.toString();
    case FieldType::Integer:
        return value.toLongLong();
    case FieldType::Float:
        return value.toDouble();
    case FieldType::DateTime:
        return value.toDateTime().toString(wire::dateTimeFormat);
    case FieldType::Blob:
        return QString::fromLatin1(value.toByteArray().toBase64());
    }
    return QJsonValue(QJsonValue::Null);
}

} // namespace

// Both lists are checked for presence before either is decoded, and the fields are decoded before
// the rows because each value is read according to its field's type. The first fault ends the
// decoding, so no partly filled packet is returned.
DataPacket internal::decodePacket(const QJsonValue &json)
{
    if (!json.isObject())
        fault(QStringLiteral("o pacote não é um objeto JSON"));
    const QJsonObject object = json.toObject();
    const QJsonValue fields = object.value(u"fields");
    if (!fields.isArray())
        fault(QStringLiteral("falta a lista de campos (\"fields\")"));
    const QJsonValue rows = object.value(u"rows");
    if (!rows.isArray())
        fault(QStringLiteral("falta a lista de linhas (\"rows\")"));

    DataPacket packet;
    const QJsonArray fieldArray = fields.toArray();
    packet.fields.reserve(fieldArray.size());
    for (qsizetype i = 0; i < fieldArray.size(); ++i)
        packet.fields.append(decodeField(fieldArray.at(i), int(i + 1)));

    const QJsonArray rowArray = rows.toArray();
    packet.rows.reserve(rowArray.size());
    for (qsizetype r = 0; r < rowArray.size(); ++r) {
        const int rowNumber = int(r + 1);
        const QJsonValue rowJson = rowArray.at(r);
        if (!rowJson.isArray())
            fault(QStringLiteral("a linha %1 não é uma lista de valores").arg(rowNumber));
        const QJsonArray values = rowJson.toArray();
        // The counts must be equal before the loop below, which uses one index for both the values
        // and the fields.
        if (values.size() != packet.fields.size())
            fault(QStringLiteral("a linha %1 tem %2 valores, mas o pacote declara %3 campos")
                      .arg(rowNumber)
                      .arg(values.size())
                      .arg(packet.fields.size()));
        QVariantList row;
        row.reserve(values.size());
        for (qsizetype c = 0; c < values.size(); ++c)
            row.append(decodeValue(values.at(c), packet.fields.at(c), rowNumber));
        packet.rows.append(std::move(row));
    }
    return packet;
}

DataPacket DataPacket::fromJson(const QJsonValue &json, const QString &context)
{
    try {
        return internal::decodePacket(json);
    } catch (const DataError &error) {
        // The inner messages carry no closing full stop, since this text adds it. Exceptions other
        // than DataError pass through unchanged.
        throw DataError(
            QStringLiteral("Pacote de dados inválido em %1: %2.").arg(context, error.message()));
    }
}

QJsonObject DataPacket::toJson() const
{
    QJsonArray fieldArray;
    for (const FieldDef &def : fields) {
        QJsonObject field{{QStringLiteral("name"), def.name},
                          {QStringLiteral("type"), fieldTypeName(def.type)}};
        // Only string kinds carry a size, matching what decodeField reads. Display settings and
        // the visible, readOnly and required flags are not written.
        if (def.type == FieldType::String || def.type == FieldType::FixedString)
            field.insert(QStringLiteral("size"), def.size);
        fieldArray.append(field);
    }
    QJsonArray rowArray;
    for (const QVariantList &row : rows) {
        QJsonArray values;
        // The field list sets the length of each row, so the output satisfies the count check in
        // decodePacket. With 3 fields, a row of 2 values gets a null as its third, and the fourth
        // value of a longer row is dropped.
        for (qsizetype c = 0; c < fields.size(); ++c)
            values.append(c < row.size() ? encodeValue(row.at(c), fields.at(c).type)
                                         : QJsonValue(QJsonValue::Null));
        rowArray.append(values);
    }
    return QJsonObject{{QStringLiteral("fields"), fieldArray}, {QStringLiteral("rows"), rowArray}};
}

} // namespace ntr
