#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/socket.h>

namespace ntr::httpd {

/**
 * The balancers whose X-Forwarded-For is believed: only a connection from one of them may
 * say whose request it carries. Each entry is an address or a subnet ("10.0.0.0/24").
 */
class TrustedProxies
{
public:
    TrustedProxies() = default;
    /** Throws Error naming the entry that is no address. */
    explicit TrustedProxies(const QStringList &entries);

    bool contains(const QHostAddress &address) const;
    bool isEmpty() const { return m_subnets.isEmpty(); }

    /**
     * The client's address: the TCP peer's, or when the peer is a trusted proxy the last
     * address of the X-Forwarded-For values (in the order received) that is not itself a
     * trusted proxy. A value that is no address ends the walk there: what stands left of it
     * was written by someone we do not trust.
     */
    QString clientOf(const QHostAddress &peer, const QList<QByteArray> &forwardedFor) const;

private:
    QList<QPair<QHostAddress, int>> m_subnets;
};

/** An address as written in the logs: IPv4 as dotted quad even when mapped into IPv6. */
QString addressText(const QHostAddress &address);
/** The same from a socket address, without a QHostAddress for the common IPv4 case. */
QString addressText(const sockaddr *address);

} // namespace ntr::httpd
