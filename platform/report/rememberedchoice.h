#pragma once

#include "platform/ntrplatform_export.h"

#include <QString>
#include <QVariant>

namespace ntr {

/**
 * What the user chose last in a dialog (a printer, a folder, a certificate file), kept for
 * the next time: in the host's per-user window settings, else for this run only. Never a
 * secret.
 */
NTRPLATFORM_EXPORT QVariant rememberedChoice(const QString &key);
NTRPLATFORM_EXPORT void rememberChoice(const QString &key, const QVariant &value);

} // namespace ntr
