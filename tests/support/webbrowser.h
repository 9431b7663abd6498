#pragma once

#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <string>

namespace ntr::test {

/** The demo patient's sheet as the page asks for it, in formato ("pdf", "xlsx", "csv"). */
QJsonObject showcaseReport(const char *formato);

/**
 * What the page does in a browser: keeps the session cookie and the CSRF token, sends this
 * site's Origin (or origin when set). Verifies no certificate: the servers under test use
 * throwaway ones.
 */
class WebBrowser
{
public:
    /** source: the loopback address to connect from (127.0.0.2...); null: the system's. */
    explicit WebBrowser(int port, const char *source = nullptr);

    httplib::Result post(const char *path, const QJsonObject &body, bool withCsrf = true);
    httplib::Result get(const std::string &path);
    /** Signs operador in; on success keeps the cookie and the CSRF token. */
    httplib::Result signIn(const char *senha, const char *operador = "NUTRI01");
    /**
     * Asks for a report and follows its status as the page does until it is neither queued
     * nor running (at most a minute); id receives its id. The last status, or the refusal's
     * body.
     */
    QJsonObject finishedReport(const QJsonObject &body, QString *id);

    static QJsonObject json(const httplib::Result &result);

    std::string origin; ///< sent instead of this site's when set

private:
    httplib::Headers common() const;

    httplib::SSLClient m_client;
    std::string m_origin;
    std::string m_cookie;
    std::string m_csrf;
};

} // namespace ntr::test
