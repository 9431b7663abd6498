#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace ntr::web {

/** One HTTP request as ntr-web's handlers see it; header names in lower case. */
struct WebRequest
{
    QByteArray method;
    QByteArray path;  ///< without the query
    QByteArray query; ///< after '?', undecoded
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QString clientAddress;
    /** False when asked again after a wait: the answer is what stands now. */
    bool mayHold = true;

    QByteArray header(const char *name) const { return headers.value(QByteArray(name)); }
    /** The value of one cookie, empty when absent. */
    QByteArray cookie(const QByteArray &name) const;
    /** The value of one query parameter, empty when absent. */
    QByteArray queryValue(const QByteArray &name) const;
};

/** The answer: a body in memory or a file to send, with its headers. */
struct WebResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QString file; ///< when set, the body is this file's content
    QList<std::pair<QByteArray, QByteArray>> headers;
    /**
     * Set when the page has seen this answer already: it waits until this says the answer
     * changed (or a limit passes), and the request is then asked again.
     */
    std::function<bool()> changed;

    QByteArray header(const char *name) const;
    void addHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
    }
};

/** The headers every answer of ntr-web carries, static files included. */
void addSecurityHeaders(WebResponse &response);

} // namespace ntr::web
