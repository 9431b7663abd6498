/*
 * Picks single values out of a request's cookies and query or a response's header list, each
 * lookup giving an empty array when nothing matches, and appends the fixed security headers.
 */
#include "web/webmessage.h"

#include <QUrlQuery>

namespace ntr::web {

QByteArray WebRequest::cookie(const QByteArray &name) const
{
    for (const QByteArray &part : header("cookie").split(';')) {
        const QByteArray pair = part.trimmed();
        // The '=' belongs to the match, so a search for "sid" passes over "sid2=x"; the first
        // match wins.
        if (pair.startsWith(name + '='))
            return pair.mid(name.size() + 1);
    }
    return {};
}

QByteArray WebRequest::queryValue(const QByteArray &name) const
{
    return QUrlQuery(QString::fromUtf8(query)).queryItemValue(QString::fromUtf8(name)).toUtf8();
}

QByteArray WebResponse::header(const char *name) const
{
    // Of two headers with the same name, the one added first is returned.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void addSecurityHeaders(WebResponse &response)
{
    response.addHeader("Content-Security-Policy", "default-src 'self'");
    response.addHeader("X-Content-Type-Options", "nosniff");
    response.addHeader("Referrer-Policy", "no-referrer");
    response.addHeader("X-Frame-Options", "DENY");
    response.addHeader("Strict-Transport-Security", "max-age=31536000");
}

} // namespace ntr::web
