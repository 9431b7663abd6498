#include "platform/signature/validationrevision.h"

#include <QRegularExpression>

namespace ntr {

namespace {

/** The body of the last definition of object number in pdf before end, trimmed. */
QByteArray lastDefinition(const QByteArray &pdf, int number, qint64 end)
{
    const QByteArray header = '\n' + QByteArray::number(number) + " 0 obj";
    const qsizetype at = pdf.lastIndexOf(header, end - header.size());
    if (at < 0)
        return {};
    const qsizetype bodyStart = at + header.size();
    const qsizetype bodyEnd = pdf.indexOf("endobj", bodyStart);
    return bodyEnd < 0 ? QByteArray() : pdf.mid(bodyStart, bodyEnd - bodyStart).trimmed();
}

int integerAfter(const QByteArray &text, const char *key)
{
    const auto match = QRegularExpression(QRegularExpression::escape(QLatin1String(key))
                                          + QStringLiteral(R"(\s+(\d+))"))
                           .match(QString::fromLatin1(text));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

/** A data stream's dictionary: its length, and perhaps its compression, nothing else. */
bool isPlainStream(const QByteArray &dictionary)
{
    static const QRegularExpression plain(
        QStringLiteral(R"(^<<\s*(/Filter\s*/FlateDecode\s*)?/Length\s+\d+\s*>>$)"));
    return plain.match(QString::fromLatin1(dictionary.simplified())).hasMatch();
}

} // namespace

bool onlyValidationDataAfter(const QByteArray &pdf, qint64 signedEnd)
{
    if (signedEnd <= 0 || signedEnd >= pdf.size())
        return false;
    const qsizetype lastTrailer = pdf.lastIndexOf("trailer", signedEnd);
    const QByteArray signedTrailer = pdf.mid(lastTrailer, signedEnd - lastTrailer);
    const int signedSize = integerAfter(signedTrailer, "/Size");
    const int catalog = integerAfter(signedTrailer, "/Root");
    if (lastTrailer < 0 || signedSize <= 0 || catalog <= 0)
        return false;
    const QByteArray signedCatalog = lastDefinition(pdf, catalog, signedEnd);

    static const QRegularExpression objectStart(QStringLiteral(R"(\G\s*(\d+)\s+0\s+obj\b)"));
    static const QRegularExpression sectionStart(QStringLiteral(R"(\G\s*xref\b)"));
    qsizetype at = signedEnd;
    const QString text = QString::fromLatin1(pdf);
    bool sawCatalog = false;
    while (at < pdf.size()) {
        if (pdf.mid(at).trimmed().isEmpty())
            break;
        if (sectionStart.match(text, at).hasMatch()) {
            const qsizetype eof = pdf.indexOf("%%EOF", at);
            if (eof < 0)
                return false;
            at = eof + 5;
            continue;
        }
        const auto object = objectStart.match(text, at);
        if (!object.hasMatch())
            return false;
        const int number = object.captured(1).toInt();
        const qsizetype bodyStart = object.capturedEnd();
        const qsizetype stream = pdf.indexOf("stream", bodyStart);
        const qsizetype end = pdf.indexOf("endobj", bodyStart);
        if (end < 0)
            return false;
        if (stream >= 0 && stream < end) {
            const QByteArray dictionary = pdf.mid(bodyStart, stream - bodyStart).trimmed();
            const int length = integerAfter(dictionary, "/Length");
            const qsizetype dataStart = pdf.indexOf('\n', stream) + 1;
            const qsizetype after = pdf.indexOf("endobj", dataStart + length);
            if (number < signedSize || !isPlainStream(dictionary) || length < 0 || after < 0)
                return false;
            at = after + 6;
            continue;
        }
        const QByteArray body = pdf.mid(bodyStart, end - bodyStart).trimmed();
        if (number == catalog) {
            static const QRegularExpression dssEntry(QStringLiteral(R"(\s*/DSS\s+\d+\s+0\s+R)"));
            QString without = QString::fromLatin1(body);
            without.remove(dssEntry);
            if (without.toLatin1().simplified() != signedCatalog.simplified())
                return false;
            sawCatalog = true;
        } else if (number < signedSize || !body.startsWith("<< /Type /DSS")) {
            return false;
        }
        at = end + 6;
    }
    return sawCatalog;
}

} // namespace ntr
