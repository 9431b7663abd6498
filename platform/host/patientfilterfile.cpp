/*
 * Joins the executable's directory and a fixed file name, without checking that the file exists.
 */
#include "platform/host/patientfilterfile.h"

#include <QCoreApplication>
#include <QDir>

namespace ntr {

QString patientFilterFilePath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/FILPACI.cds"));
}

} // namespace ntr
