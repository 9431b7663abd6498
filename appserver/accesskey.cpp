#include "appserver/accesskey.h"

#include "platform/core/keyfile.h"

namespace ntr::appserver {

AccessKey AccessKey::load(const QString &path)
{
    return AccessKey(QByteArrayLiteral("Bearer ")
                     + readKeyFile(path, QStringLiteral("--key-file ou servidor/chave")));
}

bool AccessKey::accepts(std::string_view authorization) const
{
    // Every byte of the expected value is compared whatever the input, so the time taken
    // tells nothing about how much of the key matched.
    const auto expectedSize = size_t(m_expectedHeader.size());
    unsigned difference = authorization.size() == expectedSize ? 0u : 1u;
    for (size_t i = 0; i < expectedSize; ++i) {
        const char given = authorization.empty() ? '\0' : authorization[i % authorization.size()];
        difference |= unsigned(static_cast<unsigned char>(given ^ m_expectedHeader[qsizetype(i)]));
    }
    return difference == 0;
}

} // namespace ntr::appserver
