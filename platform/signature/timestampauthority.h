#pragma once

#include "platform/ntrplatform_export.h"

#include <QByteArray>
#include <QString>

namespace ntr {

/**
 * An RFC 3161 time-stamping authority reached over HTTP or HTTPS. Every reply is checked
 * before it is used: granted, for the digest asked, with the nonce sent, signed by a
 * time-stamping certificate that chains to caFile (empty: the system's store).
 */
class NTRPLATFORM_EXPORT TimestampAuthority
{
public:
    TimestampAuthority(QString url, QString caFile);

    const QString &url() const { return m_url; }

    /**
     * The TimeStampToken (a CMS ContentInfo in DER) over the SHA-256 of data; throws Error in
     * Portuguese when the authority does not answer, refuses, answers for another digest or
     * nonce, or cannot be trusted.
     */
    QByteArray stamp(const QByteArray &data) const;

private:
    QString m_url;
    QString m_caFile;
};

} // namespace ntr
