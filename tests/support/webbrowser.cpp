#include "tests/support/webbrowser.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ntr::test {

using namespace Qt::StringLiterals;

QJsonObject showcaseReport(const char *formato)
{
    return {{u"filial"_s, u"0001"_s},   {u"paciente"_s, u"1"_s},
            {u"de"_s, u"01/01/2024"_s}, {u"ate"_s, u"31/12/2026"_s},
            {u"modelo"_s, u"NTR600"_s}, {u"formato"_s, QLatin1String(formato)},
            {u"tipoLaudo"_s, u"T"_s},   {u"metodo"_s, u"T"_s},
            {u"exame"_s, u"T"_s}};
}

WebBrowser::WebBrowser(int port, const char *source)
    : m_client("127.0.0.1", port)
    , m_origin("https://127.0.0.1:" + std::to_string(port))
{
    m_client.enable_server_certificate_verification(false);
    if (source) {
        const std::string from = source;
        // Called on a new socket before it connects, so the bind decides the address the server
        // sees. The port stays 0 and the system picks a free one. The lambda holds its own copy of
        // the text, as it outlives the constructor's argument.
        m_client.set_socket_options([from](socket_t socket) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
            ::bind(socket, reinterpret_cast<sockaddr *>(&local), sizeof local);
        });
    }
    // As a browser does: one connection for the page's requests, without Nagle's delay.
    m_client.set_keep_alive(true);
    m_client.set_tcp_nodelay(true);
}

httplib::Headers WebBrowser::common() const
{
    httplib::Headers headers{{"Origin", origin.empty() ? m_origin : origin}};
    if (!m_cookie.empty())
        headers.emplace("Cookie", m_cookie);
    return headers;
}

httplib::Result WebBrowser::post(const char *path, const QJsonObject &body, bool withCsrf)
{
    httplib::Headers headers = common();
    if (withCsrf)
        headers.emplace("X-CSRF-Token", m_csrf);
    return m_client.Post(path, headers,
                         QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

httplib::Result WebBrowser::get(const std::string &path)
{
    return m_client.Get(path, common());
}

httplib::Result WebBrowser::signIn(const char *senha, const char *operador)
{
    // No token is held before the first sign-in, so none is sent.
    httplib::Result result = post(
        "/api/entrar",
        {{u"operador"_s, QLatin1String(operador)}, {u"senha"_s, QLatin1String(senha)}}, false);
    if (result && result->status == 200) {
        const std::string cookie = result->get_header_value("Set-Cookie");
        // Keeps the pair alone, without its attributes: "s=1; Path=/" becomes "s=1". Without a
        // semicolon find() gives npos and the whole text stays.
        m_cookie = cookie.substr(0, cookie.find(';'));
        m_csrf = json(result).value(u"csrf"_s).toString().toStdString();
    }
    return result;
}

QJsonObject WebBrowser::finishedReport(const QJsonObject &body, QString *id)
{
    const httplib::Result submitted = post("/api/relatorios", body);
    if (!submitted || submitted->status != 202)
        return json(submitted);
    *id = json(submitted).value(u"id"_s).toString();
    const std::string path = "/api/relatorios/" + id->toStdString();
    const QDeadlineTimer deadline(60000);
    // As the page follows it: each look names the status seen and is answered at the next.
    QJsonObject status = json(get(path));
    // An answer that fails or has no estado matches neither value and ends the loop. The deadline
    // is checked between requests, so a slow answer can run past it.
    while ((status.value(u"estado"_s) == u"fila"_s || status.value(u"estado"_s) == u"andamento"_s)
           && !deadline.hasExpired())
        status = json(get(path + "?marca=" + status.value(u"marca"_s).toString().toStdString()));
    return status;
}

QJsonObject WebBrowser::json(const httplib::Result &result)
{
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object()
                  : QJsonObject();
}

} // namespace ntr::test
