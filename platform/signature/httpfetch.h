#pragma once

#include <QByteArray>
#include <QString>

namespace ntr {

/**
 * The body of an HTTP or HTTPS exchange with one of the services a signature relies on (the
 * time-stamping authority, an OCSP responder, a CRL's address); HTTPS checks the server's
 * certificate and host name against the system's store. An empty contentType is a GET, any
 * other a POST of body. Throws Error naming service and url when the service cannot be
 * reached, does not answer in time or answers with another status than 200.
 */
QByteArray httpFetch(const QString &service,
                     const QString &url,
                     const QByteArray &contentType = {},
                     const QByteArray &body = {});

} // namespace ntr
