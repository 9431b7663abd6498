#pragma once

#include "ntr60000/sheet/criteria.h"
#include "platform/report/layoutfile.h"

#include <QStringList>

namespace ntr60000 {
class FichEtiqData;
}

namespace ntr60000::sheet {

// The rules of the criteria's fields and the checks of the output commands. Each works on the
// criteria in place and on the module's data access, and throws Refusal naming the field at
// fault; what it changed before a refusal stays changed, as it does on the screen. Database
// and server faults pass through unchanged.

/** The output command whose checks run. */
enum class Command { Preview, Print, SaveAs, ReportEdit };

/** Leaving the branch: its stored form, then its name for the operator, or its refusal. */
void branchExit(Criteria &criteria);
/** A change of the branch's text: the patient and both names no longer hold. */
void branchChanged(Criteria &criteria);
/** A change of the patient's text: the name shown no longer holds. */
void patientChanged(Criteria &criteria);

/**
 * The branch's patient-code rule: the code in the form the server keeps it (Ajusta to the
 * patient code's width when the branch's IDAJUSTAPACI is exactly "S"). A code longer than the
 * field can hold is no patient of any branch: refused as unknown, before anything is asked.
 */
void applyPatientCodeRule(Criteria &criteria, FichEtiqData &data);

/**
 * The patient validation: unless the code is empty (refused when mustBeGiven), the code rule,
 * then the patient and its consultation asked of the server; the name and both period dates
 * become the patient's, the dates replacing any typed.
 */
void validatePatient(Criteria &criteria, FichEtiqData &data, bool mustBeGiven);

/**
 * The checks of command in its order: the first failing one refuses. Preview, Print and Save
 * As run them all (the first tests the method list before the report-type list, the others the
 * reverse); Edit Report checks the branch, the patient and the dates' form only, and changes
 * no criterion but the patient code's form.
 */
void checkForCommand(Criteria &criteria, FichEtiqData &data, Command command);

/** The report code of the sheet's layouts ("NTR600"). */
QString reportCode();

/** The layouts the sheet offers, from the host's layouts directory, in the list's order. */
QList<ntr::LayoutEntry> offeredLayouts();

} // namespace ntr60000::sheet

namespace ntr60000::sheet {

/**
 * Chooses codes in a code-list filter as its list search would: the filter becomes "Lista"
 * with those of codes the list offers, in the list's order ("001,003"). The lists are the
 * report types of the last activation, the evaluation methods read again, and the exams of
 * the patient in the period. Refuses an empty list with its message, and a code the list does
 * not offer.
 */
void chooseCodes(Criteria &criteria, FichEtiqData &data, Field list, const QStringList &codes);

} // namespace ntr60000::sheet
