#pragma once

#include "platform/data/clientdataset.h"

namespace ntr60000 {

// The clinical sections of a report record, over the packets of the current consultation.
// Each writes the open record of cdsRelat; fields it does not write stay null.

/** Exam results written per record. */
inline constexpr int examResultCount = 2;

/** NMEXAME, VRRESEXA, DSRECLASSI from the first exam row, the fields with suffix 2 from the second.
 */
void writeExams(ntr::ClientDataSet &cdsExamReal, ntr::ClientDataSet &cdsRelat);

/**
 * DSDIAG: the diagnosis names in row order joined by "; ", an empty text so far taking the next
 * name without separator; the field keeps its first 1000 characters. Null with no row.
 */
void writeDiagnoses(ntr::ClientDataSet &cdsDiagPaciAnamnese, ntr::ClientDataSet &cdsRelat);

/**
 * CDTIPOLAUDOn, DSLAUDPACIn from the first report of type 001 ... 006 and 011 in packet order,
 * selected by filter expressions; filtering of cdsLaudo is off afterwards.
 */
void writeReportTexts(ntr::ClientDataSet &cdsLaudo, ntr::ClientDataSet &cdsRelat);

/**
 * The four evaluation groups 01, 12, 13 and 11 from the first matching result row, selected by
 * filter expressions; filtering of cdsResuAval is off afterwards.
 */
void writeEvaluationResults(ntr::ClientDataSet &cdsResuAval, ntr::ClientDataSet &cdsRelat);

/** NRCRNNUTRICI and NMOPERADOR from the current row; empty texts without a row. */
void writeProfessional(ntr::ClientDataSet &cdsNutricio, ntr::ClientDataSet &cdsRelat);

/** TXHABIALIM and TXINTOALIM copied unchanged from the current rows; empty without a row. */
void writeHabitsAndIntolerances(ntr::ClientDataSet &cdsHabito,
                                ntr::ClientDataSet &cdsInto,
                                ntr::ClientDataSet &cdsRelat);

/** Identity and anthropometry copied from the current consultation row of cdsDados. */
void writeIdentityAndAnthropometry(ntr::ClientDataSet &cdsDados, ntr::ClientDataSet &cdsRelat);

} // namespace ntr60000
