#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "platform/ntrplatform_export.h"

namespace ntr {

class ClientDataSet;
struct PdfDocumentInfo;

/** What the report PDFs name as the program that produced them. */
QString pdfProducer();

/**
 * The XMP packet of a PDF/A-1b file: title, author, subject, creator tool, producer and the
 * creation date (to the second, UTC), and the PDF/A identification. They must equal what the
 * document information dictionary says, or the file is not PDF/A.
 */
QByteArray archivalXmpMetadata(const PdfDocumentInfo &info, const QDateTime &createdUtc);

/**
 * An sRGB ICC profile of version 2.1, as PDF 1.4 and so PDF/A-1 know them: the IEC 61966-2.1
 * primaries adapted to D50, its white point and its tone curve sampled in 1,024 steps. Qt's own
 * sRGB profile describes its curves with a type that version 2 does not have.
 */
QByteArray srgbIccProfileV2();

/**
 * Metadata of a report PDF: the professional named by the first record (NMOPERADOR), else
 * the operator; the patient's code (CDPACIENTE) as the subject.
 */
NTRPLATFORM_EXPORT PdfDocumentInfo reportDocumentInfo(const QString &title,
                                                      const ClientDataSet *records,
                                                      const QString &operador);

} // namespace ntr
