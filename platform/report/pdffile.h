#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QIODevice;

namespace ntr {

/** Appends value in PDF's short form: at most three decimals, no exponent, no trailing zeros. */
void appendPdfNumber(QByteArray &out, double value);
/** Appends the low 16 bits of value as four upper-case hex digits: a glyph id or a UTF-16 unit. */
void appendPdfHex4(QByteArray &out, uint value);
/** A PDF text string: literal when printable ASCII, else UTF-16BE in hex. */
QByteArray pdfTextString(const QString &text);

/**
 * The objects of one PDF written one after another to a device, and the cross-reference
 * table of fixed-width lines that ends it, never a cross-reference stream, since the
 * signature's incremental update reads and extends such a table. Streams are compressed with one
 * zlib state kept for the whole file. Throws Error naming path when the device refuses a write.
 */
class PdfFile
{
public:
    PdfFile(QIODevice &device, const QString &path);
    ~PdfFile();
    PdfFile(const PdfFile &) = delete;
    PdfFile &operator=(const PdfFile &) = delete;

    /** A number for an object written later. */
    int reserve();
    /** Writes object number: body is a dictionary, an array or any other direct object. */
    void writeObject(int number, const QByteArray &body);
    /**
     * Writes object number as a stream of data; entries go into its dictionary besides
     * /Length (and /Filter when compressed).
     */
    void writeStream(int number,
                     const QByteArray &entries,
                     const QByteArray &data,
                     bool compress = true);
    /** The cross-reference table and the trailer; the file is complete. */
    void finish(int root, int info, const QByteArray &id);

private:
    void write(const QByteArray &bytes);

    struct Deflater;
    QIODevice &m_device;
    QString m_path;
    qint64 m_offset = 0;
    QList<qint64> m_offsets; ///< by object number - 1; -1 until written
    std::unique_ptr<Deflater> m_deflater;
};

} // namespace ntr
