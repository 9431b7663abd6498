/*
 * Lays numbered objects one after another and remembers where each begins, so that a revision can
 * end with a table of those positions. A number is reserved first and its object written later;
 * endRevision refuses to close while a reserved number has no content. Output passes through
 * write, which either sends the bytes on or gathers them between hold and release, and the running
 * offset advances in both cases.
 */
#include "platform/pdf/pdffile.h"

#include "platform/core/errors.h"
#include "platform/pdf/pdfdeflate.h"

#include <QCryptographicHash>
#include <QIODevice>

#include <algorithm>

namespace ntr {

PdfFile::PdfFile(QIODevice &device, const QString &path, QCryptographicHash *digest)
    : m_device(device)
    , m_path(path)
    , m_digest(digest)
{
    // The comment of bytes above 127 tells transfer programs the file is binary.
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

// Numbers start at 1, as object 0 is the head of the free list: the first call fills index 0 and
// returns 1.
int PdfFile::reserve()
{
    m_offsets.append(-1);
    return int(m_offsets.size());
}

void PdfFile::send(const QByteArray &bytes)
{
    // A short write counts as a failure too, and the digest takes the bytes only once the device
    // has accepted them.
    if (m_device.write(bytes) != bytes.size())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo '%1': %2")
                        .arg(m_path, m_device.errorString()));
    if (m_digest)
        m_digest->addData(bytes);
}

void PdfFile::write(const QByteArray &bytes)
{
    if (m_holding)
        m_held += bytes;
    else
        send(bytes);
    m_offset += bytes.size();
}

void PdfFile::hold()
{
    m_holding = true;
    m_held.clear();
    m_heldAt = m_offset;
}

// Whoever edits held() must keep its length: the offset has already moved past these bytes, and
// objects written after them have recorded their places.
void PdfFile::release()
{
    m_holding = false;
    send(m_held);
    m_held.clear();
}

void PdfFile::writeObject(int number, const QByteArray &body)
{
    // Noted before write moves the offset on. An object rewritten in a later revision gets its new
    // place here, and the new section lists that one.
    m_offsets[number - 1] = m_offset;
    m_inRevision.append(number);
    write(QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
}

void PdfFile::writeStream(int number,
                          const QByteArray &entries,
                          const QByteArray &data,
                          bool compress)
{
    if (compress) {
        writeDeflatedStream(number, entries, pdfDeflate(data));
        return;
    }
    m_offsets[number - 1] = m_offset;
    m_inRevision.append(number);
    write(QByteArray::number(number) + " 0 obj\n<<" + entries + " /Length "
          + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n");
}

void PdfFile::writeDeflatedStream(int number, const QByteArray &entries, const QByteArray &deflated)
{
    m_offsets[number - 1] = m_offset;
    m_inRevision.append(number);
    write(QByteArray::number(number) + " 0 obj\n<<" + entries + " /Filter /FlateDecode /Length "
          + QByteArray::number(deflated.size()) + " >>\nstream\n");
    write(deflated);
    write("\nendstream\nendobj\n");
}

QByteArray PdfFile::crossReference() const
{
    const auto unwritten = std::find(m_offsets.cbegin(), m_offsets.cend(), -1);
    if (unwritten != m_offsets.cend())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo '%1': o objeto %2 do PDF "
                                   "ficou sem conteúdo.")
                        .arg(m_path)
                        .arg(unwritten - m_offsets.cbegin() + 1));
    QList<int> numbers = m_inRevision;
    // The first section also holds the head of the free list, object 0.
    if (m_lastSection < 0)
        numbers.append(0);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QByteArray table = "xref\n";
    for (qsizetype first = 0; first < numbers.size();) {
        qsizetype last = first;
        // Consecutive numbers share a subsection: 3, 4 and 7 give one headed "3 2" and one headed
        // "7 1".
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
            ++last;
        table += QByteArray::number(numbers[first]) + ' ' + QByteArray::number(last - first + 1)
                 + '\n';
        for (qsizetype i = first; i <= last; ++i) {
            if (numbers[i] == 0)
                table += "0000000000 65535 f\r\n";
            else
                table += QByteArray::number(m_offsets[numbers[i] - 1]).rightJustified(10, '0')
                         + " 00000 n\r\n";
        }
        first = last + 1;
    }
    return table;
}

void PdfFile::endRevision(const QByteArray &trailerEntries)
{
    // Taken before the table is written, as startxref and the next revision's /Prev must point at
    // its first byte.
    const qint64 section = m_offset;
    QByteArray bytes = crossReference() + "trailer\n<< /Size "
                       + QByteArray::number(m_offsets.size() + 1) + ' ' + trailerEntries;
    if (m_lastSection >= 0)
        bytes += " /Prev " + QByteArray::number(m_lastSection);
    bytes += " >>\nstartxref\n" + QByteArray::number(section) + "\n%%EOF\n";
    write(bytes);
    m_inRevision.clear();
    m_lastSection = section;
}

} // namespace ntr
