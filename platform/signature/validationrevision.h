#pragma once

#include "platform/ntrplatform_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ntr {

/** What the revisions written after a signature do to the document it signed. */
struct RevisionsAfterSignature
{
    bool onlyValidationData = false; ///< the signed document is shown as it was signed
    QString fault;                   ///< why not, in Portuguese; empty when it is
};

/**
 * Reads everything after signedEnd (the end of a signature's byte range) as PDF revisions,
 * object by object. They keep the signed document only when every byte is an object their
 * cross-reference sections point to, or those sections and trailers, in order and nothing
 * else; and every object they add or change is the catalog's document security store (/DSS)
 * and what it references, a document timestamp's field and signature, or the catalog with
 * only /DSS (and /AcroForm gaining document timestamps) changed. Nothing after signedEnd is
 * accepted as it is: the sections must be tables, not compressed streams.
 */
NTRPLATFORM_EXPORT RevisionsAfterSignature revisionsAfterSignature(const QByteArray &pdf,
                                                                   qint64 signedEnd);

/** The document security store the catalog of pdf names, each item as its decoded bytes. */
struct DocumentSecurityStore
{
    QList<QByteArray> certificates;
    QList<QByteArray> crls;
    QList<QByteArray> ocspResponses;

    /** The long-term level's data: certificates, and revocation data about them. */
    bool holdsValidationData() const
    {
        return !certificates.isEmpty() && (!crls.isEmpty() || !ocspResponses.isEmpty());
    }
};

/** The store of pdf, parsed from its catalog; empty when there is none or pdf cannot be read. */
NTRPLATFORM_EXPORT DocumentSecurityStore documentSecurityStore(const QByteArray &pdf);

/** A document timestamp's signature dictionary, as its form field holds it. */
struct DocumentTimestampField
{
    QString name;            ///< the field's
    QList<qint64> byteRange; ///< as written: four numbers when well formed
    QByteArray token;        ///< /Contents, decoded
};

/**
 * The fields of pdf's form whose value is a document timestamp (/Type /DocTimeStamp or the
 * /SubFilter /ETSI.RFC3161), in the form's order; none when pdf cannot be read.
 */
NTRPLATFORM_EXPORT QList<DocumentTimestampField> documentTimestampFields(const QByteArray &pdf);

} // namespace ntr
