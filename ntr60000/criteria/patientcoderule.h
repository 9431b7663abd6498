#pragma once

namespace ntr60000 {

class TfrmFichEtiq;

namespace internal {

/**
 * The branch's patient-code rule: reopens qryParaDiet for the branch on the screen and, when
 * its IDAJUSTAPACI is exactly "S", rewrites the patient field to Ajusta(code, 12), 12 being
 * the size of cdsPaciente's CDPACIENTE. No PARADIETO row, "s" or any other value leaves the
 * code as typed.
 */
void applyPatientCodeRule(TfrmFichEtiq &screen);

} // namespace internal
} // namespace ntr60000
