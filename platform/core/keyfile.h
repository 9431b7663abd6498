#pragma once

#include <QByteArray>
#include <QString>

namespace ntr {

/**
 * Reads a secret key from its file, surrounding blanks dropped. The file must be a regular
 * file of the effective user that neither group nor others may read, write or run (chmod
 * 600), and must hold a non-blank key. Otherwise throws ntr::Error naming the file, or
 * settingName when no file is configured; the key itself never appears in a message.
 */
QByteArray readKeyFile(const QString &path, const QString &settingName);

} // namespace ntr
