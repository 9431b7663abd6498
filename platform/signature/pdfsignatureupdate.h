#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ntr {

/**
 * A PDF with an incremental update that adds one signature field (invisible, on the last
 * page) and its signature dictionary, whose Contents is a hole of zeros; the ByteRange covers
 * every byte of the file but that hole. Made from an unsigned PDF with a plain cross
 * reference table (no cross-reference stream), as QPdfWriter writes it; throws Error when the
 * file is not one.
 */
class PdfSignatureUpdate
{
public:
    PdfSignatureUpdate(QByteArray pdf, const QString &signerName, const QDateTime &signingTime);

    /** The bytes the signature covers: all but the Contents hole. */
    QByteArray signedBytes() const;
    /** Puts the DER of the CMS signature in the hole; throws Error when it does not fit. */
    void embed(const QByteArray &cmsDer);
    const QByteArray &bytes() const { return m_pdf; }

    /** Room for the DER signature, with the chain and a timestamp token with its own chain. */
    static constexpr int kContentsBytes = 32768;

private:
    QByteArray m_pdf;
    qsizetype m_holeStart = 0; ///< the '<' of Contents
    qsizetype m_holeEnd = 0;   ///< just after its '>'
};

} // namespace ntr
