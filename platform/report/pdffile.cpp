/*
 * Turns numbered PDF objects into bytes on a device and remembers the byte offset where each one
 * starts, because the closing cross-reference table is made of those offsets. A caller takes a
 * number from reserve, may refer to it at once, and writes the object under it later, in whatever
 * order suits. The bytes pass through write, which keeps the running offset that the other methods
 * record. finish comes last, once each reserved number has been written.
 */
#include "platform/report/pdffile.h"

#include "platform/core/errors.h"

#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace ntr {

// Works in whole thousandths and fills the buffer from its end, so the digits need no reversing.
// 12.3456 becomes 12346, then 12 and 346, and gives "12.346"; -0.0004 rounds to 0 before the sign
// is tested, so no "-0" appears.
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
        // Runs places times even when the fraction has fewer digits, which keeps leading zeros:
        // 1.05 leaves 5 with two places and gives "05".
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
    // Readers take a text string as UTF-16BE only when it starts with this byte order mark.
    QByteArray utf16 = "\xFE\xFF";
    for (const QChar c : text) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xFF);
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

/** One zlib state for every stream of the file, reset between them. */
struct PdfFile::Deflater
{
    z_stream stream{};
    QByteArray out;

    Deflater() { deflateInit(&stream, Z_DEFAULT_COMPRESSION); }
    ~Deflater() { deflateEnd(&stream); }

    const QByteArray &compress(const QByteArray &data)
    {
        deflateReset(&stream);
        // deflateBound gives room for the worst case, so one deflate call with Z_FINISH ends the
        // stream. The result lives in out and lasts until the next compress.
        out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(qsizetype(stream.total_out));
        return out;
    }
};

PdfFile::PdfFile(QIODevice &device, const QString &path)
    : m_device(device)
    , m_path(path)
    , m_deflater(std::make_unique<Deflater>())
{
    // The comment of bytes above 127 tells transfer programs the file is binary.
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

PdfFile::~PdfFile() = default;

int PdfFile::reserve()
{
    m_offsets.append(-1);
    return int(m_offsets.size());
}

void PdfFile::write(const QByteArray &bytes)
{
    if (m_device.write(bytes) != bytes.size())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo '%1': %2")
                        .arg(m_path, m_device.errorString()));
    m_offset += bytes.size();
}

void PdfFile::writeObject(int number, const QByteArray &body)
{
    m_offsets[number - 1] = m_offset;
    write(QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
}

void PdfFile::writeStream(int number,
                          const QByteArray &entries,
                          const QByteArray &data,
                          bool compress)
{
    // Compressed before anything is written, since /Length precedes the data and the offset must
    // be that of the object's first byte.
    const QByteArray &bytes = compress ? m_deflater->compress(data) : data;
    m_offsets[number - 1] = m_offset;
    write(QByteArray::number(number) + " 0 obj\n<<" + entries
          + (compress ? " /Filter /FlateDecode /Length " : " /Length ")
          + QByteArray::number(bytes.size()) + " >>\nstream\n");
    write(bytes);
    write("\nendstream\nendobj\n");
}

void PdfFile::finish(int root, int info, const QByteArray &id)
{
    const qint64 xref = m_offset;
    // Object 0 heads the table as the free entry, so three objects give a size of 4. Each line is
    // exactly 20 bytes with its two-byte line end, which lets readers seek to an entry by its
    // number.
    QByteArray table
        = "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f\r\n";
    for (const qint64 offset : m_offsets) {
        // Every reserved number is written by now; a gap would be a fault of this writer.
        Q_ASSERT(offset >= 0);
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    }
    const QByteArray hexId = '<' + id.toHex().toUpper() + '>';
    table += "trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root "
             + QByteArray::number(root) + " 0 R /Info " + QByteArray::number(info) + " 0 R /ID ["
             + hexId + ' ' + hexId + "] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    write(table);
}

} // namespace ntr
