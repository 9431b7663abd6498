#pragma once

#include <QString>

#include "platform/ntrclient_export.h"

namespace ntr {

/**
 * Where a program's per-user file (the patient filter file among them) lives: beside the
 * running executable when its directory is writable (a portable install), otherwise in the
 * user's application data directory, which is created when missing. Native separators.
 */
QString perUserFilePath(const QString &fileName);

/** perUserFilePath() deciding from programDirectory instead of the running executable's. */
NTRCLIENT_EXPORT QString perUserFilePath(const QString &fileName, const QString &programDirectory);

/** FILPACI.cds, the patient filter file that the host writes and the screen reads. */
NTRCLIENT_EXPORT QString patientFilterFilePath();

/**
 * A directory of the installation, given relative to the running executable's directory
 * (bin/../share/ntr60000/reports), so the same tree runs from any prefix.
 */
NTRCLIENT_EXPORT QString installedPath(const QString &relativeToProgram);

} // namespace ntr
