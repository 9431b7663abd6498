#include "appserver/accesskey.h"

#include "platform/host/errors.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace ntr::appserver {

AccessKey AccessKey::load(const QString &path)
{
    if (path.isEmpty())
        throw Error(QStringLiteral(
            "Arquivo da chave de acesso não informado (--key-file ou servidor/chave)."));
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        throw Error(QStringLiteral("Arquivo da chave de acesso não encontrado: %1").arg(path));
    if ((info.st_mode & 077) != 0 || info.st_uid != ::geteuid())
        throw Error(QStringLiteral("O arquivo da chave de acesso %1 deve pertencer ao usuário do "
                                   "servidor e ser legível só por ele (chmod 600).")
                        .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Não foi possível ler o arquivo da chave de acesso %1.").arg(path));
    const QByteArray key = file.readAll().trimmed();
    if (key.isEmpty())
        throw Error(QStringLiteral("O arquivo da chave de acesso %1 está vazio.").arg(path));
    return AccessKey(QByteArrayLiteral("Bearer ") + key);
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
