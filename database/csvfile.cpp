/*
 * Turns CSV bytes into records and lists of fields back into CSV lines. Reading makes one pass
 * over the decoded text, with flags telling whether the current character lies inside quotes and
 * whether the current line holds a record. Both directions keep an empty text distinct from no
 * value, and the quotes alone mark that difference.
 */
#include "database/csvfile.h"

#include "platform/core/errors.h"

#include <QStringDecoder>

namespace ntr::database {

namespace {

constexpr QChar separator = QLatin1Char(';');
constexpr QChar quote = QLatin1Char('"');

/** The 1-based line of bytes on which the first byte that is not UTF-8 stands. */
int firstBadUtf8Line(const QByteArray &bytes)
{
    int line = 1;
    // A line feed byte cannot occur inside a multi-byte UTF-8 sequence, so cutting here splits no
    // character.
    for (const QByteArray &text : bytes.split('\n')) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(text); // lazy: decodes only into a QString
        Q_UNUSED(decoded)
        if (decoder.hasError())
            return line;
        ++line;
    }
    return line;
}

} // namespace

QList<CsvRecord> parseCsv(const QByteArray &bytes, const QString &fileName)
{
    // The decoder drops a leading byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // The error state is known only after the lazy decoder has been converted into text above.
    if (decoder.hasError())
        throw DataError(
            QStringLiteral("%1, linha %2: o texto não está em UTF-8 (salve o arquivo como CSV "
                           "UTF-8).")
                .arg(fileName)
                .arg(firstBadUtf8Line(bytes)));

    QList<CsvRecord> records;
    CsvRecord record;
    QString field;
    int line = 1;
    int quotedFrom = 0; // line where the open quote started; 0 outside quotes
    bool fieldWasQuoted = false;
    bool recordHasText = false;
    record.line = 1;
    const auto endRecord = [&] {
        // A blank line leaves nothing set and adds no record; a line holding just "" has
        // fieldWasQuoted set and yields one empty field.
        if (recordHasText || !field.isEmpty() || fieldWasQuoted || !record.fields.isEmpty()) {
            record.fields.append(field);
            record.quoted.append(fieldWasQuoted);
            records.append(record);
        }
        record = CsvRecord();
        field.clear();
        fieldWasQuoted = false;
        recordHasText = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quotedFrom) {
            if (c == quote) {
                // The second quote of a pair is skipped here, so "a""b" reads as a"b.
                if (i + 1 < text.size() && text.at(i + 1) == quote) {
                    field += quote;
                    ++i;
                } else {
                    quotedFrom = 0;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        // A quote opens quoting only at the start of a field; in ab"c it is kept as a plain
        // character.
        if (c == quote && field.isEmpty() && !fieldWasQuoted) {
            quotedFrom = line;
            fieldWasQuoted = true;
            recordHasText = true;
        } else if (c == separator) {
            record.fields.append(field);
            record.quoted.append(fieldWasQuoted);
            field.clear();
            fieldWasQuoted = false;
            recordHasText = true;
        } else if (c == QLatin1Char('\n')) {
            // The carriage return of a CR LF ending has to go before endRecord(), or a blank line
            // would count as a field.
            if (field.endsWith(QLatin1Char('\r')))
                field.chop(1);
            endRecord();
            ++line;
            record.line = line;
        } else {
            field += c;
        }
    }
    if (quotedFrom)
        throw DataError(QStringLiteral("%1, linha %2: aspas abertas e não fechadas até o fim do "
                                       "arquivo.")
                            .arg(fileName)
                            .arg(quotedFrom));
    // A last line without a line feed ends here; after a final line feed nothing is pending and
    // endRecord() adds nothing.
    if (field.endsWith(QLatin1Char('\r')))
        field.chop(1);
    endRecord();
    return records;
}

QByteArray csvLine(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields) {
        // The fields a;b, empty and null come out as "a;b";""; with nothing after the last
        // separator.
        const bool needsQuotes = (field.isEmpty() && !field.isNull()) || field.contains(separator)
                                 || field.contains(quote) || field.contains(QLatin1Char('\n'))
                                 || field.contains(QLatin1Char('\r'));
        quoted.append(needsQuotes
                          ? quote + QString(field).replace(quote, QStringLiteral("\"\"")) + quote
                          : field);
    }
    return quoted.join(separator).toUtf8() + "\r\n";
}

} // namespace ntr::database
