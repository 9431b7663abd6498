/*
 * Makes one blocking request to a service and returns the body of its answer. The address is
 * checked and split into an origin for the client and a path for the request, and a failure at any
 * of these steps becomes an Error in Portuguese that names the service and address.
 */
#include "platform/signature/httpfetch.h"

#include "platform/core/errors.h"

#include <QUrl>

#include <httplib.h>

namespace ntr {

namespace {

// Applied separately to connecting and to reading, so a whole call may last longer.
constexpr int kTimeoutSeconds = 15;

// Gives the clause that httpFetch sets after a colon, hence no capital or full stop.
QString faultText(httplib::Error error)
{
    switch (error) {
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
        return QStringLiteral("não foi possível conectar");
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::Read:
        return QStringLiteral("a resposta não chegou a tempo");
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLServerVerification:
        return QStringLiteral("o certificado do servidor não é confiável");
    default:
        return QStringLiteral("falha de rede");
    }
}

} // namespace

QByteArray httpFetch(const QString &service,
                     const QString &url,
                     const QByteArray &contentType,
                     const QByteArray &body)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw Error(QStringLiteral("O endereço '%1' de %2 não é um endereço http:// ou https:// "
                                   "válido.")
                        .arg(url, service));
    // The port is always written out: 443 for https and 80 for http unless the address names one.
    const std::string origin = QStringLiteral("%1://%2:%3")
                                   .arg(scheme, parsed.host())
                                   .arg(parsed.port(scheme == u"https" ? 443 : 80))
                                   .toStdString();
    httplib::Client client(origin);
    client.set_connection_timeout(kTimeoutSeconds, 0);
    client.set_read_timeout(kTimeoutSeconds, 0);
    client.enable_server_certificate_verification(true);
    QString path = parsed.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    // The query is part of what the server must see; the fragment is left out.
    if (parsed.hasQuery())
        path += u'?' + parsed.query(QUrl::FullyEncoded);
    const httplib::Result result
        = contentType.isEmpty() ? client.Get(path.toStdString())
                                : client.Post(path.toStdString(), body.constData(),
                                              std::size_t(body.size()), contentType.toStdString());
    // An empty result means no HTTP answer came at all; a refusal by the server is handled below.
    if (!result)
        throw Error(QStringLiteral("%1 (%2) não respondeu: %3. Verifique o endereço e a rede e "
                                   "tente de novo.")
                        .arg(service, url, faultText(result.error())));
    // Redirects are not followed by default, so a 301 ends here too.
    if (result->status != 200)
        throw Error(QStringLiteral("%1 (%2) recusou o pedido (HTTP %3).")
                        .arg(service, url)
                        .arg(result->status));
    return QByteArray::fromStdString(result->body);
}

} // namespace ntr
