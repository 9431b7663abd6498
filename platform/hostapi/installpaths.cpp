/*
 * Derives file locations from the running executable's directory, falling back to the user's data
 * directory for per-user files when that one is missing or not writable.
 */
#include "platform/hostapi/installpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ntr {

QString perUserFilePath(const QString &fileName, const QString &programDirectory)
{
    const QFileInfo program(programDirectory);
    QString directory = programDirectory;
    if (!program.isDir() || !program.isWritable()) {
        // Qt builds this path from the organisation and application names, so they must be set
        // before the call.
        directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(directory);
    }
    return QDir::toNativeSeparators(QDir(directory).filePath(fileName));
}

QString perUserFilePath(const QString &fileName)
{
    return perUserFilePath(fileName, QCoreApplication::applicationDirPath());
}

QString patientFilterFilePath()
{
    return perUserFilePath(QStringLiteral("FILPACI.cds"));
}

QString installedPath(const QString &relativeToProgram)
{
    return QDir::cleanPath(
        QDir(QCoreApplication::applicationDirPath()).filePath(relativeToProgram));
}

} // namespace ntr
