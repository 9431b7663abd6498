#pragma once

#include "platform/ntrpdf_export.h"
#include "platform/pdf/pdfsignature.h"

#include <QColor>
#include <QDateTime>
#include <QGlyphRun>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QIODevice;

namespace ntr {

struct PdfDocumentInfo;

struct PdfWriterOptions
{
    /** Threads that compress page streams; 0: one a core. The file is the same for any count. */
    int threads = 0;
    /** The document's creation time; invalid: now. */
    QDateTime created;
    /** Digests every byte as it goes, so that appendSignature can sign the file. */
    bool signable = false;
};

/**
 * Writes a PDF/A-1b onto a device as its pages come: one content stream a page, each text run
 * one show of its glyph ids, the fonts embedded as glyph subsets at the end, the XMP packet,
 * the sRGB output intent and a cross-reference table; then, optionally, a signature revision
 * and a revision with the signature's validation data. Coordinates are points from the page's
 * top-left corner, y down. Throws Error naming path when a write fails, and naming the font
 * when a run's font has no TrueType outlines (PDF/A-1 embeds no other kind here).
 */
class NTRPDF_EXPORT PdfDocumentWriter
{
public:
    PdfDocumentWriter(QIODevice &device,
                      const QString &path,
                      const QSizeF &pageSizePt,
                      const PdfDocumentInfo &info,
                      const PdfWriterOptions &options = {});
    ~PdfDocumentWriter();
    PdfDocumentWriter(const PdfDocumentWriter &) = delete;
    PdfDocumentWriter &operator=(const PdfDocumentWriter &) = delete;

    /** A rectangle filled with fill and outlined with stroke; an invalid colour: none. */
    void rect(const QRectF &rect, const QColor &fill, const QColor &stroke, double lineWidth);
    /** image stretched over rect, flattened on white (PDF/A-1 has no transparency). */
    void image(const QRectF &rect, const QImage &image);
    void line(const QLineF &line, double width, const QColor &color);
    /**
     * glyphs from origin, their positions and font size in units of ptPerUnit points; text
     * is what they were shaped from, for search and copy.
     */
    void glyphs(const QGlyphRun &glyphs,
                const QPointF &origin,
                double ptPerUnit,
                const QString &text,
                const QColor &color);
    /** Ends the page drawn since the last one. */
    void endPage();

    /** Writes what follows the pages; without any page, one blank page. */
    void finish();

    /**
     * After finish(), once: a revision with an invisible signature field on the last page and
     * its signature dictionary. sign gets the digest of every byte but the /Contents hole and
     * returns the CMS, which goes into the hole. Throws Error when the writer was not made
     * signable, or when the CMS does not fit in fields.contentsBytes.
     */
    void appendSignature(const PdfSignatureFields &fields, const PdfSignatureMaker &sign);
    /** After appendSignature, once: a revision that puts data in the catalog's /DSS. */
    void appendValidationData(const PdfValidationData &data);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ntr
