#pragma once

#include "platform/data/fielddef.h"

#include <QByteArray>
#include <QStringView>
#include <QVariant>

namespace ntr::appserver {

/**
 * JSON text appended straight to the answer, byte for byte as QJsonDocument's compact form
 * writes the same value, so an answer reads the same whichever way it was made.
 */
namespace json {

/** A JSON string, quotes included: UTF-8, control characters and lone surrogates as \uXXXX. */
void appendString(QByteArray &out, QStringView text);
/**
 * The same for text in UTF-8, as appendString writes it once decoded. Text that is not well
 * formed UTF-8 is left to the caller: nothing is appended and the answer is false.
 */
bool appendUtf8String(QByteArray &out, const char *utf8, qsizetype size);
void appendInteger(QByteArray &out, qint64 value);
/** An integral value up to 2^53 as an integer (QJsonValue holds it so); not finite: null. */
void appendDouble(QByteArray &out, double value);

} // namespace json

/**
 * A packet's JSON text ({"fields":[...],"rows":[[...],...]}, as DataPacket::toJson and
 * QJsonDocument write it), written while the statement's rows are read, with no packet in
 * between. Each value comes as the database driver gives it and is typed by its field as the
 * packet would hold it: a text in a string field, a number in a numeric one, a date-time read
 * as text checked and kept (an invalid one travels as an empty text), a blob in base64.
 */
class PacketJson
{
public:
    explicit PacketJson(const FieldDefs &fields);

    const FieldDefs &fields() const { return m_fields; }
    /** The packet's text up to its first row: {"fields":[...],"rows":[ */
    const QByteArray &head() const { return m_head; }
    /** Appends the value of the column-th field. */
    void appendValue(QByteArray &out, qsizetype column, const QVariant &value) const;

    /**
     * Throws DatabaseError unless a statement's rows have exactly the packet's fields: a
     * missing or extra column would shift every value after it into the wrong field.
     */
    void requireColumns(qsizetype columns) const;

    /**
     * The whole packet's text. nextRow() moves to the next row of the statement (false after
     * the last); appendColumn(out, i) appends the value of its i-th column.
     */
    template<typename NextRow, typename AppendColumn>
    QByteArray write(NextRow nextRow, AppendColumn appendColumn) const
    {
        QByteArray text = m_head;
        text.reserve(4096);
        bool first = true;
        while (nextRow()) {
            text += first ? "[" : ",[";
            first = false;
            for (qsizetype i = 0; i < m_fields.size(); ++i) {
                if (i > 0)
                    text += ',';
                appendColumn(text, i);
            }
            text += ']';
        }
        text += "]}";
        return text;
    }

private:
    FieldDefs m_fields;
    QByteArray m_head;
};

} // namespace ntr::appserver
