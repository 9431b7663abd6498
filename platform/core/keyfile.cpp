/*
 * Reads an access key from a file, but only after checking who owns the file and what others may
 * do with it. readKeyFile opens the file once requireOwnerOnly has returned; each failed step
 * throws ntr::Error with a message of its own.
 */
#include "platform/core/keyfile.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace ntr {

void requireOwnerOnly(const QString &path, const QString &what, OthersMay others)
{
    const QString shown = QDir::toNativeSeparators(path);
    struct stat info
    {
    };
    // stat follows symbolic links, so a link is judged by its target. A directory or device counts
    // as not found.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        throw Error(QStringLiteral("O arquivo %1 %2 não foi encontrado.").arg(what, shown));
    // A file that someone else owns, or that others may change, is refused rather than
    // trusted; a secret also when others may read it or run it.
    const mode_t forbidden = others == OthersMay::Nothing ? 077 : 022;
    // For a secret, mode 0640 is refused (0640 & 077 = 040); under the weaker rule 0644 passes
    // (0644 & 022 = 0).
    if ((info.st_mode & forbidden) != 0 || info.st_uid != ::geteuid()) {
        const QString rule = others == OthersMay::Nothing
                                 ? QStringLiteral("ser legível só por ele")
                                 : QStringLiteral("só ele pode alterá-lo");
        throw Error(QStringLiteral("O arquivo %1 %2 deve pertencer ao usuário que o usa e %3 "
                                   "(chmod 600).")
                        .arg(what, shown, rule));
    }
}

QByteArray readKeyFile(const QString &path, const QString &settingName)
{
    const QString what = QStringLiteral("da chave de acesso");
    if (path.isEmpty())
        throw Error(QStringLiteral("O arquivo %1 não foi configurado (%2).").arg(what, settingName));
    requireOwnerOnly(path, what);
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("O arquivo %1 %2 não pode ser lido.").arg(what, shown));
    // Drops the line end an editor leaves, so a file of blanks counts as empty.
    const QByteArray key = file.readAll().trimmed();
    if (key.isEmpty())
        throw Error(QStringLiteral("O arquivo %1 %2 está vazio.").arg(what, shown));
    return key;
}

} // namespace ntr
