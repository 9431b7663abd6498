#pragma once

#include "platform/report/pageprimitives.h"

#include <QSizeF>
#include <QString>

#include <memory>

class QIODevice;

namespace ntr {

struct PdfDocumentInfo;

/**
 * Writes filled pages as a PDF/A-1b onto a device as they come: one content stream a page
 * (rectangles, images, lines, then each text run as one show of its glyph ids), the fonts
 * embedded as glyph subsets at the end, the XMP packet, the sRGB output intent and a
 * cross-reference table (see PdfFile). Throws Error naming path when a write fails.
 */
class PdfDocumentWriter
{
public:
    PdfDocumentWriter(QIODevice &device,
                      const QString &path,
                      const QSizeF &pageSizePt,
                      const PdfDocumentInfo &info);
    ~PdfDocumentWriter();
    void addPage(const FilledPage &page);
    /** Writes what follows the pages; without any page, one blank page. */
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ntr
