#pragma once

#include <QString>

namespace ntr {

/**
 * The patient filter file, FILPACI.cds in the directory of the running executable, with the
 * native separator: the host's entry writes it and the screen reads it.
 */
QString patientFilterFilePath();

} // namespace ntr
