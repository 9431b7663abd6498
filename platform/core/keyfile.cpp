#include "platform/core/keyfile.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace ntr {

QByteArray readKeyFile(const QString &path, const QString &settingName)
{
    if (path.isEmpty())
        throw Error(QStringLiteral("O arquivo da chave de acesso não foi configurado (%1).")
                        .arg(settingName));
    const QString shown = QDir::toNativeSeparators(path);
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        throw Error(
            QStringLiteral("O arquivo da chave de acesso %1 não foi encontrado.").arg(shown));
    // The key grants access to every patient's data: a file that someone else owns, or that
    // others may read or change, is refused rather than trusted.
    if ((info.st_mode & 077) != 0 || info.st_uid != ::geteuid())
        throw Error(QStringLiteral("O arquivo da chave de acesso %1 deve pertencer ao usuário "
                                   "que o usa e ser legível só por ele (chmod 600).")
                        .arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("O arquivo da chave de acesso %1 não pode ser lido.").arg(shown));
    const QByteArray key = file.readAll().trimmed();
    if (key.isEmpty())
        throw Error(QStringLiteral("O arquivo da chave de acesso %1 está vazio.").arg(shown));
    return key;
}

} // namespace ntr
