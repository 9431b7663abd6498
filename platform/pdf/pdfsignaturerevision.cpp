// The revisions that follow a finished document: its signature, then the signature's
// validation data. Both rewrite objects the writer wrote itself, from what it kept of them.
#include "platform/core/errors.h"
#include "platform/pdf/pdfdocumentwriter.h"
#include "platform/pdf/pdfdocumentwriter_p.h"
#include "platform/pdf/pdfsyntax.h"

namespace ntr {

namespace {

// why is a clause without a full stop, as the message puts it after a colon and adds the stop
// itself.
Error notSignable(const QString &why)
{
    return Error(QStringLiteral("O PDF não pôde ser assinado: %1.").arg(why));
}

/** An array of a new stream for each of items, written to file. */
QByteArray streamArray(PdfFile &file, const QList<QByteArray> &items)
{
    // No items give "[]"; two give an array such as "[7 0 R 8 0 R ]". Each stream is written as
    // soon as its number is reserved, so all of them are in the file before the array is used.
    QByteArray array = "[";
    for (const QByteArray &item : items) {
        const int number = file.reserve();
        file.writeStream(number, QByteArray(), item);
        array += pdfReference(number) + ' ';
    }
    return array + ']';
}

} // namespace

void PdfDocumentWriter::appendSignature(const PdfSignatureFields &fields,
                                        const PdfSignatureMaker &sign)
{
    // The digest has to be running already: only the held bytes are added to it below, while the
    // signed range starts at byte 0.
    if (!d->finished || !d->digest)
        throw notSignable(QStringLiteral("o documento não foi gravado para assinatura"));
    if (!d->signatureContents.isEmpty())
        throw notSignable(QStringLiteral("o documento já está assinado"));
    PdfFile &file = d->file;
    // The three numbers are reserved before anything is written because the objects refer to one
    // another: catalog and page to the field, the field to its signature and appearance.
    const int field = file.reserve();
    const int signature = file.reserve();
    const int appearance = file.reserve();
    const int page = d->pages.constLast();

    // From here the bytes stay in memory until release(), since the byte range and the signature
    // are filled in after the objects around them are laid down.
    file.hold();
    // The new entry is added to the kept string, not only to this copy of the catalog, because
    // appendValidationData writes the catalog again and must repeat it. SigFlags 3 says that
    // signatures exist (1) and that the file may only be appended to (2).
    d->catalogEntries += " /AcroForm << /Fields [" + pdfReference(field) + "] /SigFlags 3 >>";
    file.writeObject(d->catalogNumber, "<<" + d->catalogEntries + " >>");
    d->lastPageEntries += " /Annots [" + pdfReference(field) + ']';
    file.writeObject(page, "<<" + d->lastPageEntries + " >>");
    // Flags 132 are Print (4) and Locked (128); the empty rectangle makes the widget invisible.
    file.writeObject(field, "<< /Type /Annot /Subtype /Widget /FT /Sig /F 132 /Rect [0 0 0 0] /T "
                                + pdfTextString(QStringLiteral("Assinatura")) + " /P "
                                + pdfReference(page) + " /V " + pdfReference(signature)
                                + " /AP << /N " + pdfReference(appearance) + " >> >>");
    // An archival PDF wants an appearance for every widget, even an invisible one.
    file.writeStream(appearance, " /Type /XObject /Subtype /Form /BBox [0 0 0 0]", QByteArray(),
                     false);

    // The byte range is written with room for its final numbers, then overwritten in place.
    const QByteArray rangeRoom(4 * 11, ' ');
    QByteArray head = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + fields.subFilter
                      + " /Name " + pdfTextString(fields.name) + " /M "
                      + pdfDate(fields.signingTime);
    if (!fields.reason.isEmpty())
        head += " /Reason " + pdfTextString(fields.reason);
    if (!fields.location.isEmpty())
        head += " /Location " + pdfTextString(fields.location);
    head += " /ByteRange [";
    // This offset holds only if nothing else is written before the signature object below.
    const qint64 bodyAt = file.offset() + QByteArray::number(signature).size() + 7; // "n 0 obj\n"
    const qint64 rangeAt = bodyAt + head.size();
    head += rangeRoom + "] /Contents ";
    // The hole includes the angle brackets: two bytes for them and two hex digits for each byte of
    // room, so 16384 bytes of room make a hole of 32770.
    const qint64 holeStart = bodyAt + head.size();
    const qint64 holeEnd = holeStart + 2 + 2 * qint64(fields.contentsBytes);
    file.writeObject(signature, head + '<' + QByteArray(2 * fields.contentsBytes, '0') + "> >>");
    // The revision must be closed before the byte range is computed, as the second part runs to
    // the end of the file.
    file.endRevision(d->trailerEntries());

    PdfBytesToSign toSign;
    toSign.byteRange = {0, holeStart, holeEnd, file.offset() - holeEnd};
    toSign.signingTime = fields.signingTime;
    QByteArray &held = file.held();
    const qint64 heldAt = file.heldAt();
    QByteArray range;
    for (const qint64 number : toSign.byteRange)
        range += QByteArray::number(number) + ' ';
    // Replacing as many characters as are put in keeps every offset. With the hole from 1000 to
    // 33770 and 500 bytes after it, "0 1000 33770 500" takes 16 of the 44 places and the rest stay
    // blanks. This comes before the hashing because the numbers are themselves signed.
    held.replace(rangeAt - heldAt, range.size() - 1, range.chopped(1));
    d->digest->addData(QByteArrayView(held).first(holeStart - heldAt));
    d->digest->addData(QByteArrayView(held).sliced(holeEnd - heldAt));
    toSign.sha256 = d->digest->result();
    file.digestInto(nullptr);

    const QByteArray cms = sign(toSign);
    // A larger signature cannot be given more room now: the byte range, already hashed, fixes the
    // size of the hole.
    if (cms.size() > fields.contentsBytes)
        throw Error(QStringLiteral("A assinatura (%1 bytes, com a cadeia do certificado) não cabe "
                                   "no espaço reservado de %2 bytes.")
                        .arg(cms.size())
                        .arg(fields.contentsBytes));
    const QByteArray hex = cms.toHex().toUpper();
    // Writing starts after the opening bracket; places the signature does not fill keep their
    // zeros.
    held.replace(holeStart + 1 - heldAt, hex.size(), hex);
    // Padded to the full room, this equals what the hex string in the file decodes to, which is
    // what the /VRI key is a hash of. Being filled, it also marks the document as signed.
    d->signatureContents = cms + QByteArray(fields.contentsBytes - cms.size(), '\0');
    file.release();
}

void PdfDocumentWriter::appendValidationData(const PdfValidationData &data)
{
    if (d->signatureContents.isEmpty())
        throw notSignable(QStringLiteral("os dados de validação vêm depois da assinatura"));
    PdfFile &file = d->file;
    // The streams are written once; the /VRI entry below names the same arrays again instead of
    // repeating the data.
    const QByteArray certificates = streamArray(file, data.certificates);
    const QByteArray crls = streamArray(file, data.crls);
    const QByteArray ocsps = streamArray(file, data.ocspResponses);
    QByteArray dss = "<< /Type /DSS /Certs " + certificates + " /CRLs " + crls + " /OCSPs " + ocsps;
    if (data.perSignature) {
        // A signature's entry is named by the SHA-1 of its /Contents.
        const QByteArray key
            = QCryptographicHash::hash(d->signatureContents, QCryptographicHash::Sha1)
                  .toHex()
                  .toUpper();
        dss += " /VRI << /" + key + " << /Type /VRI /Cert " + certificates + " /CRL " + crls
               + " /OCSP " + ocsps + " >> >>";
    }
    const int number = file.reserve();
    file.writeObject(number, dss + " >>");
    d->catalogEntries += " /DSS " + pdfReference(number);
    file.writeObject(d->catalogNumber, "<<" + d->catalogEntries + " >>");
    file.endRevision(d->trailerEntries());
}

} // namespace ntr
