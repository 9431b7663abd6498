#pragma once

#include "platform/data/clientdataset.h"
#include "platform/data/fielddef.h"

#include <QString>
#include <QStringList>

namespace ntr60000 {

/**
 * The 189 fields of the report record, in definition order, with their kinds, sizes and
 * display widths. Stored report layouts address these fields by name: never add, resize or
 * rename one.
 */
ntr::FieldDefs reportRecordFieldDefs();

/** Declares the report record fields on cdsRelat and opens it, empty. */
void createReportRecordSet(ntr::ClientDataSet &cdsRelat);

/** A member of a numbered family: the stem, then the number without leading zeros. */
QString familyFieldName(const QString &stem, int number);

/** The 22 food sub-group fields, LEIT ... ANIM, in record order. */
const QStringList &foodSubGroupFieldNames();

} // namespace ntr60000
