#pragma once

#include <QByteArray>
#include <QString>

#include "platform/ntrcore_export.h"

QT_BEGIN_NAMESPACE
class QSaveFile;
QT_END_NAMESPACE

namespace ntr {

/**
 * Completes a QSaveFile: the old file is replaced only when every byte reached the disk.
 * QSaveFile alone commits a file whose last buffered write was cut short (a full disk, a size
 * limit); here the bytes on disk are compared with those written first. Throws ntr::Error
 * naming path, and leaves the old file as it was, on any failure.
 */
NTRCORE_EXPORT void commitSaveFile(QSaveFile &file, const QString &path);

/** Writes bytes to path atomically (a temporary file renamed over the old one). */
NTRCORE_EXPORT void writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace ntr
