#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

namespace ntr::appserver {

/** The access key that every call must present as "Authorization: Bearer <key>". */
class AccessKey
{
public:
    /** Reads the key from its file; refused as ntr::readKeyFile refuses it. */
    static AccessKey load(const QString &path);

    /** Whether an Authorization header value carries the key; time independent of the key. */
    bool accepts(std::string_view authorization) const;

private:
    explicit AccessKey(QByteArray expectedHeader)
        : m_expectedHeader(std::move(expectedHeader))
    {}
    QByteArray m_expectedHeader;
};

} // namespace ntr::appserver
