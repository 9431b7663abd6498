#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ntr {

class ClientDataSet;
struct PdfDocumentInfo;

/**
 * The XMP packet of a PDF/A-1b file: title, author, subject, creator tool, producer and the
 * creation date (to the second, UTC), and the PDF/A identification. The creator tool, the
 * producer (Qt's) and the date must equal what QPdfWriter puts in the document information
 * dictionary, or the file is not PDF/A.
 */
QByteArray archivalXmpMetadata(const PdfDocumentInfo &info, const QDateTime &createdUtc);

/**
 * Now, in UTC and to the second, for a PDF about to begin: when the second is about to turn,
 * it waits for the next one, so that QPdfWriter's own date, taken a moment later, is the same.
 */
QDateTime creationSecondForPdf();

/**
 * Metadata of a report PDF: the professional named by the first record (NMOPERADOR), else
 * the operator; the patient's code (CDPACIENTE) as the subject.
 */
PdfDocumentInfo
reportDocumentInfo(const QString &title, const ClientDataSet *records, const QString &operador);

} // namespace ntr
