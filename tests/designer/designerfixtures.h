#pragma once

#include "platform/data/clientdataset.h"
#include "platform/report/reportlayout.h"

namespace ntr::test {

/** A small layout over the fixture records: header, detail with a memo, a sub-detail. */
ReportLayout sampleLayout();

/** The fields sampleLayout reads: CDPACIENTE, NMPACIENTE, DTCONSULTA, TXOBSERVACAO (blob). */
FieldDefs sampleFields();

/** Creates the record set with sampleFields and three records. */
void fillSampleRecords(ClientDataSet &records);

} // namespace ntr::test
