#pragma once

#include "platform/db/tadoibquery.h"

namespace ntr60000 {

// The screen's four statements on the host's database, one text each for SQLite and PostgreSQL,
// with every line exactly as the stored layouts and the search service's allow-list expect it.

/** All branches, with the result fields CDFILIAL and NMFILIAL. */
void defineQryFilial(ntr::TADOIBQuery &query);
/** All evaluation methods, with the result fields CDTBMETOAVAL and NMTBMETOAVAL. */
void defineQryMetodo(ntr::TADOIBQuery &query);
/** The branch's patient-code rule: IDAJUSTAPACI for :P_CDFILIAL. */
void defineQryParaDiet(ntr::TADOIBQuery &query);
/** The patient search for :P_CDFILIAL; never opened here, its lines go to the search service. */
void defineQryPesqPaci(ntr::TADOIBQuery &query);

} // namespace ntr60000
