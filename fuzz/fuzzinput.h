#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace ntr::fuzz {

/** The fuzzer's bytes as a QByteArray that does not copy them. */
inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

/**
 * The readers under test take a path: the input is written to one private file of the
 * process, owner-only (key files are refused otherwise), and the same path is reused.
 */
inline QString writeInputFile(const uint8_t *data, size_t size, const char *name)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    return path;
}

/** Qt's file, settings and locale code expect an application object; fonts a GUI one. */
template<typename Application = QCoreApplication>
void startApplication()
{
    static int argc = 1;
    static char name[] = "ntr-fuzz";
    static char *argv[] = {name, nullptr};
    static Application application(argc, argv);
}

} // namespace ntr::fuzz
