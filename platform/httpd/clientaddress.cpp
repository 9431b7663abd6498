/*
 * Finds which client a connection speaks for and writes its address in one form. Configured
 * entries are parsed once into subnets; clientOf() then starts from the TCP peer and reads
 * forwarded addresses only if that peer lies in one of them. Subnets, candidates and logged text
 * all pass through plain(), so an IPv4 address matches and prints alike whether or not it arrived
 * mapped into IPv6.
 */
#include "platform/httpd/clientaddress.h"

#include "platform/core/errors.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ntr::httpd {

namespace {

// Needed before subnet tests, since isInSubnet() does not match addresses of different protocols.
QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}

} // namespace

TrustedProxies::TrustedProxies(const QStringList &entries)
{
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        QPair<QHostAddress, int> subnet = entry.contains(QLatin1Char('/'))
                                              ? QHostAddress::parseSubnet(entry)
                                              : QPair<QHostAddress, int>(QHostAddress(entry), -1);
        if (subnet.first.isNull())
            throw Error(QStringLiteral("Endereço de proxy confiável inválido: %1 (use um "
                                       "endereço IP ou uma sub-rede como 10.0.0.0/24).")
                            .arg(entry));
        subnet.first = plain(subnet.first);
        if (subnet.second < 0)
            subnet.second = subnet.first.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        m_subnets.append(subnet);
    }
}

bool TrustedProxies::contains(const QHostAddress &address) const
{
    const QHostAddress candidate = plain(address);
    return std::any_of(m_subnets.begin(), m_subnets.end(),
                       [&](const auto &subnet) { return candidate.isInSubnet(subnet); });
}

QString TrustedProxies::clientOf(const QHostAddress &peer,
                                 const QList<QByteArray> &forwardedFor) const
{
    QString client = addressText(peer);
    if (!contains(peer))
        return client;
    QList<QByteArray> hops;
    for (const QByteArray &value : forwardedFor)
        hops += value.split(',');
    for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop) {
        const QHostAddress address(QString::fromLatin1(hop->trimmed()));
        if (address.isNull())
            break;
        client = addressText(address);
        if (!contains(address))
            break;
    }
    return client;
}

QString addressText(const QHostAddress &address)
{
    return plain(address).toString();
}

QString addressText(const sockaddr *address)
{
    if (!address)
        return {};
    if (address->sa_family == AF_INET) {
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text,
                    sizeof text);
        return QString::fromLatin1(text);
    }
    return addressText(QHostAddress(address));
}

} // namespace ntr::httpd
