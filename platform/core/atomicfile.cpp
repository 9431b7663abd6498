#include "platform/core/atomicfile.h"

#include "platform/core/errors.h"

#include <QSaveFile>

namespace ntr {

namespace {

Error writeFailed(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("Não foi possível gravar o arquivo '%1': %2").arg(path, reason));
}

} // namespace

void commitSaveFile(QSaveFile &file, const QString &path)
{
    // size() asks the file system, pos() counts what was handed over: a short write shows as
    // the difference once the buffer is flushed.
    if (!file.flush() || file.size() != file.pos()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        throw writeFailed(path, reason.isEmpty() ? QStringLiteral("gravação incompleta") : reason);
    }
    if (!file.commit())
        throw writeFailed(path, file.errorString());
}

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw writeFailed(path, file.errorString());
    file.write(bytes);
    commitSaveFile(file, path);
}

} // namespace ntr
