#pragma once

#include <QByteArray>
#include <QString>

#include "platform/ntrcore_export.h"

namespace ntr {

/** Who besides the file's owner may read a file that decides what the program trusts. */
enum class OthersMay { Nothing, Read };

/**
 * Refuses, with ntr::Error, a file that is missing, is no regular file, belongs to another user
 * than the effective one, or that group or others may write or run, or with OthersMay::Nothing
 * read (chmod 600). what names the file in the message ("da chave de acesso").
 */
NTRCORE_EXPORT void
requireOwnerOnly(const QString &path, const QString &what, OthersMay others = OthersMay::Nothing);

/**
 * Reads a secret key from its file, surrounding blanks dropped; the file must pass
 * requireOwnerOnly and hold a non-blank key. Throws ntr::Error naming the file, or
 * settingName when no file is configured; the key itself never appears in a message.
 */
NTRCORE_EXPORT QByteArray readKeyFile(const QString &path, const QString &settingName);

} // namespace ntr
