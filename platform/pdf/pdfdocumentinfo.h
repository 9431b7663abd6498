#pragma once

#include <QString>

namespace ntr {

/** What a PDF says about itself, in its document information and its XMP metadata. */
struct PdfDocumentInfo
{
    QString title;
    QString author;  ///< the professional
    QString subject; ///< the patient's code
    QString creator = QStringLiteral("NTR60000 Ficha de Paciente");
};

} // namespace ntr
