#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "platform/ntrplatform_export.h"

namespace ntr {

/** What a check of one signature of a PDF found. */
struct SignatureCheck
{
    QString signer;
    QDateTime signingTime;
    bool valid = false;         ///< the signed bytes are those the signer signed
    bool wholeDocument = false; ///< the signature covers the whole file as it is now
    bool trusted = false;       ///< the certificate chain ends in a root the NSS database trusts
    QString signatureStatus;    ///< in Portuguese
    QString certificateStatus;  ///< in Portuguese
};

/**
 * Checks every signature of the PDF at path (with poppler), trusting the roots of the NSS
 * database in nssDirectory (empty: NSS's default). Throws Error when the file cannot be read
 * as a PDF. Once per process: NSS keeps the first database it opens.
 */
NTRPLATFORM_EXPORT QList<SignatureCheck> checkPdfSignatures(const QString &path,
                                                            const QString &nssDirectory);

} // namespace ntr
