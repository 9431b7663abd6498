#pragma once

#include "platform/ntrpdf_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QCryptographicHash;
class QIODevice;

namespace ntr {

/**
 * The objects of one PDF written one after another to a device, each revision ended by a
 * cross-reference section of fixed-width lines and its trailer (never a cross-reference
 * stream). Later revisions are incremental updates: they rewrite or add objects and their
 * section points back to the one before. Throws Error naming path when the device refuses a
 * write, or when a section would leave a reserved object unwritten.
 */
class NTRPDF_EXPORT PdfFile
{
public:
    /** digest, when given, gets every byte sent until digestInto() says otherwise. */
    PdfFile(QIODevice &device, const QString &path, QCryptographicHash *digest = nullptr);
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
    /** As writeStream, for data that pdfDeflate has already compressed. */
    void writeDeflatedStream(int number, const QByteArray &entries, const QByteArray &deflated);
    /**
     * Ends the revision: the cross-reference section of the objects written since the last one,
     * and a trailer of /Size, trailerEntries and /Prev when there was one before.
     */
    void endRevision(const QByteArray &trailerEntries);

    /** Where the next byte goes, from the start of the file. */
    qint64 offset() const { return m_offset; }

    /**
     * Keeps what is written from now on instead of sending it, so that a hole in it can be
     * filled once what surrounds it is known; digest, when given, has had every byte sent
     * before. The offsets go on as though the bytes had been written.
     */
    void hold();
    /** What is held; its first byte is at heldAt(). */
    QByteArray &held() { return m_held; }
    qint64 heldAt() const { return m_heldAt; }
    /** Sends what is held and stops holding. */
    void release();
    /** Every byte sent from now on is added to digest (none when null). */
    void digestInto(QCryptographicHash *digest) { m_digest = digest; }

private:
    void write(const QByteArray &bytes);
    void send(const QByteArray &bytes);
    QByteArray crossReference() const;

    QIODevice &m_device;
    QString m_path;
    qint64 m_offset = 0;
    QList<qint64> m_offsets;   ///< by object number - 1; -1 until written
    QList<int> m_inRevision;   ///< the numbers written since the last section
    qint64 m_lastSection = -1; ///< where the last cross-reference section starts
    bool m_holding = false;
    QByteArray m_held;
    qint64 m_heldAt = 0;
    QCryptographicHash *m_digest = nullptr;
};

} // namespace ntr
