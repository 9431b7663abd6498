#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "platform/ntrpdf_export.h"

namespace ntr {

struct PdfDocumentInfo;

/** What the report PDFs name as the program that produced them. */
QString pdfProducer();

/**
 * The XMP packet of a PDF/A-1b file: title, author, subject, creator tool, producer and the
 * creation date (to the second, UTC), and the PDF/A identification. They must equal what the
 * document information dictionary says, or the file is not PDF/A.
 */
NTRPDF_EXPORT QByteArray archivalXmpMetadata(const PdfDocumentInfo &info,
                                             const QDateTime &createdUtc);

/**
 * LittleCMS's sRGB profile saved as ICC version 2.1, as PDF 1.4 and so PDF/A-1 know them:
 * version 4 profiles describe their curves with a type that version 2 does not have.
 */
QByteArray srgbIccProfileV2();

} // namespace ntr
