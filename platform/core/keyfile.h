#pragma once

#include <QByteArray>
#include <QString>

namespace ntr {

/**
 * Refuses, with ntr::Error, a file that is missing, is no regular file, belongs to another user
 * than the effective one, or that group or others may read, write or run (chmod 600): a file
 * that holds a secret. what names the file in the message ("da chave de acesso").
 */
void requireOwnerOnly(const QString &path, const QString &what);

/**
 * Reads a secret key from its file, surrounding blanks dropped; the file must pass
 * requireOwnerOnly and hold a non-blank key. Throws ntr::Error naming the file, or
 * settingName when no file is configured; the key itself never appears in a message.
 */
QByteArray readKeyFile(const QString &path, const QString &settingName);

} // namespace ntr
